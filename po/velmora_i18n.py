#!/usr/bin/env python3
"""The build's helpers for Velmora's texts.

  pages-pot OUT PAGE...      the texts of HTML pages, as a .pot file; of the
                             help's contents and index (.hhc, .hhk) the
                             entries' names
  catalog-js OUT LANG MO     one language's page catalog, from its .mo file
  pseudo OUT POT LANG        a pseudo-translation of a .pot: accented and longer
                             (en_XA), and written right to left too (ar_XB)
  languages-js OUT LANG...   the list of languages the pages have catalogs of
  check-markup PO...         every translation's markup is its English text's:
                             the same elements in the same nesting, and only
                             the attributes of MARKUP_ATTRIBUTES; else it
                             names each wrong entry and fails

The pages' texts are found as a browser sees them: text nodes with their
white space folded (the page-side translator folds them the same way) and
the attributes a person sees or hears; inline scripts give the texts they
pass to _().
"""
import gettext
import html.parser
import json
import re
import sys

# HTML's white space, not Unicode's: a no-break space is part of a text.
WHITE = re.compile(r"[ \t\n\r\f]+")
LETTER = re.compile(r"[^\W\d_]", re.UNICODE)
SEEN_ATTRIBUTES = ("title", "alt", "placeholder", "aria-label", "aria-roledescription", "aria-valuetext")
BUTTON_INPUTS = ("button", "submit", "reset")
SCRIPT_CALL = re.compile(r"""\b_f?\(\s*(?:'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)")\s*[,)]""")


def fold(text):
    return WHITE.sub(" ", text).strip(" ")


def worth_translating(text):
    return bool(LETTER.search(text))


# Inline elements that a sentence may hold: an element whose own text is
# broken by such elements (each holding text only) is one message, written
# with the elements' bare tags: "Press <b>Play</b> to hear it".  The pages'
# translator builds the same key from the same rules.
INLINE = ("a", "abbr", "b", "cite", "code", "em", "i", "kbd", "mark", "q", "s", "samp", "small", "span",
          "strong", "sub", "sup", "u", "var")
VOID = ("area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr")


class Node:
    def __init__(self, tag, line, attrs=None):
        self.tag, self.line, self.children, self.attrs = tag, line, [], attrs or {}


class PageTexts(html.parser.HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name = name
        self.texts = []  # (text, line)
        self.root = Node("#root", 1)
        self.stack = [self.root]

    def add(self, text, line):
        text = fold(text)
        if text and worth_translating(text):
            self.texts.append((text, line))

    def handle_starttag(self, tag, attrs):
        node = Node(tag, self.getpos()[0], dict(attrs))
        self.stack[-1].children.append(node)
        if tag not in VOID:
            self.stack.append(node)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, 0, -1):
            if self.stack[i].tag == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        parent = self.stack[-1]
        if parent.tag == "script":
            self.script_texts(data, self.getpos()[0])
        elif parent.tag != "style":
            parent.children.append((data, self.getpos()[0]))

    def script_texts(self, code, line):
        for m in SCRIPT_CALL.finditer(code):
            quoted = m.group(1) if m.group(1) is not None else m.group(2)
            text = re.sub(r"\\(.)", lambda e: {"n": "\n", "t": "\t"}.get(e.group(1), e.group(1)), quoted)
            if text:
                self.texts.append((text, line + code.count("\n", 0, m.start())))

    def close(self):
        super().close()
        self.walk(self.root)

    def walk(self, node):
        # translate="no": names and the like, in every language as they are.
        if node.tag in ("script", "style") or node.attrs.get("translate") == "no":
            return
        self.attributes(node)
        sentence = sentence_of(node)
        if sentence is not None:
            self.add(sentence, node.line)
            for child in node.children:
                if not isinstance(child, tuple):
                    self.attributes(child)
            return
        for child in node.children:
            if isinstance(child, tuple):
                self.add(child[0], child[1])
            else:
                self.walk(child)

    def attributes(self, node):
        values = node.attrs
        for name in SEEN_ATTRIBUTES:
            if values.get(name):
                self.add(values[name], node.line)
        if node.tag == "input" and (values.get("type") or "").lower() in BUTTON_INPUTS and values.get("value"):
            self.add(values["value"], node.line)


def text_only(node):
    return all(isinstance(c, tuple) for c in node.children)


def sentence_of(node):
    """The element's content as one message, when it is a sentence with inline elements."""
    texts = [c for c in node.children if isinstance(c, tuple)]
    elements = [c for c in node.children if not isinstance(c, tuple)]
    if not elements or not any(fold(t[0]) for t in texts):
        return None
    if not all(e.tag == "br" or (e.tag in INLINE and text_only(e)) for e in elements):
        return None
    out = []
    for c in node.children:
        if isinstance(c, tuple):
            out.append(c[0])
        elif c.tag == "br":
            out.append("<br>")
        else:
            out.append("<%s>%s</%s>" % (c.tag, "".join(t[0] for t in c.children), c.tag))
    return "".join(out)


def po_quote(text):
    out = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
    if "\n" in out[:-1]:
        lines = out.split("\n")
        parts = [line + "\\n" for line in lines[:-1]] + ([lines[-1]] if lines[-1] else [])
        return '""\n' + "\n".join('"%s"' % p for p in parts)
    return '"%s"' % out.replace("\n", "\\n")


POT_HEADER = '''msgid ""
msgstr ""
"Project-Id-Version: velmora\\n"
"Content-Type: text/plain; charset=UTF-8\\n"
"Content-Transfer-Encoding: 8bit\\n"

'''


class SitemapTexts(html.parser.HTMLParser):
    """The names of a help contents or index: <param name="Name" value="...">."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.texts = []

    def handle_starttag(self, tag, attrs):
        values = {k.lower(): v for k, v in attrs}
        if tag == "param" and (values.get("name") or "").lower() == "name":
            text = fold(values.get("value") or "")
            if text and worth_translating(text):
                self.texts.append((text, self.getpos()[0]))


def page_texts(page):
    parser = SitemapTexts() if page.endswith((".hhc", ".hhk")) else PageTexts(page)
    with open(page, encoding="utf-8") as f:
        parser.feed(f.read())
    parser.close()
    return parser.texts


def pages_pot(out, pages):
    where = {}
    order = []
    for page in pages:
        short = re.sub(r"^.*?/res/", "res/", page)
        for text, line in page_texts(page):
            if text not in where:
                where[text] = []
                order.append(text)
            where[text].append("%s:%d" % (short, line))
    with open(out, "w", encoding="utf-8") as f:
        f.write(POT_HEADER)
        for text in order:
            f.write("#: %s\n" % " ".join(where[text]))
            f.write("msgid %s\nmsgstr \"\"\n\n" % po_quote(text))


def catalog_js(out, language, mo):
    with open(mo, "rb") as f:
        translations = gettext.GNUTranslations(f)
    catalog = {}
    for key, value in translations._catalog.items():
        if isinstance(key, tuple):  # plural forms: the pages use none
            continue
        if key and value:
            catalog[key] = value
    with open(out, "w", encoding="utf-8") as f:
        f.write("// Made by the build from po/%s.po; do not edit.\n" % language)
        f.write("VelmoraTexts.add(%s, %s);\n" % (json.dumps(language),
                                                  json.dumps(catalog, ensure_ascii=False, sort_keys=True, indent=0)))


def languages_js(out, languages):
    with open(out, "w", encoding="utf-8") as f:
        f.write("// Made by the build from po/LINGUAS; do not edit.\n")
        f.write("const VELMORA_LANGUAGES = %s;\n" % json.dumps(sorted(languages)))


# ---- pseudo-translation ----

ACCENTED = dict(zip(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
    "ÀḂĈĎÉƑĜĤÎĴĶĻṀÑÖṔǪŔŜŢÛṼŴẊÝŽàḃĉďéƒĝĥîĵķļṁñöṗǫŕŝţûṽŵẋýž"))
# What must reach the program or the page unchanged: printf conversions,
# markup, entities, {names}, and a mnemonic's underscore with its letter.
KEPT = re.compile(r"%(?:\d+\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXeEfgGcsp%]"
                  r"|<[^>]*>|&[#\w]+;|\{\w*\}|_(?=\w)")
PSEUDO_GROWTH = 0.4


# Right-to-left embedding around each text, for the right-to-left pseudo-language.
RTL_START, RTL_END = "\u202b", "\u202c"


def pseudo_text(text, rtl=False):
    if not text:
        return text
    out = []
    at = 0
    for m in KEPT.finditer(text):
        out.append("".join(ACCENTED.get(c, c) for c in text[at:m.start()]))
        out.append(m.group(0))
        at = m.end()
    out.append("".join(ACCENTED.get(c, c) for c in text[at:]))
    body = "".join(out)
    # Longer by the share a translation often adds, kept before closing
    # blanks and line ends so that those stay where the English has them.
    tail = text[len(text.rstrip(" \n")):]
    seen = len(KEPT.sub("", text))  # markup and conversions are not what grows
    pad = " " + "~" * max(1, round(seen * PSEUDO_GROWTH) - 1)
    body = body[:len(body) - len(tail)] + pad
    return (RTL_START + body + RTL_END if rtl else body) + tail


def read_po(path):
    """(msgctxt, msgid, msgid_plural) of every entry but the header."""
    entries = []
    current = {}
    field = None

    def unquote(s):
        s = s.strip()
        assert s.startswith('"') and s.endswith('"'), s
        return re.sub(r'\\(.)', lambda e: {"n": "\n", "t": "\t"}.get(e.group(1), e.group(1)), s[1:-1])

    def finish():
        if "msgid" in current and current["msgid"]:
            entries.append((current.get("msgctxt"), current["msgid"], current.get("msgid_plural")))

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            m = re.match(r"(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?)\s+(.*)", line)
            if m:
                if m.group(1) in ("msgctxt", "msgid") and "msgid" in current:
                    finish()
                    current = {}
                field = m.group(1)
                current[field] = unquote(m.group(2))
            else:
                current[field] += unquote(line)
        finish()
    return entries


def pseudo(out, pot, language):
    rtl = language.startswith("ar")
    with open(out, "w", encoding="utf-8") as f:
        f.write('msgid ""\nmsgstr ""\n"Project-Id-Version: velmora\\n"\n"Language: %s\\n"\n' % language +
                '"PO-Revision-Date: 2000-01-01 00:00+0000\\n"\n"Last-Translator: velmora_i18n.py\\n"\n'
                '"Language-Team: none\\n"\n"MIME-Version: 1.0\\n"\n'
                '"Content-Type: text/plain; charset=UTF-8\\n"\n"Content-Transfer-Encoding: 8bit\\n"\n'
                '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n')
        for ctxt, msgid, plural in read_po(pot):
            if ctxt is not None:
                f.write("msgctxt %s\n" % po_quote(ctxt))
            f.write("msgid %s\n" % po_quote(msgid))
            if plural is None:
                f.write("msgstr %s\n\n" % po_quote(pseudo_text(msgid, rtl)))
            else:
                f.write("msgid_plural %s\n" % po_quote(plural))
                f.write("msgstr[0] %s\nmsgstr[1] %s\n\n" % (po_quote(pseudo_text(msgid, rtl)),
                                                             po_quote(pseudo_text(plural, rtl))))


# ---- a translation's markup ----
#
# The pages' translator builds elements from a translation's tags, and the
# program hands some texts to GTK as markup: a translation may only carry the
# markup of its English text (the same elements, each inside the same
# element, in any order), with no attributes but those a translator may need
# for a word in another language.  Anything that starts like markup counts:
# a tag, a closing tag, a comment or a declaration.
MARKUP_ATTRIBUTES = {
    "lang": re.compile(r"[A-Za-z]{1,8}(?:-[A-Za-z0-9]{1,8})*\Z"),
    "dir": re.compile(r"(?:ltr|rtl|auto)\Z"),
    "title": re.compile(r"[^<>\"]*\Z"),
}
TAG = re.compile(r"<(/?)([A-Za-z][A-Za-z0-9:-]*)((?:\s+[^\s=<>/]+(?:\s*=\s*(?:\"[^\"]*\"|'[^']*'|[^\s\"'=<>`]+))?)*)\s*(/?)>")
ATTRIBUTE = re.compile(r"\s+([^\s=<>/]+)(?:\s*=\s*(\"[^\"]*\"|'[^']*'|[^\s\"'=<>`]+))?")
MARKUP_START = re.compile(r"<[A-Za-z/!?]")


def markup_tree(text):
    """The elements of a text, nested: [(name, [attribute...], [child...])].
    Markup that is no tag (a comment, a tag left open) is an element named
    by its own text, so that it must be the English text's too."""
    root = ("#text", [], [])
    stack = [root]
    at = 0
    while True:
        m = MARKUP_START.search(text, at)
        if not m:
            break
        tag = TAG.match(text, m.start())
        if not tag:
            end = text.find(">", m.start())
            raw = text[m.start():] if end < 0 else text[m.start():end + 1]
            stack[-1][2].append((raw, [], []))
            at = m.start() + len(raw)
            continue
        closing, name, attrs, selfclosing = tag.groups()
        at = tag.end()
        if closing:
            open_at = [i for i in range(1, len(stack)) if stack[i][0] == name]
            if open_at:
                del stack[open_at[-1]:]
            else:
                stack[-1][2].append(("</%s>" % name, [], []))
            continue
        node = (name, [(a.group(1), a.group(2)) for a in ATTRIBUTE.finditer(attrs)], [])
        stack[-1][2].append(node)
        if not selfclosing and name.lower() not in VOID:
            stack.append(node)
    return root[2]


def shape(nodes):
    """Elements and their nesting, without attributes and order."""
    return sorted((name, shape(children)) for name, attrs, children in nodes)


def shape_text(nodes):
    def one(name, children):
        if name.startswith("<"):
            return name
        if name.lower() in VOID:
            return "<%s>" % name
        return "<%s>%s</%s>" % (name, "".join(one(*c) for c in children), name)
    return "".join(one(*n) for n in nodes) or "none"


def attribute_faults(nodes):
    out = []
    for name, attrs, children in nodes:
        for attr, value in attrs:
            allowed = MARKUP_ATTRIBUTES.get(attr)
            if allowed is None:
                out.append("the attribute %s on <%s>, which a translation may not give" % (attr, name))
            elif value is None or not value.startswith('"'):
                out.append("the attribute %s on <%s> without its value in double quotes" % (attr, name))
            elif not allowed.match(value[1:-1]):
                out.append("the attribute %s on <%s> with the value %s" % (attr, name, value))
        out.extend(attribute_faults(children))
    return out


def markup_faults(english, translation):
    """What is wrong with a translation's markup, or an empty list."""
    theirs = markup_tree(translation)
    faults = attribute_faults(theirs)
    want, got = shape(markup_tree(english)), shape(theirs)
    if want != got:
        faults.insert(0, "markup %s where the English text has %s" % (shape_text(got), shape_text(want)))
    return faults


def po_translations(path):
    """(line, msgid, [msgstr...]) of every translated entry that is not fuzzy."""
    entries = []
    current = {}
    fuzzy = False
    field = None

    def unquote(s):
        s = s.strip()
        assert s.startswith('"') and s.endswith('"'), "%s: %s" % (path, s)
        return re.sub(r'\\(.)', lambda e: {"n": "\n", "t": "\t"}.get(e.group(1), e.group(1)), s[1:-1])

    def finish():
        strs = [v for k, v in sorted(current.items()) if k.startswith("msgstr") and v]
        if current.get("msgid") and strs and not fuzzy:
            entries.append((current["line"], current["msgid"], strs))

    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#,"):
                if "msgid" in current:
                    finish()
                    current, fuzzy = {}, False
                fuzzy = fuzzy or "fuzzy" in line
                continue
            if not line.strip() or line.startswith("#"):
                continue
            m = re.match(r"(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?)\s+(.*)", line)
            if m:
                if m.group(1) in ("msgctxt", "msgid") and "msgstr" in current:
                    finish()
                    current, fuzzy = {}, False
                field = m.group(1)
                if field == "msgid":
                    current["line"] = number
                current[field] = unquote(m.group(2))
            elif field:
                current[field] += unquote(line)
        if "msgid" in current:
            finish()
    return entries


def check_markup(paths):
    status = 0
    for path in paths:
        for line, msgid, translations in po_translations(path):
            for text in translations:
                for fault in markup_faults(msgid, text):
                    print("%s:%d: %s, in the translation of %s" % (path, line, fault, json.dumps(msgid, ensure_ascii=False)),
                          file=sys.stderr)
                    status = 1
    return status


def main(argv):
    command, out, rest = argv[1], argv[2], argv[3:]
    if command == "pages-pot":
        pages_pot(out, rest)
    elif command == "catalog-js":
        catalog_js(out, rest[0], rest[1])
    elif command == "pseudo":
        pseudo(out, rest[0], rest[1])
    elif command == "languages-js":
        languages_js(out, rest)
    elif command == "check-markup":
        sys.exit(check_markup([out] + rest))
    else:
        sys.exit("velmora_i18n: unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)

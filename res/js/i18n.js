/* The pages' texts in the person's language.

   The program hands the language it shows its own texts in to the pages as
   navigator.language; the catalogs (js/i18n/<language>.js) are made by the
   build from the same .po files as the program's.  Loaded at the end of a
   page's body, before the page's own scripts, this file loads the catalog,
   which translates the page's texts and the attributes a person sees or
   hears and sets the page's direction as it arrives, so the page's scripts
   find the page translated; it gives them _(text).

   A text's key is the English text with its white space folded.  An element
   whose text is broken by inline elements that hold text only is one text,
   written with their bare tags ("Press <b>Play</b> to hear it"); its
   translation may move those elements, which keep their identity.  An
   element marked translate="no" (a name) stays as it is. */
const VelmoraTexts = (function () {
  'use strict';

  const catalogs = {};
  let texts = null;
  let language = '';

  const SEEN_ATTRIBUTES = ['title', 'alt', 'placeholder', 'aria-label', 'aria-roledescription', 'aria-valuetext'];
  const INLINE = ['a', 'abbr', 'b', 'cite', 'code', 'em', 'i', 'kbd', 'mark', 'q', 's', 'samp', 'small', 'span',
                'strong', 'sub', 'sup', 'u', 'var'];
  // What a translation's markup may build: the inline elements above (none
  // of which runs or loads anything) and <br>, bare or with the attributes a
  // translator may give a word of another language.  Anything else in a
  // translation stays text, even where it looks like markup: a catalog never
  // makes a script, an event handler or a link.  The build refuses such a
  // catalog already (velmora_i18n.py check-markup).
  const BUILT_ATTRIBUTES = {
    lang: /^[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*$/,
    dir: /^(ltr|rtl|auto)$/,
    title: /^[^<>"]*$/
  };
  const PIECE = '<(' + INLINE.join('|') + ')((?:\\s+(?:' + Object.keys(BUILT_ATTRIBUTES).join('|') +
    ')="[^"<>]*")*)\\s*>([\\s\\S]*?)</\\1>|<br\\s*/?>';
  // Languages written from right to left.
  const RTL = ['ar', 'arc', 'ckb', 'dv', 'fa', 'he', 'ku', 'ps', 'sd', 'ug', 'ur', 'yi'];

  function fold(text) { return text.replace(/[ \t\n\r\f]+/g, ' ').replace(/^ | $/g, ''); }

  // "de-DE" -> ["de_DE", "de"]: gettext's names, most precise first.
  function candidates(tag) {
    const parts = String(tag || '').split(/[-_]/);
    const out = [];
    if (parts.length > 1) out.push(parts[0].toLowerCase() + '_' + parts[1].toUpperCase());
    if (parts[0]) out.push(parts[0].toLowerCase());
    return out;
  }

  function chooseLanguage() {
    const known = typeof VELMORA_LANGUAGES !== 'undefined' ? VELMORA_LANGUAGES : [];
    const wanted = candidates(navigator.language);
    for (let i = 0; i < wanted.length; i++)
      if (known.indexOf(wanted[i]) >= 0) return wanted[i];
    return '';
  }

  function lookup(key) {
    if (!texts || !key) return null;
    return Object.prototype.hasOwnProperty.call(texts, key) ? texts[key] : null;
  }

  // The text in the page's language; the English text where there is none.
  function translate(text) {
    const found = lookup(text);
    return found === null ? text : found;
  }

  function isSentence(el) {
    let hasText = false;
    let hasElement = false;
    for (let n = el.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 3) {
        if (fold(n.nodeValue)) hasText = true;
      } else if (n.nodeType === 1) {
        const tag = n.localName;
        if (tag !== 'br' && (INLINE.indexOf(tag) < 0 || n.children.length > 0)) return false;
        hasElement = true;
      }
    }
    return hasText && hasElement;
  }

  function sentenceKey(el) {
    let out = '';
    for (let n = el.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 3) out += n.nodeValue;
      else if (n.nodeType === 1) out += n.localName === 'br' ? '<br>' : '<' + n.localName + '>' + n.textContent + '</' + n.localName + '>';
    }
    return fold(out);
  }

  // Rebuilds a sentence from its translation, reusing its own elements in
  // the order the translation names them.  An element's content is text.
  function translateSentence(el) {
    const found = lookup(sentenceKey(el));
    if (found === null) return;
    const spare = {};
    let n;
    for (n = el.firstChild; n; n = n.nextSibling)
      if (n.nodeType === 1) (spare[n.localName] = spare[n.localName] || []).push(n);
    let parts = [];
    const re = new RegExp(PIECE, 'g');
    let at = 0;
    let m;
    while ((m = re.exec(found)) !== null) {
      if (m.index > at) parts.push(document.createTextNode(found.slice(at, m.index)));
      const tag = m[1] || 'br';
      const own = spare[tag] && spare[tag].length ? spare[tag].shift() : document.createElement(tag);
      if (m[1] && own.textContent !== m[3]) own.textContent = m[3];
      const given = /\s+([a-z]+)="([^"<>]*)"/g;
      let a;
      while (m[2] && (a = given.exec(m[2])) !== null)
        if (BUILT_ATTRIBUTES[a[1]].test(a[2])) own.setAttribute(a[1], a[2]);
      parts.push(own);
      at = re.lastIndex;
    }
    if (at < found.length) parts.push(document.createTextNode(found.slice(at)));
    // Elements the translation leaves out stay, at the end: nothing a
    // script holds is lost.
    Object.keys(spare).forEach(function (tag) { parts = parts.concat(spare[tag]); });
    while (el.firstChild) el.removeChild(el.firstChild);
    parts.forEach(function (p) { el.appendChild(p); });
  }

  function translateText(node) {
    const value = node.nodeValue;
    const key = fold(value);
    const found = lookup(key);
    if (found === null) return;
    const lead = value.match(/^[ \t\n\r\f]*/)[0];
    const trail = value.match(/[ \t\n\r\f]*$/)[0];
    node.nodeValue = lead + found + trail;
  }

  function translateAttributes(el) {
    for (let i = 0; i < SEEN_ATTRIBUTES.length; i++) {
      const name = SEEN_ATTRIBUTES[i];
      if (el.hasAttribute(name)) {
        const found = lookup(fold(el.getAttribute(name)));
        if (found !== null) el.setAttribute(name, found);
      }
    }
    if (el.localName === 'input' && /^(button|submit|reset)$/i.test(el.type) && el.value) {
      const value = lookup(fold(el.value));
      if (value !== null) el.value = value;
    }
  }

  // Translates a part of the page: its texts and attributes.
  function translateTree(root) {
    if (!texts || !root) return;
    const walk = function (el) {
      if (el.localName === 'script' || el.localName === 'style' || el.getAttribute('translate') === 'no') return;
      translateAttributes(el);
      if (isSentence(el)) {
        translateSentence(el);
        for (let c = el.firstElementChild; c; c = c.nextElementSibling) translateAttributes(c);
        return;
      }
      for (let n = el.firstChild; n; n = n.nextSibling) {
        if (n.nodeType === 3) translateText(n);
        else if (n.nodeType === 1) walk(n);
      }
    };
    walk(root);
  }

  function setDirection() {
    const root = document.documentElement;
    const base = language.split('_')[0];
    root.setAttribute('lang', language ? language.replace('_', '-') : 'en');
    root.setAttribute('dir', RTL.indexOf(base) >= 0 ? 'rtl' : 'ltr');
  }

  // The whole page, once: its title, texts and direction.
  let done = false;
  function translatePage() {
    if (done || !document.body) return;
    done = true;
    setDirection();
    const title = document.querySelector('title');
    if (title && title.getAttribute('translate') !== 'no') document.title = translate(fold(document.title));
    translateTree(document.body);
  }

  // Called by a catalog file as it loads.
  function add(lang, catalog) {
    catalogs[lang] = catalog;
    if (lang !== language) return;
    texts = catalog;
    translatePage();
  }

  language = chooseLanguage();
  if (language) {
    // Parser-inserted, so the catalog is there before the page's own
    // scripts run.  The catalogs lie beside this file, wherever the page
    // is (the help's pages are a folder further down).
    const self = document.currentScript && document.currentScript.getAttribute('src');
    const folder = self ? self.replace(/i18n\.js$/, '') : 'js/';
    document.write('<script src="' + folder + 'i18n/' + language + '.js"><\/script>');
  }
  // A page that loads this file in its head is translated once parsed.
  document.addEventListener('DOMContentLoaded', translatePage);

  return {
    add: add,
    translate: translate,
    translateTree: translateTree,
    language: function () { return language; },
  };
})();

// The pages' scripts name their texts through _(), as the program does;
// _f() fills in a translated text's {0}, {1}... with the values after it:
// _f('Tip {0} of {1}', 4, 12).
function _(text) { return VelmoraTexts.translate(text); }
function _f(text) {
  const values = Array.prototype.slice.call(arguments, 1);
  return VelmoraTexts.translate(text).replace(/\{(\d+)\}/g, function (all, n) {
    return n < values.length ? String(values[n]) : all;
  });
}

#!/usr/bin/env python3
"""A translation's markup is its English text's, or the build refuses it.

    translation_markup_test.py <po/velmora_i18n.py> <catalog.po>...

The catalogs given (the shipped languages and the pseudo-translations) pass
the check; a table of planted entries shows what the check refuses and what
it lets through; and a planted catalog fails the command the build runs,
naming the entry's line."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv[1]
CATALOGS = sys.argv[2:]
# The build's own translation helper, loaded from its file.
loader = importlib.util.spec_from_file_location("velmora_i18n", TOOL)
i18n = importlib.util.module_from_spec(loader)
loader.loader.exec_module(i18n)

# (English, translation, a word the refusal names)
REFUSED = [
    ("Press <b>Play</b>.", "Drücken Sie <b>Play</b>.<script>alert(1)</script>", "<script>"),
    ("Press <b>Play</b>.", "Drücken Sie <b>Play</b>. <img src=x onerror=alert(1)>", "onerror"),
    ("See <a>Help</a>.", 'Siehe <a href="javascript:alert(1)">Hilfe</a>.', "href"),
    ("See <a>Help</a>.", "Siehe <a>Hilfe</a> und <a>mehr</a>.", "<a></a><a></a>"),
    ("Press <b>Play</b> then <kbd>Esc</kbd>.", "Drücken Sie <b>Play <kbd>Esc</kbd></b>.", "<b><kbd></kbd></b>"),
    ("Press <b>Play</b>.", "Drücken Sie <strong>Play</strong>.", "<strong>"),
    ("Press <b>Play</b>.", "Drücken Sie <B>Play</B>.", "<B>"),
    ("Press <b>Play</b>.", 'Drücken Sie <b style="color:red">Play</b>.', "style"),
    ("Press <b>Play</b>.", "Drücken Sie <b title=Play>Play</b>.", "double quotes"),
    ("Press <b>Play</b>.", 'Drücken Sie <b dir="evil">Play</b>.', "dir"),
    ("Play", "Abspielen<!-- x -->", "<!--"),
    ("Play", "<svg/onload=alert(1)>", "svg"),
    ("Play", "Abspielen <img src=x onerror=alert(1)//", "<img"),
    ("A title", '<iframe srcdoc="x">', "iframe"),
]

# Markup a translation may move, keep or carry.
ALLOWED = [
    ("<a>Choose a song</a> or <a>a CD track</a>.", "<a>Eine CD-Spur</a> oder <a>ein Lied</a> wählen."),
    ("Press <b>Play</b> then <kbd>Esc</kbd>.", "<kbd>Esc</kbd> nach <b>Play</b>."),
    ("Press <b>Play</b>.", 'Drücken Sie <b lang="en" dir="ltr" title="Abspielen">Play</b>.'),
    ("Line one<br>line two", "Zeile eins<br>Zeile zwei"),
    ("for example <code>ufw allow <port>/tcp</code>", "zum Beispiel <code>ufw allow <port>/tcp</code>"),
    ("1 < 2 and 3 > 2", "1 < 2 und 3 > 2"),
]


class Check(unittest.TestCase):
    def test_shipped_catalogs_pass(self):
        self.assertTrue(CATALOGS, "no catalogs given")
        for path in CATALOGS:
            with self.subTest(path=path):
                self.assertTrue(os.path.exists(path), path)
                run = subprocess.run([sys.executable, TOOL, "check-markup", path], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)

    def test_planted_markup_is_refused(self):
        for english, translation, named in REFUSED:
            with self.subTest(translation=translation):
                faults = i18n.markup_faults(english, translation)
                self.assertTrue(faults, "let through")
                self.assertIn(named, " ".join(faults))

    def test_markup_of_the_english_text_passes(self):
        for english, translation in ALLOWED:
            with self.subTest(translation=translation):
                self.assertEqual(i18n.markup_faults(english, translation), [])

    def test_the_build_step_fails_naming_the_entry(self):
        with tempfile.TemporaryDirectory() as folder:
            po = os.path.join(folder, "xx.po")
            with open(po, "w", encoding="utf-8") as f:
                f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                        '#: res/a.html:1\nmsgid "Press <b>Play</b>."\nmsgstr "Drücken Sie <b>Play</b>."\n\n'
                        '#: res/a.html:2\nmsgid ""\n"See <a>Help</a>."\nmsgstr ""\n"Siehe <a>Hilfe</a>"\n'
                        '"<script>alert(1)</script>."\n\n'
                        '#, fuzzy\nmsgid "Old"\nmsgstr "<i>Alt</i>"\n\n'
                        'msgid "One <b>file</b>"\nmsgid_plural "Many <b>files</b>"\n'
                        'msgstr[0] "Eine <b>Datei</b>"\nmsgstr[1] "Viele <u>Dateien</u>"\n')
            run = subprocess.run([sys.executable, TOOL, "check-markup", po], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            lines = run.stderr.splitlines()
            self.assertEqual(len(lines), 2, run.stderr)  # the fuzzy entry is not shipped: not checked
            self.assertTrue(lines[0].startswith(po + ":10: ") and "<script>" in lines[0], lines[0])
            self.assertTrue(lines[1].startswith(po + ":20: ") and "<u>" in lines[1], lines[1])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

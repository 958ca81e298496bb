/* Lints every script of the program's pages with eslint: the page scripts
   (res/js), the scripts inside the pages (res/*.html), the web extension's
   scripts (bridge/extension), the scripts that drive the pages in tests
   (tests/pages) and the contract the build writes.
     node lint_pages.js <source folder> [more .js files]
   Prints one line per finding ("file:line:column: message [rule]") and
   exits with 1 when there is any. */
'use strict';

const fs = require('fs');
const path = require('path');
const { CLIEngine } = require('eslint');

const RULES = {
  'no-var': 'error',
  'prefer-const': 'error',
  eqeqeq: 'error',
  // Assigning to a const throws only when that line runs: catch it here.
  'no-const-assign': 'error'
};

function listed(folder, extension) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder).filter(function (n) { return n.endsWith(extension); }).sort()
    .map(function (n) { return path.join(folder, n); });
}

// The inline scripts of a page, in place: every other line is blanked, so
// the findings' line numbers are the page's own.
function inlineScripts(html) {
  const lines = html.split('\n');
  const out = [];
  let inside = false;
  for (const line of lines) {
    if (!inside && /<script(\s[^>]*)?>/i.test(line) && !/<script[^>]*\ssrc=/i.test(line)) {
      inside = !/<\/script>/i.test(line);
      out.push('');
      continue;
    }
    if (inside && /<\/script>/i.test(line)) {
      inside = false;
      out.push('');
      continue;
    }
    out.push(inside ? line : '');
  }
  return out.join('\n');
}

function main(argv) {
  const source = argv[0];
  if (!source) {
    process.stderr.write('usage: node lint_pages.js <source folder> [more .js files]\n');
    return 2;
  }
  // Paths are taken from the file system's root: the sources and the
  // contract the build writes lie in different trees, and eslint refuses to
  // look at a file outside its working folder.
  const engine = new CLIEngine({
    cwd: '/',
    ignore: false,
    useEslintrc: false,
    envs: ['browser'],
    parserOptions: { ecmaVersion: 2018, sourceType: 'script' },
    rules: RULES
  });
  const files = listed(path.join(source, 'res/js'), '.js')
    .concat(listed(path.join(source, 'bridge/extension'), '.js'))
    .concat(listed(path.join(source, 'tests/pages'), '.js'))
    .concat(argv.slice(1));
  const pages = listed(path.join(source, 'res'), '.html');

  const results = [];
  for (const file of files) {
    if (!fs.existsSync(file)) {
      results.push({ filePath: file, messages: [{ line: 0, column: 0, message: 'missing', ruleId: null }] });
      continue;
    }
    results.push(...engine.executeOnFiles([file]).results);
  }
  for (const page of pages) {
    const text = inlineScripts(fs.readFileSync(page, 'utf8'));
    results.push(...engine.executeOnText(text, page).results);
  }

  let count = 0;
  for (const r of results) {
    for (const m of r.messages) {
      count++;
      process.stdout.write(path.relative(source, r.filePath) + ':' + m.line + ':' + m.column + ': ' +
        m.message + (m.ruleId ? ' [' + m.ruleId + ']' : '') + '\n');
    }
  }
  process.stdout.write(count + ' finding' + (count === 1 ? '' : 's') + ' in ' +
    (files.length + pages.length) + ' files\n');
  return count ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));

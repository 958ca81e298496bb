/* The web extension's scripts (bridge/extension/*.js) in Node.js: the text
   escape both ways, and which focused elements count as editable.
     node extension_scripts_test.js <bridge/extension folder> */
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const folder = process.argv[2];
function load(name, context) {
  return vm.runInContext(fs.readFileSync(path.join(folder, name), 'utf8'), context, { filename: name });
}

const ctx = vm.createContext({});
const encode = load('encode_text.js', ctx);
const decode = load('decode_text.js', ctx);

// [value, what the program receives]
const encoded = [
  ['plain text', 'plain text'],
  ['', ''],
  [42, '42'],
  [null, 'null'],
  ['\uD83D\uDE00 pair', '\uD83D\uDE00 pair'],        // a whole surrogate pair stays
  ['a\uD800b', 'a\uFDD0\u0100b'],                    // a lone high surrogate
  ['\uDFFF', '\uFDD0\u08FF'],                        // a lone low surrogate
  ['\uDE00\uD83D', '\uFDD0\u0700\uFDD0\u013D'],        // a pair the wrong way round: two lone ones
  ['\uFDD0', '\uFDD0\uFDD0']                         // the escape character itself
];
for (const [value, want] of encoded) {
  assert.strictEqual(encode(value), want, 'encode ' + JSON.stringify(value));
  if (typeof value === 'string') assert.strictEqual(decode(encode(value)), value, 'round trip ' + JSON.stringify(value));
}
assert.strictEqual(decode('a\uFDD0\u0100b\uFDD0\uFDD0'), 'a\uD800b\uFDD0');
assert.strictEqual(decode('no escape'), 'no escape');

// The focus watch: listeners on the window, reporting each focus change.
const listeners = {};
const reports = [];
const page = vm.createContext({ addEventListener: function (type, fn, capture) {
  assert.strictEqual(capture, true, type + ' is watched in the capture phase');
  listeners[type] = fn;
} });
load('focus_watch.js', page)(function (editable) { reports.push(editable); });
const focused = [
  [{ nodeName: 'INPUT', type: 'text' }, true],
  [{ nodeName: 'INPUT', type: 'number' }, true],
  [{ nodeName: 'INPUT', type: 'datetime-local' }, true],
  [{ nodeName: 'INPUT', type: 'checkbox' }, false],
  [{ nodeName: 'INPUT', type: 'text', disabled: true }, false],
  [{ nodeName: 'INPUT', type: 'text', readOnly: true }, false],
  [{ nodeName: 'TEXTAREA' }, true],
  [{ nodeName: 'DIV', isContentEditable: true }, true],
  [{ nodeName: 'BUTTON' }, false],
  [null, false]
];
for (const [target, want] of focused) {
  reports.length = 0;
  listeners.focusin({ target: target });
  assert.deepStrictEqual(reports, [want], 'focus on ' + JSON.stringify(target));
}
reports.length = 0;
listeners.focusout({});
assert.deepStrictEqual(reports, [false]);
// The timer hold: callbacks that come due while the page waits for a page
// dialog run after it, once each and in their order; the others as usual.
const timers = [];
const win = { setTimeout: function (fn) { timers.push(fn); return timers.length; } };
win.setInterval = win.setTimeout;
win.requestAnimationFrame = win.setTimeout;
win.window = win;
const held = vm.createContext(win);
load('hold_timers.js', held);
const hold = win[Symbol.for('velmora.holdTimers')];
const ran = [];
win.setTimeout(function () { ran.push('before'); });
timers.shift()();
assert.deepStrictEqual(ran, ['before'], 'a timer runs as usual');
win.setTimeout(function (a) { ran.push('timeout ' + a); });
win.setInterval(function () { ran.push('interval'); });
win.requestAnimationFrame(function (t) { ran.push('frame ' + t); });
hold(true);
timers[0]('x');
timers[1]();
timers[1]();  // the interval came due twice
timers[2](16);
timers.splice(0, 3);
assert.deepStrictEqual(ran, ['before'], 'nothing runs while held');
hold(false);
assert.deepStrictEqual(ran, ['before'], 'held callbacks wait for the call to return');
timers.splice(0).forEach(function (fn) { fn(); });
assert.deepStrictEqual(ran, ['before', 'timeout x', 'interval', 'frame 16']);
// The probe sets a timer of no delay that is never held.
hold(true);
let probed = false;
hold.probe(function () { probed = true; });
timers.splice(0).forEach(function (fn) { fn(); });
assert.ok(probed, 'the probe runs while the page is held');
hold(false);
win.setTimeout('not a function');
assert.strictEqual(timers.length, 1, 'a timer given as text passes through');

process.stdout.write('extension scripts: ' + encoded.length + ' texts, ' + focused.length + ' focus cases\n');

/* While a page waits in a call for the person (a page dialog's value, a
   message box, the song chooser), its web process keeps running, so that
   it answers the desktop and the dialog's page (in the same process) can
   load and work.  The waiting page itself must not run meanwhile, as it
   would not under a blocking call: this holds its timers and animation
   frames, and drops the person's input to it.
   A callback that comes due while the page is held runs once the call has
   returned, after the script that made it; a repeating timer that came due
   several times runs once.  Input is dropped, as a window under a modal
   one takes none: a press on one of its buttons (an assistive tool can
   press one while the dialog is open) does nothing, and so cannot ask
   again while the page waits.
   The extension also asks it whether timers can run at all (probe).
   The extension evaluates this file in each of the program's own pages,
   before any script of the page runs; it finds the switch under the
   symbol below. */
(function () {
  'use strict';
  let held = false;
  const due = new Map();  // callback wrapper -> its run, in the order they came due
  const setTimeoutOf = window.setTimeout.bind(window);

  function wrap(name) {
    const original = window[name].bind(window);
    window[name] = function (callback, ...rest) {
      if (typeof callback !== 'function') return original(callback, ...rest);
      const wrapper = function (...args) {
        if (!held) return callback.apply(this, args);
        due.set(wrapper, () => callback.apply(window, args));
        return undefined;
      };
      return original(wrapper, ...rest);
    };
  }
  wrap('setTimeout');
  wrap('setInterval');
  wrap('requestAnimationFrame');

  // Capture listeners of the window run before any of the page's own.
  const input = ['mousedown', 'mouseup', 'click', 'dblclick', 'auxclick', 'contextmenu', 'pointerdown',
    'pointerup', 'touchstart', 'touchend', 'keydown', 'keypress', 'keyup', 'submit'];
  function drop(e) {
    if (!held) return;
    e.stopImmediatePropagation();
    e.preventDefault();
  }
  if (window.addEventListener) {
    for (const type of input) window.addEventListener(type, drop, { capture: true, passive: false });
  }

  // Holds nest: a call made while the page waits (from a callback that is
  // not held) holds it again, and letting that one go keeps the page held
  // for the call still waiting.
  let holds = 0;
  function hold(on) {
    holds = on ? holds + 1 : Math.max(0, holds - 1);
    held = holds > 0;
    if (held) return;
    const runs = Array.from(due.values());
    due.clear();
    for (const run of runs) setTimeoutOf(run, 0);
  }
  // Whether timers run while a call waits: a page's call made from inside
  // a timer (or what a timer's promise runs) waits where the engine fires
  // no timer of the process, so a page dialog there would not work.
  // `fired` runs as soon as a timer of no delay runs.
  hold.probe = function (fired) { setTimeoutOf(fired, 0); };
  Object.defineProperty(window, Symbol.for('velmora.holdTimers'), { value: hold });
})();

/* The start page's screens and messages.  One screen shows at a time; the
   document's title says where the person is and what the page last told
   them ("Velmora - Preparing your song - Reading the song"). */
Road.ui = (function () {
  'use strict';

  const $ = function (id) { return document.getElementById(id); };
  const SCREEN_STEP = { choose: 1, cd: 1, busy: 0, segment: 2, done: 3 };
  let currentScreen = '';
  let screenTitle = '';
  // Told of every screen shown, once it shows (onScreen).
  const screenWatchers = [];
  // When each message on the screen came (box id to time).  A message
  // leaves the screen at a later action of the person: a click, or a key
  // other than a modifier or Tab, from MESSAGE_KEEP_MS after it came.
  const MESSAGE_KEEP_MS = 1500;
  const said = {};

  // One line per step on the console, for whoever diagnoses a problem (the
  // program can copy page console lines to its standard output).
  function trace(text) {
    if (window.console && console.log) console.log('velmora-road: ' + text);
  }

  function setTitle(detail) {
    document.title = 'Velmora - ' + screenTitle + (detail ? ' - ' + detail : '');
  }

  // `detail`, when given, follows the screen's title (what goes on there).
  function showScreen(name, step, focusId, detail) {
    const screens = document.querySelectorAll('.screen');
    for (let i = 0; i < screens.length; i++) {
      screens[i].classList.toggle('hidden', screens[i].id !== 'scr-' + name);
    }
    currentScreen = name;
    setStep(step || SCREEN_STEP[name]);
    // Focus first: by the time anything tells of the new screen, keys
    // already go to its first control.
    if (focusId) focus(focusId);
    trace('screen ' + name);
    const heading = document.querySelector('#scr-' + name + ' h1');
    screenTitle = heading ? heading.textContent : name;
    setTitle(detail || '');
    screenWatchers.forEach(function (fn) { fn(name); });
  }

  function setStep(step) {
    const items = document.querySelectorAll('ol.steps li');
    for (let i = 0; i < items.length; i++) {
      const n = Number(items[i].getAttribute('data-step'));
      items[i].classList.toggle('current', n === step);
      items[i].classList.toggle('done', n < step);
      if (n === step) items[i].setAttribute('aria-current', 'step');
      else items[i].removeAttribute('aria-current');
    }
  }

  function focus(id) {
    const el = $(id);
    if (el) el.focus();
  }

  // A message box inside a screen: kind is 'error', 'ok' or 'info'.
  function say(id, kind, title, text) {
    const box = $(id);
    box.className = 'msg ' + kind;
    box.innerHTML = '';
    if (title) {
      const t = document.createElement('strong');
      t.textContent = title;
      box.appendChild(t);
    }
    if (text) box.appendChild(document.createTextNode(text));
    said[id] = Date.now();
    trace(kind + ' ' + id + ': ' + (title || '') + (text || ''));
    if (title && !box.closest('.hidden')) setTitle(title.replace(/\.$/, ''));
  }

  function clear(id) {
    const box = $(id);
    box.className = 'msg';
    box.innerHTML = '';
    delete said[id];
  }

  function forgetOldMessages(ev) {
    if (ev.type === 'keydown' && /^(Shift|Control|Alt|Meta|Tab|CapsLock)$/.test(ev.key)) return;
    const now = Date.now();
    let cleared = false;
    Object.keys(said).forEach(function (id) {
      if (now - said[id] < MESSAGE_KEEP_MS) return;
      clear(id);
      cleared = true;
    });
    if (cleared) setTitle('');
  }
  // Before the action's own handlers, which may say something new.  At the
  // click, not at the press: a message that went at the press would move
  // the controls below it before the button is let go, and the release
  // would land beside the button pressed, so it would not be clicked.
  // The click goes to the control both press and release were on,
  // whatever moves once it is under way.
  document.addEventListener('click', forgetOldMessages, true);
  document.addEventListener('keydown', forgetOldMessages, true);

  return {
    $: $,
    trace: trace,
    setTitle: setTitle,
    showScreen: showScreen,
    focus: focus,
    say: say,
    clear: clear,
    current: function () { return currentScreen; },
    // `fn(name)` is told of every screen shown from now on.
    onScreen: function (fn) { screenWatchers.push(fn); }
  };
})();

// Added by the walk to its copy of the start page, after the page's own
// scripts: tells the test's report server (the page probe's, on
// 127.0.0.1, its port written into this copy) where the road is, and
// checks in the page's own time what a person would see go wrong.  Each
// report is a page probe's report whose page name carries the news:
//   "walk-state|" + URI-encoded JSON {n, t, screen, run, busy, cancel,
//                  reading, sharing}                  whenever that changes
//   "walk-fault|" + URI-encoded "<kind> <detail>"     a fault seen in the page
// The run is the page's own record of it when it keeps one, else the run
// its working files name (song-<id>).
(function () {
  'use strict';
  if (typeof Road === 'undefined') return;
  const $ = function (id) { return document.getElementById(id); };
  const KEEP_MS = 1500;
  const CANCEL_MS = 1000;
  const STUCK_MS = 15000;
  const port = Number('@E2E_REPORT_PORT@');
  let sent = 0;
  function send(page) {
    fetch('http://127.0.0.1:' + port + '/report', { method: 'POST', mode: 'no-cors',
      body: JSON.stringify({ page: page, n: ++sent, time: performance.timeOrigin + performance.now(), at: {} }) })
      .catch(function () {});
  }

  function run() {
    const st = Road.state;
    if (st.run !== undefined && st.run !== null) return typeof st.run === 'object' ? String(st.run.id) : String(st.run);
    const m = st.work && /(?:^|\/)song-([A-Za-z0-9-]+)/.exec(st.work.base || '');
    return m ? 'song-' + m[1] : '';
  }
  function shown(el) { return !!el && !el.closest('.hidden'); }
  function state() {
    const screen = Road.ui.current();
    return {
      screen: screen,
      run: run(),
      busy: screen === 'busy' ? $('busy-title').textContent : '',
      cancel: screen === 'busy' && !$('btn-busy-cancel').disabled,
      reading: screen === 'segment' && shown($('seg-stream')) && !$('btn-stream-cancel').disabled,
      sharing: shown($('share-panel'))
    };
  }
  function fault(kind, detail) { send('walk-fault|' + encodeURIComponent(kind + ' ' + detail)); }

  let last = '';
  let busySince = 0;
  let stuckTold = false;
  let partToldFor = null;
  function tell() {
    const s = state();
    const text = JSON.stringify(s);
    if (s.screen === 'busy') {
      if (!busySince) busySince = performance.now();
      if (!stuckTold && performance.now() - busySince > STUCK_MS) {
        stuckTold = true;
        fault('stuck', 'busy "' + s.busy + '" for ' + STUCK_MS + ' ms');
      }
    } else {
      busySince = 0;
      stuckTold = false;
    }
    // (Once for each time it happens.)
    const partless = s.screen === 'segment' && !s.run;
    if (partless && !partToldFor) fault('part-without-run', $('seg-song').textContent);
    partToldFor = partless;
    if (text === last) return;
    last = text;
    s.t = Math.round(performance.now());
    s.n = sent + 1;
    send('walk-state|' + encodeURIComponent(JSON.stringify(s)));
  }
  setInterval(tell, 50);
  tell();

  // When each message box last changed.
  const changedAt = {};
  const boxes = document.querySelectorAll('[role=alert]');
  const watch = new MutationObserver(function (records) {
    for (const r of records) {
      const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      const box = el && el.closest('[role=alert]');
      if (box) changedAt[box.id] = performance.now();
    }
  });
  for (const b of boxes) {
    changedAt[b.id] = performance.now();
    watch.observe(b, { childList: true, characterData: true, subtree: true, attributes: true });
  }

  // At a click or a key (after the page's own listeners): a message older
  // than KEEP_MS has gone or was said again; Cancel ends within CANCEL_MS.
  function acted(ev) {
    if (ev.type === 'keydown' && /^(Shift|Control|Alt|Meta|Tab|CapsLock)$/.test(ev.key)) return;
    const at = performance.now();
    const before = state();
    const cancelling = before.screen === 'busy' && before.cancel &&
      (ev.type === 'click' && ev.target.closest && ev.target.closest('#btn-busy-cancel') || ev.key === 'Escape' ||
       ev.type === 'keydown' && (ev.key === 'Enter' || ev.key === ' ') && document.activeElement === $('btn-busy-cancel'));
    const stopping = before.reading && ev.type === 'click' && ev.target.closest && ev.target.closest('#btn-stream-cancel');
    setTimeout(function () {
      watch.takeRecords().forEach(function (r) {
        const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
        const box = el && el.closest('[role=alert]');
        if (box) changedAt[box.id] = performance.now();
      });
      for (const b of document.querySelectorAll('[role=alert]')) {
        if (b.textContent && shown(b) && (changedAt[b.id] || 0) < at - KEEP_MS) {
          fault('stale-message', b.id + ' "' + b.textContent.slice(0, 60) + '"');
        }
      }
    }, 0);
    if (cancelling || stopping) {
      const from = before.screen;
      setTimeout(function () {
        if (Road.ui.current() === from) fault('slow-cancel', (before.busy || 'the reading') + ' still on after ' + CANCEL_MS + ' ms');
      }, CANCEL_MS);
    }
  }
  document.addEventListener('click', acted, true);
  document.addEventListener('keydown', acted, true);
  window.addEventListener('error', function (ev) { fault('page-error', String(ev.message)); });
})();

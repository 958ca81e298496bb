// Added by the end-to-end fixture to the pages of the private program
// folders it makes (never to the shipped pages): tells the test where the
// page's elements are and which one has the focus, so that a test clicks
// the element it means and waits for what the page has done instead of
// for a fixed time.
//
// Each report is a POST to the test's report server on 127.0.0.1 (the
// fixture writes its port into this copy of the script), its body JSON:
//   {"page":"selectSong.html","n":3,"time":1797370349587.1,"changes":40,"titles":2,
//    "focus":"ov-start","view":[760,470],"at":{"btn-make":[652,418,96,28],...}}
// "at" holds every shown element with an id, in CSS pixels of the view
// (left, top, width, height); "changes" counts the changes to the page's
// document, "titles" its title changes, "time" is when the report was made
// (the wall clock's milliseconds).  A report comes once the page has
// painted a change (two animation frames on).
(function () {
  'use strict';
  const port = Number('@E2E_REPORT_PORT@');
  if (!port) return;
  const page = location.pathname.slice(location.pathname.lastIndexOf('/') + 1);
  let last = '';
  let reports = 0;
  let titles = 0;
  let title = document.title;
  let pending = false;
  let changes = 0;

  function shown(el) {
    return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  }

  function report() {
    pending = false;
    const at = {};
    for (const el of document.querySelectorAll('[id]')) {
      if (!shown(el)) continue;
      const r = el.getBoundingClientRect();
      at[el.id] = [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
    }
    const a = document.activeElement;
    const focus = a && a !== document.body && a !== document.documentElement ? (a.id || a.tagName.toLowerCase()) : '';
    const state = { page: page, n: 0, time: 0, changes: changes, titles: titles, focus: focus,
      view: [innerWidth, innerHeight], at: at };
    const text = JSON.stringify(state);
    if (text === last) return;
    last = text;
    state.n = ++reports;
    state.time = performance.timeOrigin + performance.now();
    fetch('http://127.0.0.1:' + port + '/report', { method: 'POST', body: JSON.stringify(state), mode: 'no-cors' })
      .catch(function () {});
  }

  function soon() {
    ++changes;
    if (document.title !== title) {
      title = document.title;
      ++titles;
    }
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { requestAnimationFrame(report); });
  }

  new MutationObserver(soon).observe(document.documentElement,
    { attributes: true, childList: true, characterData: true, subtree: true });
  // (An image's load event reaches the document, not the window.)
  for (const name of ['focusin', 'focusout', 'resize', 'scroll', 'load', 'transitionend', 'animationend']) {
    window.addEventListener(name, soon, true);
    document.addEventListener(name, soon, true);
  }
  soon();
})();

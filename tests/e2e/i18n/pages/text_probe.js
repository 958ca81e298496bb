// Added to copies of the real pages.  On the start page it shows each
// screen in turn and then opens each page dialog from the footer; on every
// screen and dialog it reports, as one console line, the texts a person
// sees that are still in English and the elements whose text does not fit
// their box or the view.  A dialog closes itself once it has reported.
// Reports go through the settings store (the phone setting of the test's
// own settings folder): every page can write it, and the program traces
// each write, so the test reads each report as it comes.
(function () {
  'use strict';
  // What the pseudo-translation writes: accented letters and its "~" padding.
  const PSEUDO = /[\u00c0-\u024f\u1e00-\u1eff~]/;
  const ENGLISH = /[A-Za-z]{2}/;
  const FOOTER = ['lnk-usage', 'lnk-compat', 'lnk-contact', 'lnk-tip', 'lnk-about'];
  const PAUSE = 2500;  // time for the test's picture

  function shown(el) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    const s = getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none' && s.opacity !== '0';
  }

  function name(el) {
    return el.id || el.tagName.toLowerCase() + (el.className ? '.' + String(el.className).split(' ')[0] : '');
  }

  function englishLeft() {
    const left = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.nodeValue.trim();
      const el = n.parentElement;
      if (!text || !ENGLISH.test(text) || !el || el.closest('script, style, [translate="no"]')) continue;
      if (!shown(el)) continue;
      if (!PSEUDO.test(text)) left.push(name(el) + ': ' + text.slice(0, 60));
    }
    ['title', 'placeholder', 'aria-label', 'alt'].forEach(function (attr) {
      document.querySelectorAll('[' + attr + ']').forEach(function (el) {
        const v = el.getAttribute(attr);
        if (v && ENGLISH.test(v) && !PSEUDO.test(v) && shown(el) && !el.closest('[translate="no"]')) left.push(name(el) + '@' + attr + ': ' + v);
      });
    });
    return left;
  }

  // Inside a box that scrolls: out of the view is not out of reach.
  function scrolled(el) {
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (/auto|scroll/.test(s.overflowY + s.overflowX)) return true;
    }
    return false;
  }

  // Text cut off by its own box (overflow hidden or clipped, or an ellipsis),
  // or lying outside the view.
  function clipped() {
    const out = [];
    const w = document.documentElement.clientWidth;
    const h = document.documentElement.clientHeight;
    document.querySelectorAll('body *').forEach(function (el) {
      if (!shown(el) || el.closest('script, style')) return;
      const hasText = Array.prototype.some.call(el.childNodes, function (c) {
        return c.nodeType === 3 && c.nodeValue.trim();
      });
      const s = getComputedStyle(el);
      const cuts = function (o) { return o === 'hidden' || o === 'clip'; };
      if (hasText || el.matches('button, input, select, label')) {
        if (cuts(s.overflowX) && el.scrollWidth > el.clientWidth + 1) out.push(name(el) + ' wider than its box');
        if (cuts(s.overflowY) && el.scrollHeight > el.clientHeight + 1) out.push(name(el) + ' taller than its box');
        const r = el.getBoundingClientRect();
        if ((r.left < -0.5 || r.top < -0.5 || r.right > w + 0.5 || r.bottom > h + 0.5) && !scrolled(el))
          out.push(name(el) + ' outside the view');
      }
    });
    // A screen or dialog may scroll down, never sideways: a row pushed past
    // its edge is half hidden.  (Scroll bars the page means, with
    // overflow-x: scroll, are not counted.)
    document.querySelectorAll('body *').forEach(function (el) {
      if (!shown(el) || getComputedStyle(el).overflowX !== 'auto') return;
      if (el.scrollWidth > el.clientWidth + 1) out.push(name(el) + ' scrolls sideways');
    });
    // A page that scrolls as a whole hides part of itself.
    const root = document.scrollingElement || document.documentElement;
    if (root.scrollHeight > root.clientHeight + 1 || root.scrollWidth > root.clientWidth + 1)
      out.push('the page is larger than its view (' + root.scrollWidth + 'x' + root.scrollHeight + ')');
    return out;
  }

  function say(text) { window.external.DTE_SetTEPhone(text); }

  function report(where) {
    say('VELMORA-I18N ' + JSON.stringify({
      where: where, lang: document.documentElement.lang, dir: document.documentElement.dir,
      english: englishLeft(), clipped: clipped()
    }));
  }

  window.addEventListener('load', function () {
    setTimeout(function () {
      const page = location.pathname.replace(/^.*\//, '');
      if (page !== 'selectSong.html') {
        report(page);
        setTimeout(function () { window.external.DTE_CloseWindow(); }, PAUSE);
        return;
      }
      const screens = Array.prototype.slice.call(document.querySelectorAll('.screen'));
      const steps = screens.map(function (screen) {
        return function () {
          screens.forEach(function (s) { s.classList.toggle('hidden', s !== screen); });
          report(screen.id);
        };
      }).concat(FOOTER.map(function (id) {
        return function () {
          screens.forEach(function (s) { s.classList.toggle('hidden', s !== screens[0]); });
          say('VELMORA-I18N-OPEN ' + id);
          document.getElementById(id).click();
        };
      }));
      let i = 0;
      (function next() {
        if (i === steps.length) { say('VELMORA-I18N-DONE'); return; }
        steps[i++]();
        setTimeout(next, 2 * PAUSE);
      })();
    }, 1500);
  });
})();

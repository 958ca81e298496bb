// Added to copies of the help pages.  Each page, once translated, reports
// in its title (the help window traces its page's titles) the texts a
// person sees that are still in English and the elements whose text does
// not fit: cut off by its own box or wider than the view.  A help page may
// be taller than the window (it scrolls), never wider.  It then goes on to
// the next page of the walk; the last reports that the walk is done.
(function () {
  'use strict';
  const PSEUDO = /[\u00c0-\u024f\u1e00-\u1eff~]/;
  const ENGLISH = /[A-Za-z]{2}/;
  const WALK = ['song.html', 'index.html', 'cd.html', 'part.html', 'ringtone.html', 'send.html', 'phones.html',
                'keyboard.html', 'settings.html', 'faq.html'];
  const PAUSE = 2000;  // time for the test's picture

  function shown(el) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    const s = getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none';
  }

  function englishLeft() {
    const left = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.nodeValue.trim();
      const el = n.parentElement;
      if (!text || !ENGLISH.test(text) || !el || el.closest('script, style, [translate="no"]') || !shown(el)) continue;
      if (!PSEUDO.test(text)) left.push(el.tagName.toLowerCase() + ': ' + text.slice(0, 60));
    }
    if (!PSEUDO.test(document.title)) left.push('title: ' + document.title);
    return left;
  }

  function clipped() {
    const out = [];
    const w = document.documentElement.clientWidth;
    document.querySelectorAll('body *').forEach(function (el) {
      if (!shown(el) || el.closest('script, style')) return;
      const s = getComputedStyle(el);
      const cuts = function (o) { return o === 'hidden' || o === 'clip'; };
      const name = el.tagName.toLowerCase();
      if (cuts(s.overflowX) && el.scrollWidth > el.clientWidth + 1) out.push(name + ' wider than its box');
      if (cuts(s.overflowY) && el.scrollHeight > el.clientHeight + 1) out.push(name + ' taller than its box');
      const r = el.getBoundingClientRect();
      if (r.left < -0.5 || r.right > w + 0.5) out.push(name + ' outside the view: ' + el.textContent.slice(0, 40));
    });
    const root = document.scrollingElement || document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1) out.push('the page is wider than its view');
    return out;
  }

  window.addEventListener('load', function () {
    setTimeout(function () {
      const page = location.pathname.replace(/^.*\//, '');
      document.title = 'VELMORA-HELP ' + JSON.stringify({
        page: page, lang: document.documentElement.lang, dir: document.documentElement.dir,
        clipped: clipped(), english: englishLeft().slice(0, 12)});
      setTimeout(function () {
        const at = WALK.indexOf(page);
        if (at >= 0 && at + 1 < WALK.length) location.href = WALK[at + 1];
        else document.title = 'VELMORA-HELP-DONE';
      }, PAUSE);
    }, 300);
  });
})();

// Added to a copy of the real start page: shows each of its screens in
// turn, reports each one through the title (the test takes a picture),
// then reports every control that lies outside the view.
(function () {
  'use strict';
  var CONTROLS = 'button, input, select, textarea, a[href], [role="slider"], [tabindex]';

  function report(r) { document.title = 'VELMORA-E2E ' + JSON.stringify(r); }

  function visible(el) {
    var r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    var s = getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none';
  }

  function outside(el, w, h) {
    var r = el.getBoundingClientRect();
    var eps = 0.5;
    return r.left < -eps || r.top < -eps || r.right > w + eps || r.bottom > h + eps;
  }

  function describe(el) {
    var r = el.getBoundingClientRect();
    return (el.id || el.tagName.toLowerCase() + '.' + el.className) + '@' +
      [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)].join(',');
  }

  window.addEventListener('load', function () {
    setTimeout(function () {
      var screens = Array.prototype.slice.call(document.querySelectorAll('.screen'));
      var result = { mode: 'layout', view: innerWidth + 'x' + innerHeight, ratio: devicePixelRatio,
                     screens: [], controls: 0, outside: [] };
      var i = 0;
      function next() {
        if (i === screens.length) { report(result); return; }
        var shown = screens[i++];
        screens.forEach(function (s) { s.classList.toggle('hidden', s !== shown); });
        var w = document.documentElement.clientWidth, h = document.documentElement.clientHeight;
        var els = Array.prototype.slice.call(document.querySelectorAll(CONTROLS)).filter(visible);
        result.screens.push(shown.id);
        result.controls += els.length;
        els.forEach(function (el) { if (outside(el, w, h)) result.outside.push(shown.id + ':' + describe(el)); });
        report({ mode: 'screen', name: shown.id });
        setTimeout(next, 2000);  // time for the test's picture
      }
      next();
    }, 1500);
  });
})();

/* The start page's pure rules: no page, no program, only numbers in and
   numbers out, so a test page can check them in the browser engine.
   Times are integers in hundredths of a second. */
Road.rules = (function () {
  'use strict';

  const C = Road.C;

  // The shortest and longest part a song of `len` allows.
  function limits(len) {
    return { len: len, min: Math.min(C.MIN_LENGTH, len), max: Math.min(C.MAX_LENGTH, len) };
  }

  // The default part: 30 seconds from a quarter into the song, past most
  // intros and often in the first chorus; a short song is taken whole.
  function defaultSegment(len) {
    const lim = limits(len);
    const length = Math.min(C.DEFAULT_LENGTH, lim.len);
    if (length >= lim.len) return { start: 0, end: lim.len };
    const start = Math.min(Math.round(lim.len * C.DEFAULT_START_FRACTION / 100) * 100, lim.len - length);
    return { start: start, end: start + length };
  }

  // The part after the person moved it, kept inside the song and within the
  // limits.  `moved` says what they moved: 'start', 'end' or 'both'.
  function placeSegment(start, end, moved, len) {
    const lim = limits(len);
    start = Math.round(start);
    end = Math.round(end);
    if (moved === 'both') {
      const length = end - start;
      start = Math.max(0, Math.min(start, lim.len - length));
      end = start + length;
    } else if (moved === 'start') {
      start = Math.max(0, Math.min(start, lim.len - lim.min));
      if (end - start < lim.min) end = start + lim.min;        // pushes the end along
      if (end - start > lim.max) end = start + lim.max;        // pulls the end along
    } else {
      end = Math.min(lim.len, Math.max(end, lim.min));
      if (end - start < lim.min) start = end - lim.min;
      if (end - start > lim.max) start = end - lim.max;
    }
    return { start: start, end: end };
  }

  // Where a key on a handle moves it: the new value of that handle, or
  // null for a key the handles do not take.  Arrows move 0.1 s, with Shift
  // 1 s, with Ctrl (or Alt) 0.01 s; Page Up and Down 5 s; Home and End to
  // the furthest the other handle allows.
  function keyTarget(which, key, mods, seg, len) {
    let step;
    if (mods.ctrl || mods.alt) step = 1;
    else if (mods.shift) step = 100;
    else step = 10;
    const lim = limits(len);
    const value = which === 'start' ? seg.start : seg.end;
    switch (key) {
      case 'ArrowLeft': case 'ArrowDown': case 'Left': case 'Down': return value - step;
      case 'ArrowRight': case 'ArrowUp': case 'Right': case 'Up': return value + step;
      case 'PageDown': return value - 500;
      case 'PageUp': return value + 500;
      case 'Home': return which === 'start' ? 0 : seg.start + lim.min;
      case 'End': return which === 'start' ? seg.end - lim.min : lim.len;
      default: return null;
    }
  }

  // The zoom factor of the close-up picture: the length in minutes,
  // rounded, from 1 to 7 (the renderer names the picture after it).
  function zoomFactor(len) {
    const z = Math.floor(len / 6000 + 0.5);
    return Math.min(C.WAVE_MAX_ZOOM, Math.max(1, z));
  }

  // How many overview widths the close-up spans: the picture's own width
  // when the song is long; a short song's picture is stretched so the
  // handles can still be set finely.
  function closeupScale(zoom) {
    return zoom > 1 ? zoom : C.SHORT_SONG_STRETCH;
  }

  // The five labels under the overview: the start, the quarters, the end.
  function overviewScale(len) {
    const labels = [];
    for (let i = 0; i <= 4; i++) {
      labels.push(Velmora.formatPosition(Math.round(len * i / 4)).replace(/\.\d\d$/, ''));
    }
    return labels;
  }

  // A time for file names: 6530 -> "1m05s".
  function nameTime(cs) {
    const sec = Math.floor(cs / 100);
    const m = Math.floor(sec / 60), s = sec % 60;
    return m + 'm' + (s < 10 ? '0' : '') + s + 's';
  }

  return {
    limits: limits,
    defaultSegment: defaultSegment,
    placeSegment: placeSegment,
    keyTarget: keyTarget,
    zoomFactor: zoomFactor,
    closeupScale: closeupScale,
    overviewScale: overviewScale,
    nameTime: nameTime
  };
})();

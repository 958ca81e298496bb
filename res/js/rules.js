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
  // limits.  `moved` says what they moved: 'start' or 'end' (that handle
  // only: it stops at the limits and never moves the other one), 'both'
  // (the part keeps its length), or 'length' (the end, the start only when
  // the end would pass the song's end).  `held` tells which limit stopped
  // the move: 'max', 'min', or null.
  function placeSegment(start, end, moved, len) {
    const lim = limits(len);
    start = Math.round(start);
    end = Math.round(end);
    let held = null;
    if (moved === 'both') {
      const length = Math.max(lim.min, Math.min(lim.max, end - start));
      start = Math.max(0, Math.min(start, lim.len - length));
      end = start + length;
    } else if (moved === 'start') {
      end = Math.max(lim.min, Math.min(end, lim.len));
      const lowest = Math.max(0, end - lim.max);
      const highest = end - lim.min;
      if (start < lowest) { held = end - lim.max > 0 ? 'max' : null; start = lowest; }
      if (start > highest) { held = 'min'; start = highest; }
    } else if (moved === 'end') {
      start = Math.max(0, Math.min(start, lim.len - lim.min));
      const lowest = start + lim.min;
      const highest = Math.min(lim.len, start + lim.max);
      if (end > highest) { held = start + lim.max < lim.len ? 'max' : null; end = highest; }
      if (end < lowest) { held = 'min'; end = lowest; }
    } else {
      let length = end - start;
      if (length > lim.max) { held = 'max'; length = lim.max; }
      if (length < lim.min) { held = 'min'; length = lim.min; }
      start = Math.max(0, Math.min(start, lim.len - length));
      end = start + length;
    }
    return { start: start, end: end, held: held };
  }

  // A new part dragged out from `anchor` to `at`: the side the pointer went
  // is the one that moves, stopping at the limits.
  function newPart(anchor, at, len) {
    const lim = limits(len);
    anchor = Math.max(0, Math.min(len, Math.round(anchor)));
    at = Math.max(0, Math.min(len, Math.round(at)));
    if (at >= anchor) {
      const r = placeSegment(anchor, at, 'length', len);
      return r;
    }
    let length = anchor - at;
    let held = null;
    if (length > lim.max) { held = 'max'; length = lim.max; }
    if (length < lim.min) { held = 'min'; length = lim.min; }
    const end = Math.max(length, anchor);
    return { start: end - length, end: end, held: held };
  }

  // Where a key on a handle moves it: the new value of that handle, or
  // null for a key the handles do not take.  Arrows move 0.1 s, with Shift
  // 1 s, with Ctrl (or Alt) 0.01 s; Page Up and Down 5 s; Home and End as
  // far as the song and the other handle allow.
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
      case 'Home': return which === 'start' ? Math.max(0, seg.end - lim.max) : seg.start + lim.min;
      case 'End': return which === 'start' ? seg.end - lim.min : Math.min(lim.len, seg.start + lim.max);
      default: return null;
    }
  }

  // ---- the close-up's view: {start, span}, the stretch of the song shown ----

  function clampView(start, span, len) {
    span = Math.max(Math.min(C.MIN_VIEW_SPAN, len), Math.min(len, span));
    start = Math.max(0, Math.min(start, len - span));
    return { start: start, span: span };
  }

  // The view that shows the whole part with some song on each side.
  function fitView(seg, len) {
    const span = (seg.end - seg.start) * C.FIT_MARGIN;
    const clamped = clampView(0, span, len);
    return clampView((seg.start + seg.end) / 2 - clamped.span / 2, clamped.span, len);
  }

  // Zoomed by `factor` (below 1 zooms in), keeping the time `anchor` at the
  // same place, a fraction `at` of the width from the left.
  function zoomView(view, factor, anchor, at, len) {
    const span = clampView(0, view.span * factor, len).span;
    return clampView(anchor - at * span, span, len);
  }

  // Scrolled as little as needed to show the time `cs` clear of the edges.
  function followView(view, cs, len) {
    const margin = view.span * 0.05;
    let start = view.start;
    if (cs < start + margin) start = cs - margin;
    else if (cs > start + view.span - margin) start = cs - view.span + margin;
    return clampView(start, view.span, len);
  }

  // The times a ruler marks over [start, start + span] drawn `width` pixels
  // wide: labelled marks at least RULER_LABEL_GAP apart, at a round step,
  // each labelled as finely as the step needs; and unlabelled marks between.
  const RULER_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 1500, 3000, 6000, 12000, 30000,
    60000, 90000, 180000, 360000, 720000, 1080000, 2160000];

  function rulerTicks(start, span, width) {
    const perCs = width / span;
    let step = RULER_STEPS[RULER_STEPS.length - 1];
    for (let i = 0; i < RULER_STEPS.length; i++) {
      if (RULER_STEPS[i] * perCs >= C.RULER_LABEL_GAP) { step = RULER_STEPS[i]; break; }
    }
    let minor = 0;
    [5, 4, 3, 2].some(function (d) {
      if (step % d === 0 && step / d * perCs >= 6) { minor = step / d; return true; }
      return false;
    });
    const marks = [];
    const end = start + span;
    const every = minor || step;
    for (let cs = Math.ceil(start / every) * every; cs <= end; cs += every) {
      const major = cs % step === 0;
      marks.push({ cs: cs, x: (cs - start) * perCs, label: major ? rulerLabel(cs, step) : '' });
    }
    return marks;
  }

  // "1:05.30" cut to what the step shows: "1:05" for whole seconds, "1:05.3"
  // for tenths.
  function rulerLabel(cs, step) {
    const text = Velmora.formatPosition(cs);
    if (step % 100 === 0) return text.slice(0, -3);
    if (step % 10 === 0) return text.slice(0, -1);
    return text;
  }

  // ---- listening ----

  // What a preview plays: 'part' the whole part; 'here' from the cursor to
  // the part's end (or to the song's end from a cursor past the part);
  // 'last' the last seconds of the part.
  function playRange(kind, seg, cursor, len) {
    if (kind === 'here') {
      const from = Math.max(0, Math.min(cursor, len));
      return { from: from, to: from < seg.end ? seg.end : len };
    }
    if (kind === 'last') return { from: Math.max(seg.start, seg.end - C.LAST_SECONDS), to: seg.end };
    return { from: seg.start, to: seg.end };
  }

  // The extra arguments of the ringtone job for a fade in and out over the
  // given hundredths (each at most the part's length); none without a fade,
  // so the job is asked as it always was.
  function fadeArguments(fadeIn, fadeOut, length) {
    fadeIn = Math.max(0, Math.min(Math.round(fadeIn) || 0, length));
    fadeOut = Math.max(0, Math.min(Math.round(fadeOut) || 0, length));
    return fadeIn || fadeOut ? [fadeIn, fadeOut] : [];
  }

  // The zoom factor of the close-up picture, as the renderer works it out:
  // the length in minutes, rounded, from 1 to WAVE.MAX_ZOOM (the renderer
  // names the picture after it).
  function zoomFactor(len) {
    const z = Math.floor(len / C.WAVE.LENGTH_PER_ZOOM + 0.5);
    return Math.min(C.WAVE.MAX_ZOOM, Math.max(1, z));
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
    newPart: newPart,
    keyTarget: keyTarget,
    clampView: clampView,
    fitView: fitView,
    zoomView: zoomView,
    followView: followView,
    rulerTicks: rulerTicks,
    playRange: playRange,
    fadeArguments: fadeArguments,
    zoomFactor: zoomFactor,
    nameTime: nameTime
  };
})();

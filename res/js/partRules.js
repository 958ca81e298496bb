/* The part screen's editing rules, pure like rules.js (times in hundredths
   of a second): what a typed time does to the part, moving the whole part,
   and the undo history of the part. */
Road.partRules = (function () {
  'use strict';

  const rules = Road.rules;

  // A typed start moves the whole part there, keeping its length (the part
  // stays inside the song).
  function typedStart(value, seg, len) {
    return rules.placeSegment(value, value + (seg.end - seg.start), 'both', len);
  }

  // A typed end moves the end; the start follows when the part would be
  // longer than a ringtone may be, or when the end is put at or before the
  // start (the part then keeps its length and ends there), or too close
  // after it.
  function typedEnd(value, seg, len) {
    const lim = rules.limits(len);
    const end = Math.round(Math.max(lim.min, Math.min(value, lim.len)));
    let start = seg.start;
    if (end - start > lim.max) start = end - lim.max;
    else if (end <= start) start = Math.max(0, end - (seg.end - seg.start));
    else if (end - start < lim.min) start = end - lim.min;
    return { start: start, end: end, held: null };
  }

  // A typed length moves the end (the start only when the end would pass
  // the song's end).
  function typedLength(value, seg, len) {
    return rules.placeSegment(seg.start, seg.start + value, 'length', len);
  }

  // The whole part moved by `delta`, keeping its length, inside the song.
  function movePart(seg, delta, len) {
    return rules.placeSegment(seg.start + delta, seg.end + delta, 'both', len);
  }

  // How far Shift+←/→ move the whole part: 0.1 s, with Ctrl 1 s.
  function moveStep(key, ctrl) {
    const step = ctrl ? 100 : 10;
    if (key === 'ArrowLeft' || key === 'Left') return -step;
    if (key === 'ArrowRight' || key === 'Right') return step;
    return 0;
  }

  // The undo history of the part: `remember` the part before each change,
  // `undo` and `redo` step through it.  At most `limit` steps are kept.
  function history(limit) {
    const back = [], forward = [];
    function same(a, b) { return a && b && a.start === b.start && a.end === b.end; }
    return {
      remember: function (seg) {
        if (same(back[back.length - 1], seg)) return;
        back.push({ start: seg.start, end: seg.end });
        if (back.length > limit) back.shift();
        forward.length = 0;
      },
      // The part to go back to from `current`, or null.
      undo: function (current) {
        while (back.length && same(back[back.length - 1], current)) back.pop();
        if (!back.length) return null;
        forward.push({ start: current.start, end: current.end });
        return back.pop();
      },
      redo: function (current) {
        if (!forward.length) return null;
        back.push({ start: current.start, end: current.end });
        return forward.pop();
      },
      clear: function () { back.length = 0; forward.length = 0; }
    };
  }

  return {
    typedStart: typedStart,
    typedEnd: typedEnd,
    typedLength: typedLength,
    movePart: movePart,
    moveStep: moveStep,
    history: history
  };
})();

/* The part screen: the overview of the whole song and the close-up of a
   stretch of it, each drawn from the song's samples (waveform.js) with the
   chosen part between two handles and its fades; the rulers, zoom and
   scrolling of the close-up; the time fields and "Go to"; the keys; undo
   and redo of the part.  The rules (limits, clamping, views, rulers) are in
   rules.js and partRules.js. */
Road.segment = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const rules = Road.rules;
  const partRules = Road.partRules;
  const waveform = Road.waveform;
  const ui = Road.ui;
  const $ = ui.$;
  const ext = V.ext();

  const TIME_FIELDS = ['in-start', 'in-end', 'in-len'];
  // A press that moves less than this many pixels is a click, not a drag.
  const CLICK_SLOP = 3;
  // The widest the close-up's scroll area grows: a long song at the closest
  // zoom would otherwise ask for millions of pixels.
  const MAX_SCROLL_WIDTH = 1000000;
  // How many changes of the part Ctrl+Z can take back.
  const UNDO_STEPS = 200;

  // The part of the song the ringtone is cut from, {start, end}: set for
  // each new song, and changed only here.
  let part = null;
  // The fade lengths chosen on the part screen, in hundredths (0: none).
  const fade = { in: 0, out: 0 };

  const ed = {
    ov: null, fine: null,     // the parts of each waveform: {box, sel, shadeL, shadeR, start, end, ...}
    view: { start: 0, span: 1 },  // the stretch of the song the close-up shows
    cursor: 0,                // where "From here" plays from
    dragging: false,          // the mouse holds a handle or drags out a part
    editing: null,            // the time field typed into and not yet applied
    note: '',                 // the limit note last shown, if it still shows
    scrollSet: -1,            // the scroll position the page set itself
    history: partRules.history(UNDO_STEPS),
    song: null,               // the song the history and the overview belong to
    ovKey: '',                // what the overview's drawn waveform shows
    ovImage: null,            // ... kept, to draw the part's fades over it
    goneTo: ''                // the time "Go to" last went to
  };

  function waveParts(box) {
    return {
      box: box,
      sel: box.querySelector('.sel'),
      shadeL: box.querySelector('.shade-left'),
      shadeR: box.querySelector('.shade-right'),
      start: box.querySelector('.h-start'),
      end: box.querySelector('.h-end'),
      cursor: box.querySelector('.cursor'),
      playhead: box.querySelector('.playhead'),
      viewbox: box.querySelector('.viewbox'),
      offStart: box.querySelector('.off-start'),
      offEnd: box.querySelector('.off-end')
    };
  }

  function songLength() { return Road.state.work.length; }

  // Page pixels of a time on each waveform, and back.
  function ovX(cs) { return cs / songLength() * C.WAVE_WIDTH; }
  function fineX(cs) { return (cs - ed.view.start) * C.WAVE_WIDTH / ed.view.span; }
  function timeAt(which, clientX) {
    const x = clientX - ed[which].box.getBoundingClientRect().left;
    const cs = which === 'ov'
      ? x / C.WAVE_WIDTH * songLength()
      : ed.view.start + x / C.WAVE_WIDTH * ed.view.span;
    return Math.max(0, Math.min(songLength(), cs));
  }

  // Shows the part screen for the song the road has prepared; a new song
  // starts with the default part and an empty undo history.
  function show() {
    const state = Road.state;
    const work = state.work;
    $('seg-song').textContent = state.source.name + ' · ' + V.formatPosition(work.length);
    $('seg-limits').textContent = _f('from {0} up to {1}', V.formatLength(C.MIN_LENGTH), V.formatLength(C.MAX_LENGTH));
    if (ed.song !== work) {
      ed.song = work;
      // The default part, or the one the person had chosen for the song
      // before the page was started again (resume.js).
      const kept = state.source.part && rules.placeSegment(state.source.part.start, state.source.part.end, 'both', work.length);
      part = kept ? { start: kept.start, end: kept.end } : rules.defaultSegment(work.length);
      ed.history.clear();
      ed.ovKey = '';
    }
    Road.preview.stop();
    ui.clear('msg-segment');
    ed.note = '';
    ed.editing = null;
    ed.cursor = part.start;
    ed.view = rules.fitView(part, work.length);
    drawRuler($('ov-ruler'), 0, work.length);
    // While the song is still read the title says so after the screen's.
    ui.showScreen('segment', 2, 'ov-start', work.reading || '');
    draw();
  }

  // ---- drawing ----

  function draw() {
    const s = part;
    if (Road.resume) Road.resume.changed();  // the page's record of the part
    drawOverview();
    placeParts(ed.ov, ovX, true);
    const vb = ed.ov.viewbox;
    vb.style.left = ovX(ed.view.start) + 'px';
    vb.style.width = Math.max(2, ovX(ed.view.start + ed.view.span) - ovX(ed.view.start)) + 'px';
    drawCloseup();

    const lim = rules.limits(songLength());
    setSlider($('ov-start'), s.start, Math.max(0, s.end - lim.max), s.end - lim.min, _('Start'));
    setSlider($('ov-end'), s.end, s.start + lim.min, Math.min(lim.len, s.start + lim.max), _('End'));
    drawFields();
    Road.preview.drawTime();
  }

  // The part on one waveform; `all` when the whole song is in view.
  function placeParts(p, xOf, all) {
    const s = part;
    const w = C.WAVE_WIDTH;
    const x1 = xOf(s.start), x2 = xOf(s.end);
    const c1 = Math.max(0, Math.min(w, x1)), c2 = Math.max(0, Math.min(w, x2));
    p.shadeL.style.width = c1 + 'px';
    p.shadeR.style.width = (w - c2) + 'px';
    p.sel.style.left = c1 + 'px';
    p.sel.style.width = Math.max(0, c2 - c1) + 'px';
    p.start.style.left = x1 + 'px';
    p.end.style.left = x2 + 'px';
    const startSeen = all || (x1 >= 0 && x1 <= w);
    const endSeen = all || (x2 >= 0 && x2 <= w);
    p.start.classList.toggle('hidden', !startSeen);
    p.end.classList.toggle('hidden', !endSeen);
    if (p.offStart) {
      // A handle out of the close-up: a button at that edge brings it in.
      p.offStart.classList.toggle('hidden', startSeen);
      p.offStart.classList.toggle('at-right', x1 > w);
      p.offEnd.classList.toggle('hidden', endSeen);
      p.offEnd.classList.toggle('at-left', x2 < 0);
    }
    placeLine(p.cursor, xOf(ed.cursor));
  }

  function placeLine(el, x) {
    const seen = x >= 0 && x <= C.WAVE_WIDTH;
    el.classList.toggle('hidden', !seen);
    if (seen) el.style.left = x + 'px';
  }

  // A slice of a waveform picture, where the program gives no peaks.  Only
  // the picture of the song on screen: the one an earlier song left in the
  // element would show that song.
  function drawPicture(canvas, img, start, span) {
    const g = canvas.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, canvas.width, canvas.height);
    if (!img.naturalWidth || img.dataset.song !== Road.state.work.wav) return;
    const per = img.naturalWidth / songLength();
    g.imageSmoothingEnabled = true;
    g.drawImage(img, start * per, 0, Math.max(0.01, span * per), img.naturalHeight,
      0, 0, canvas.width, canvas.height);
  }

  // The whole song, drawn once for each song and size; the fades go over it.
  function drawOverview() {
    const canvas = $('ov-canvas');
    const ratio = waveform.fit(canvas);
    const work = Road.state.work;
    const g = canvas.getContext('2d');
    // While the song is still being read the overview grows: it is drawn
    // again for each column the reading adds.
    const grown = work.streaming ? 'd' + Math.floor(work.decoded / work.length * canvas.width) : 'all';
    const key = work.wav + '|' + work.length + '|' + canvas.width + 'x' + canvas.height + '|' + grown;
    if (ed.ovKey !== key) {
      const p = waveform.peaks(work.wav, 0, work.length, canvas.width);
      if (p) waveform.draw(canvas, p);
      else drawPicture(canvas, $('ov-img'), 0, work.length);
      // Kept as a canvas, not as pixels: a canvas a file's picture was
      // drawn on may not be read back, but it may still be copied.
      const kept = ed.ovImage || document.createElement('canvas');
      kept.width = canvas.width;
      kept.height = canvas.height;
      kept.getContext('2d').drawImage(canvas, 0, 0);
      ed.ovImage = kept;
      ed.ovKey = key;
    } else {
      g.clearRect(0, 0, canvas.width, canvas.height);
      g.drawImage(ed.ovImage, 0, 0);
    }
    waveform.envelope(canvas, function (cs) { return ovX(cs) * ratio; }, part, fade);
  }

  // The close-up: the stretch in view drawn from its peaks, one column per
  // device pixel, the part with its fades, the ruler, and the scroll bar.
  function drawCloseup() {
    const len = songLength();
    const canvas = $('fine-canvas');
    const ratio = waveform.fit(canvas);
    const p = waveform.peaks(Road.state.work.wav, ed.view.start, ed.view.start + ed.view.span, canvas.width);
    if (p) waveform.draw(canvas, p);
    else drawPicture(canvas, $('fine-img'), ed.view.start, ed.view.span);
    waveform.envelope(canvas, function (cs) { return fineX(cs) * ratio; }, part, fade);
    placeParts(ed.fine, fineX, false);
    drawRuler($('fine-ruler'), ed.view.start, ed.view.span);
    syncScrollBar();
    const atMost = ed.view.span >= len, atLeast = ed.view.span <= Math.min(len, C.MIN_VIEW_SPAN);
    $('btn-zoom-out').setAttribute('aria-disabled', String(atMost));
    $('btn-zoom-in').setAttribute('aria-disabled', String(atLeast));
  }

  function drawRuler(box, start, span) {
    box.innerHTML = '';
    rules.rulerTicks(start, span, C.WAVE_WIDTH).forEach(function (t) {
      const mark = document.createElement('span');
      mark.className = t.label ? 'tick major' : 'tick';
      mark.style.left = t.x + 'px';
      // A label that would run past the right end is left out.
      if (t.label && t.x <= C.WAVE_WIDTH - 34) mark.textContent = t.label;
      box.appendChild(mark);
    });
  }

  function syncScrollBar() {
    const bar = $('fine-scroll');
    const len = songLength();
    const width = Math.min(MAX_SCROLL_WIDTH, C.WAVE_WIDTH * len / ed.view.span);
    bar.firstElementChild.style.width = width + 'px';
    const room = width - bar.clientWidth;
    const left = len > ed.view.span && room > 0 ? Math.round(ed.view.start / (len - ed.view.span) * room) : 0;
    if (bar.scrollLeft !== left) {
      ed.scrollSet = left;
      bar.scrollLeft = left;
    }
  }

  function onScrollBar() {
    const bar = $('fine-scroll');
    if (Math.abs(bar.scrollLeft - ed.scrollSet) < 1) return;  // the page's own move
    const room = bar.firstElementChild.offsetWidth - bar.clientWidth;
    if (room <= 0) return;
    ed.scrollSet = bar.scrollLeft;
    setView(rules.clampView(bar.scrollLeft / room * (songLength() - ed.view.span), ed.view.span, songLength()));
  }

  function setSlider(el, value, min, max, what) {
    el.setAttribute('aria-valuemin', String(min));
    el.setAttribute('aria-valuemax', String(max));
    el.setAttribute('aria-valuenow', String(value));
    el.setAttribute('aria-valuetext', what + ' ' + V.spokenPosition(value));
  }

  // The fields show the part, except the one the person is typing into.
  function drawFields() {
    const s = part;
    const values = { 'in-start': V.formatPosition(s.start), 'in-end': V.formatPosition(s.end),
      'in-len': V.formatLength(s.end - s.start) };
    TIME_FIELDS.forEach(function (id) {
      if (ed.editing !== id) $(id).value = values[id];
    });
  }

  // ---- the close-up's view ----

  function setView(view) {
    ed.view = view;
    draw();
  }

  // Shows the time `cs` in the close-up, scrolling as little as needed.
  function follow(cs) {
    ed.view = rules.followView(ed.view, cs, songLength());
  }

  // Zooms by `factor` around the time `anchor` (kept where it is on the
  // screen, or centred when it is out of view).
  function zoom(factor, anchor) {
    let at = (anchor - ed.view.start) / ed.view.span;
    if (!(at >= 0 && at <= 1)) at = 0.5;
    setView(rules.zoomView(ed.view, factor, anchor, at, songLength()));
  }

  // What a zoom key or button zooms around: the playhead, for a key the
  // handle that has the focus, else the middle of the close-up.
  function zoomAnchor(byKey) {
    const playing = Road.preview.position();
    if (playing !== null) return playing;
    const s = part;
    if (byKey && document.activeElement === $('ov-start')) return s.start;
    if (byKey && document.activeElement === $('ov-end')) return s.end;
    return ed.view.start + ed.view.span / 2;
  }

  function fit() { setView(rules.fitView(part, songLength())); }

  // ---- moving the part ----

  // Moves the part, keeping it inside the song and within the limits, and
  // keeps what moved in the close-up.  `moved`: 'start', 'end', 'both' or
  // 'length' (see rules.placeSegment).
  function set(start, end, moved) {
    apply(rules.placeSegment(start, end, moved, songLength()), moved);
  }

  function apply(placed, moved, keepView) {
    // A drag is one change: its part before is remembered when it begins.
    if (!ed.dragging) ed.history.remember(part);
    const s = { start: placed.start, end: placed.end };
    part = s;
    ed.cursor = s.start;
    if (!keepView) {
      if (moved === 'start') follow(s.start);
      else if (moved === 'end') follow(s.end);
      else {
        follow(s.end);
        follow(s.start);
      }
    }
    tellLimit(placed.held);
    draw();
  }

  // A handle stopped by a limit says so in the message line; the note goes
  // once the part is free again.
  function tellLimit(held) {
    const box = $('msg-segment');
    let title = '';
    if (held === 'max') title = _f('A ringtone lasts at most {0}.', V.formatLength(Math.min(C.MAX_LENGTH, songLength())));
    if (held === 'min') title = _f('A ringtone lasts at least {0}.', V.formatLength(Math.min(C.MIN_LENGTH, songLength())));
    const text = title ? _(' The part stops there; the other end stays where it is.') : '';
    if (title + text === ed.note) return;
    const showsNote = ed.note && box.textContent === ed.note;
    ed.note = title + text;
    if (title) ui.say('msg-segment', 'info', title, text);
    else if (showsNote) ui.clear('msg-segment');
  }

  // ---- the mouse ----

  // Commits a time field being typed into before the mouse changes the part.
  function commitFields() {
    const active = document.activeElement;
    if (active && TIME_FIELDS.indexOf(active.id) >= 0) active.blur();
  }

  // Follows the pointer from a press on `target` until it is let go:
  // `move(ev)` for every move, `up(ev)` at the end.
  function track(target, ev, move, up) {
    ev.preventDefault();
    if (target.setPointerCapture && ev.pointerId !== undefined) {
      try { target.setPointerCapture(ev.pointerId); } catch (e) { /* mouse events */ }
    }
    ed.history.remember(part);
    ed.dragging = true;
    function end(e) {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', end);
      target.removeEventListener('pointercancel', end);
      ed.dragging = false;
      if (up) up(e);
    }
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', end);
    target.addEventListener('pointercancel', end);
  }

  // In the close-up a pointer past either edge scrolls the view that way.
  function scrollPast(clientX) {
    const rect = ed.fine.box.getBoundingClientRect();
    const past = clientX < rect.left ? clientX - rect.left : clientX > rect.right ? clientX - rect.right : 0;
    if (past) ed.view = rules.clampView(ed.view.start + past / C.WAVE_WIDTH * ed.view.span, ed.view.span, songLength());
  }

  // A handle dragged on either waveform.
  function dragHandle(which, what, ev) {
    commitFields();
    Road.preview.stop();
    const handle = ed[which][what];
    handle.classList.add('active');
    // Keyboard focus follows the handle that the mouse took.
    $(what === 'start' ? 'ov-start' : 'ov-end').focus();
    // The grip lies beside the handle's time: the handle keeps the distance
    // at which it was taken instead of jumping under the pointer.
    const xOf = which === 'ov' ? ovX : fineX;
    const grabbedPx = ev.clientX - ed[which].box.getBoundingClientRect().left - xOf(part[what]);
    track(ev.currentTarget, ev, function (e) {
      if (which === 'fine') scrollPast(e.clientX);
      const at = timeAt(which, e.clientX - grabbedPx);
      const s = part;
      const placed = rules.placeSegment(what === 'start' ? at : s.start, what === 'end' ? at : s.end, what, songLength());
      apply(placed, what, which === 'fine');
    }, function () { handle.classList.remove('active'); });
  }

  // The part dragged along the overview, keeping its length.
  function dragPart(ev) {
    commitFields();
    Road.preview.stop();
    const grabbedAt = timeAt('ov', ev.clientX);
    const from = part;
    track(ev.currentTarget, ev, function (e) {
      const d = timeAt('ov', e.clientX) - grabbedAt;
      set(from.start + d, from.end + d, 'both');
    });
  }

  // A press on the close-up: a drag makes a new part from where it began;
  // a click puts the cursor there.
  function pressCloseup(ev) {
    if (ev.button !== 0) return;
    commitFields();
    const anchor = timeAt('fine', ev.clientX);
    const x0 = ev.clientX;
    let dragged = false;
    track(ed.fine.box, ev, function (e) {
      if (!dragged && Math.abs(e.clientX - x0) < CLICK_SLOP) return;
      if (!dragged) Road.preview.stop();
      dragged = true;
      scrollPast(e.clientX);
      apply(rules.newPart(anchor, timeAt('fine', e.clientX), songLength()), 'new', true);
    }, function () {
      if (dragged) return;
      ed.cursor = anchor;
      draw();
      Road.preview.cursorMoved();
    });
  }

  function wireMouse() {
    const ov = ed.ov, fine = ed.fine;
    ov.start.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); dragHandle('ov', 'start', ev); });
    ov.end.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); dragHandle('ov', 'end', ev); });
    ov.sel.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); dragPart(ev); });
    ov.box.addEventListener('pointerdown', function (ev) {
      if (ev.button !== 0) return;
      commitFields();
      // A click on the overview moves the part there, keeping its length.
      const at = timeAt('ov', ev.clientX);
      const s = part;
      set(at - (s.end - s.start) / 2, at + (s.end - s.start) / 2, 'both');
      dragPart(ev);
    });
    fine.start.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); dragHandle('fine', 'start', ev); });
    fine.end.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); dragHandle('fine', 'end', ev); });
    fine.box.addEventListener('pointerdown', pressCloseup);
    [fine.offStart, fine.offEnd].forEach(function (button) {
      button.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); });
      button.addEventListener('click', function () {
        const s = part;
        const cs = button === fine.offStart ? s.start : s.end;
        setView(rules.clampView(cs - ed.view.span / 2, ed.view.span, songLength()));
      });
    });
    // The wheel scrolls the close-up; with Ctrl it zooms around the pointer.
    fine.box.addEventListener('wheel', function (ev) {
      ev.preventDefault();
      const delta = Math.abs(ev.deltaX) > Math.abs(ev.deltaY) ? ev.deltaX : ev.deltaY;
      if (!delta) return;
      if (ev.ctrlKey) {
        zoom(delta > 0 ? C.ZOOM_STEP : 1 / C.ZOOM_STEP, timeAt('fine', ev.clientX));
      } else {
        const lines = ev.deltaMode === 1 ? delta * 33 : ev.deltaMode === 2 ? delta * 680 : delta;
        setView(rules.clampView(ed.view.start + lines * ed.view.span / 500, ed.view.span, songLength()));
      }
    }, { passive: false });
    $('fine-scroll').addEventListener('scroll', onScrollBar);
  }

  // ---- the keyboard ----

  function handleKey(which, ev) {
    // Shift+←/→ move the whole part (partKeys).
    if (ev.shiftKey && partRules.moveStep(ev.key, false)) return;
    if (ev.key === ' ' || ev.key === 'Enter') {
      ev.preventDefault();
      if (ev.key === ' ') Road.preview.playPause(); else Road.preview.toggle();
      return;
    }
    const s = part;
    const value = rules.keyTarget(which, ev.key, { ctrl: ev.ctrlKey, alt: ev.altKey, shift: ev.shiftKey },
      s, songLength());
    if (value === null) return;
    ev.preventDefault();
    Road.preview.stop();
    if (which === 'start') set(value, s.end, 'start');
    else set(s.start, value, 'end');
  }

  // + and − zoom the close-up from anywhere on the part screen but the
  // fields, where they are typed.
  function zoomKey(ev) {
    if (ui.current() !== 'segment' || ev.ctrlKey || ev.altKey || ev.metaKey) return;
    const t = ev.target;
    if (t && (t.tagName === 'INPUT' && t.type === 'text' || t.tagName === 'SELECT')) return;
    if (ev.key === '+' || ev.key === '=') zoom(1 / C.ZOOM_STEP, zoomAnchor(true));
    else if (ev.key === '-' || ev.key === '−' || ev.key === '_') zoom(C.ZOOM_STEP, zoomAnchor(true));
    else return;
    ev.preventDefault();
  }

  // Where a key of its own is typed, not taken by the part screen: text
  // fields, and (for Space) the controls that Space presses.
  function typedInto(t) {
    return t && (t.tagName === 'INPUT' && t.type === 'text' || t.tagName === 'TEXTAREA' || t.isContentEditable);
  }
  function pressedBySpace(t) {
    return t && (t.tagName === 'BUTTON' || t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'A');
  }

  // Takes the part back to an earlier state (undo and redo).
  function restore(seg) {
    Road.preview.stop();
    part = { start: seg.start, end: seg.end };
    ed.cursor = seg.start;
    follow(seg.end);
    follow(seg.start);
    tellLimit(null);
    draw();
  }

  // The part screen's keys outside the text fields: Shift+←/→ move the
  // whole part, Space plays and pauses, Ctrl+Z and Ctrl+Shift+Z undo and
  // redo changes of the part.
  function partKeys(ev) {
    if (ui.current() !== 'segment' || ev.defaultPrevented || ev.altKey || ev.metaKey) return;
    const t = ev.target;
    if (typedInto(t)) return;
    const s = part;
    const step = ev.shiftKey && t.tagName !== 'SELECT' ? partRules.moveStep(ev.key, ev.ctrlKey) : 0;
    if (step) {
      ev.preventDefault();
      Road.preview.stop();
      commitFields();
      apply(partRules.movePart(s, step, songLength()), 'both');
      return;
    }
    if (ev.key === ' ' && !ev.ctrlKey && !ev.shiftKey && !pressedBySpace(t)) {
      ev.preventDefault();
      Road.preview.playPause();
      return;
    }
    if (ev.ctrlKey && (ev.key === 'z' || ev.key === 'Z')) {
      ev.preventDefault();
      const seg = ev.shiftKey ? ed.history.redo(s) : ed.history.undo(s);
      if (seg) restore(seg);
    }
  }

  // "Go to": shows a time of the song in the close-up, with the cursor
  // there.  Enter goes there every time; leaving the field only when the
  // time was changed since.
  function applyGoTo(byEnter) {
    const field = $('in-goto');
    if (!field.value.trim() || !byEnter && field.value === ed.goneTo) return;
    ed.goneTo = field.value;
    const value = V.parseTime(field.value);
    if (isNaN(value)) {
      ui.say('msg-segment', 'error', _('That time cannot be read.'), _(' Write it as minutes:seconds.hundredths, for example 1:05.30.'));
      ed.note = '';
      return;
    }
    const cs = Math.max(0, Math.min(songLength(), value));
    ed.cursor = cs;
    ed.view = rules.clampView(cs - ed.view.span / 2, ed.view.span, songLength());
    draw();
    Road.preview.cursorMoved();
  }

  // ---- the time fields ----

  function applyTimeField(id) {
    ed.editing = null;
    const value = V.parseTime($(id).value);
    const s = part;
    if (isNaN(value)) {
      ui.say('msg-segment', 'error', _('That time cannot be read.'), _(' Write it as minutes:seconds.hundredths, for example 1:05.30.'));
      ed.note = '';
      drawFields();
      return;
    }
    ui.clear('msg-segment');
    ed.note = '';
    Road.preview.stop();
    const len = songLength();
    if (id === 'in-start') {
      apply(partRules.typedStart(value, s, len), 'both');
    } else if (id === 'in-end') {
      const placed = partRules.typedEnd(value, s, len);
      apply(placed, 'both');
      if (placed.start !== s.start && placed.end - placed.start === rules.limits(len).max) {
        ui.say('msg-segment', 'info', _f('A ringtone lasts at most {0}.', V.formatLength(rules.limits(len).max)),
          _(' The start followed the end.'));
        ed.note = '';
      }
    } else {
      apply(partRules.typedLength(value, s, len), 'length');
    }
  }

  function wireFields() {
    TIME_FIELDS.forEach(function (id) {
      const field = $(id);
      field.addEventListener('input', function () { ed.editing = id; });
      field.addEventListener('change', function () { applyTimeField(id); });
      field.addEventListener('keydown', function (ev) {
        if (ev.key === 'Enter') { ev.preventDefault(); applyTimeField(id); }
        if (ev.key === 'Escape') { ed.editing = null; drawFields(); }
      });
      field.addEventListener('blur', function () {
        if (ed.editing === id) applyTimeField(id);
      });
    });
  }

  // ---- the fades ----

  function fillFades() {
    ['sel-fade-in', 'sel-fade-out'].forEach(function (id) {
      const sel = $(id);
      C.FADE_CHOICES.forEach(function (cs) {
        const o = document.createElement('option');
        o.value = String(cs);
        o.textContent = cs ? (cs / 100) + ' s' : _('None');
        sel.appendChild(o);
      });
      sel.value = '0';
      sel.addEventListener('change', function () {
        fade[id === 'sel-fade-in' ? 'in' : 'out'] = Number(sel.value);
        if (ui.current() === 'segment') draw();
      });
    });
  }

  // `road` goes on from this screen.
  function wire(road) {
    ed.ov = waveParts($('ov'));
    ed.fine = waveParts($('fine'));
    wireMouse();
    $('ov-start').addEventListener('keydown', function (ev) { handleKey('start', ev); });
    $('ov-end').addEventListener('keydown', function (ev) { handleKey('end', ev); });
    // A handle that gets the focus is shown in the close-up.
    ['ov-start', 'ov-end'].forEach(function (id) {
      $(id).addEventListener('focus', function () {
        if (ui.current() !== 'segment' || ed.dragging) return;
        follow(id === 'ov-start' ? part.start : part.end);
        draw();
      });
    });
    document.addEventListener('keydown', zoomKey);
    document.addEventListener('keydown', partKeys);
    $('in-goto').addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') { ev.preventDefault(); applyGoTo(true); }
    });
    $('in-goto').addEventListener('change', function () { applyGoTo(false); });
    $('btn-zoom-in').addEventListener('click', function () { zoom(1 / C.ZOOM_STEP, zoomAnchor(false)); });
    $('btn-zoom-out').addEventListener('click', function () { zoom(C.ZOOM_STEP, zoomAnchor(false)); });
    $('btn-zoom-fit').addEventListener('click', fit);
    wireFields();
    fillFades();
    // "Even out the loudness" is kept as the person's setting.
    const normalize = $('chk-normalize');
    normalize.checked = String(ext.DTE_GetTENVCheck() || '') === '1';
    normalize.addEventListener('change', function () {
      ext.DTE_SetTENVCheck(normalize.checked ? '1' : '0');
    });
    $('btn-seg-back').addEventListener('click', function () { Road.preview.stop(); road.back(); });
    $('btn-make').addEventListener('click', function () { road.make(); });
  }

  // The playhead of the preview on both waveforms, or none (cs null); the
  // close-up follows it.
  function showPlayhead(cs) {
    if (cs === null) {
      ed.ov.playhead.classList.add('hidden');
      ed.fine.playhead.classList.add('hidden');
      return;
    }
    if (!ed.dragging && (cs < ed.view.start || cs > ed.view.start + ed.view.span)) {
      setView(rules.clampView(cs - ed.view.span * 0.1, ed.view.span, songLength()));
    }
    placeLine(ed.ov.playhead, ovX(cs));
    placeLine(ed.fine.playhead, fineX(cs));
  }

  // The song is still being read: what it has come to is drawn (the
  // overview as far as it has got, the close-up from its own stretch).
  function streamed() {
    if (!part || ed.song !== Road.state.work || $('scr-segment').classList.contains('hidden')) return;
    if (!ed.dragging) draw();
  }

  // The song's length is now the exact one the waveform job measured: the
  // part stays where it was, within the song.
  function lengthSettled() {
    if (!part || ed.song !== Road.state.work) return;
    const len = songLength();
    if (part.end > len) {
      const p = rules.placeSegment(part.start, part.end, 'both', len);
      part = { start: p.start, end: p.end };
      if (ed.cursor > len) ed.cursor = part.start;
    }
    ed.view = rules.clampView(ed.view.start, ed.view.span, len);
    $('seg-song').textContent = Road.state.source.name + ' · ' + V.formatPosition(len);
    drawRuler($('ov-ruler'), 0, len);
    streamed();
  }

  return {
    show: show,
    streamed: streamed,
    lengthSettled: lengthSettled,
    // The stretch the close-up shows, {start, span}.
    view: function () { return { start: ed.view.start, span: ed.view.span }; },
    // The part and the fades, as they are now.
    part: function () { return { start: part.start, end: part.end }; },
    fades: function () { return { in: fade.in, out: fade.out }; },
    showPlayhead: showPlayhead,
    cursor: function () { return ed.cursor; },
    setCursor: function (cs) { ed.cursor = cs; draw(); },
    wire: wire
  };
})();

/* The part screen: the overview of the whole song and the close-up, each
   with the chosen part between two handles; the time fields; the keys on
   the handles.  The rules (limits, clamping) are in rules.js. */
Road.segment = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const rules = Road.rules;
  const ui = Road.ui;
  const $ = ui.$;
  const ext = V.ext();

  const view = {
    ov: null, fine: null,      // {box, inner, sel, shadeL, shadeR, start, end, playhead}
    fineScale: 1,              // close-up width in overview widths
    dragging: null             // 'ov' or 'fine' while the mouse drags there
  };

  function waveParts(box, inner) {
    const root = inner || box;
    return {
      box: box,
      inner: root,
      sel: root.querySelector('.sel'),
      shadeL: root.querySelector('.shade-left'),
      shadeR: root.querySelector('.shade-right'),
      start: root.querySelector('.h-start'),
      end: root.querySelector('.h-end'),
      playhead: root.querySelector('.playhead')
    };
  }

  // The width in pixels of the overview ('ov') or the close-up ('fine').
  function widthOf(which) {
    return which === 'ov' ? C.WAVE_WIDTH : C.WAVE_WIDTH * view.fineScale;
  }

  function songLength() { return Road.state.work.length; }

  function show() {
    const state = Road.state;
    const work = state.work;
    $('seg-song').textContent = state.source.name + ' · ' + V.formatPosition(work.length);
    $('seg-limits').textContent = 'from ' + V.formatLength(C.MIN_LENGTH) + ' up to ' + V.formatLength(C.MAX_LENGTH);
    view.fineScale = rules.closeupScale(work.zoom);
    view.fine.inner.style.width = widthOf('fine') + 'px';
    drawScale();
    if (!state.segment) state.segment = rules.defaultSegment(work.length);
    Road.preview.stop();
    $('player').src = V.fileUrl(work.mp3);
    ui.clear('msg-segment');
    // Shown first: the close-up can only be scrolled once it has a size.
    ui.showScreen('segment', 2, 'ov-start');
    draw(true);
  }

  function drawScale() {
    const box = $('ov-scale');
    box.innerHTML = '';
    rules.overviewScale(songLength()).forEach(function (label) {
      const s = document.createElement('span');
      s.textContent = label;
      box.appendChild(s);
    });
  }

  // Moves the part, keeping it inside the song and within the limits.
  // `moved` says what the person moved: 'start', 'end' or 'both'.
  function set(start, end, moved) {
    Road.state.segment = rules.placeSegment(start, end, moved, songLength());
    draw(false, moved);
  }

  function placeParts(p, widthPx, len) {
    const s = Road.state.segment;
    const x1 = s.start / len * widthPx;
    const x2 = s.end / len * widthPx;
    p.shadeL.style.width = x1 + 'px';
    p.shadeR.style.width = (widthPx - x2) + 'px';
    p.sel.style.left = x1 + 'px';
    p.sel.style.width = Math.max(0, x2 - x1) + 'px';
    p.start.style.left = x1 + 'px';
    p.end.style.left = x2 + 'px';
  }

  function draw(recentre, moved) {
    const s = Road.state.segment;
    const len = songLength();
    placeParts(view.ov, widthOf('ov'), len);
    placeParts(view.fine, widthOf('fine'), len);
    if (view.dragging !== 'fine') keepInCloseup(recentre, moved);

    const lim = rules.limits(len);
    setSlider($('ov-start'), s.start, 0, lim.len - lim.min, 'Start');
    setSlider($('ov-end'), s.end, lim.min, lim.len, 'End');
    if (document.activeElement !== $('in-start')) $('in-start').value = V.formatPosition(s.start);
    if (document.activeElement !== $('in-end')) $('in-end').value = V.formatPosition(s.end);
    if (document.activeElement !== $('in-len')) $('in-len').value = V.formatLength(s.end - s.start);
  }

  function setSlider(el, value, min, max, what) {
    el.setAttribute('aria-valuemin', String(min));
    el.setAttribute('aria-valuemax', String(max));
    el.setAttribute('aria-valuenow', String(value));
    el.setAttribute('aria-valuetext', what + ' ' + V.spokenPosition(value));
  }

  // Scrolls the close-up so the part (or the handle being moved) is seen.
  function keepInCloseup(recentre, moved) {
    const box = view.fine.box;
    const fineWidth = widthOf('fine');
    const shown = box.clientWidth || C.WAVE_WIDTH;
    const len = songLength();
    const x1 = Road.state.segment.start / len * fineWidth;
    const x2 = Road.state.segment.end / len * fineWidth;
    const margin = 30;
    if (recentre || x2 - x1 <= shown - 2 * margin) {
      const inView = x1 >= box.scrollLeft + margin && x2 <= box.scrollLeft + shown - margin;
      if (recentre || !inView) box.scrollLeft = Math.max(0, (x1 + x2) / 2 - shown / 2);
      return;
    }
    const x = moved === 'end' ? x2 : x1;
    if (x < box.scrollLeft + margin || x > box.scrollLeft + shown - margin) {
      box.scrollLeft = Math.max(0, x - shown / 2);
    }
  }

  // ---- dragging ----

  function positionAt(p, clientX, widthPx) {
    const rect = p.inner.getBoundingClientRect();
    const x = Math.max(0, Math.min(widthPx, clientX - rect.left));
    return x / widthPx * songLength();
  }

  function startDrag(which, what, ev) {
    const p = view[which];
    const widthPx = widthOf(which);
    const grabbedAt = positionAt(p, ev.clientX, widthPx);
    const from = { start: Road.state.segment.start, end: Road.state.segment.end };
    const target = ev.currentTarget;
    ev.preventDefault();
    Road.preview.stop();
    view.dragging = which;
    if (target.setPointerCapture && ev.pointerId !== undefined) {
      try { target.setPointerCapture(ev.pointerId); } catch (e) { /* mouse events */ }
    }
    const handleEl = what === 'start' ? p.start : what === 'end' ? p.end : null;
    if (handleEl) handleEl.classList.add('active');
    // Keyboard focus follows the handle that the mouse took.
    if (what === 'start') $('ov-start').focus();
    else if (what === 'end') $('ov-end').focus();

    function move(e) {
      const at = positionAt(p, e.clientX, widthPx);
      const s = Road.state.segment;
      if (what === 'start') set(at, s.end, 'start');
      else if (what === 'end') set(s.start, at, 'end');
      else set(from.start + (at - grabbedAt), from.end + (at - grabbedAt), 'both');
    }
    function up() {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', up);
      if (handleEl) handleEl.classList.remove('active');
      view.dragging = null;
    }
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
  }

  function wireWave(which) {
    const p = view[which];
    p.start.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); startDrag(which, 'start', ev); });
    p.end.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); startDrag(which, 'end', ev); });
    p.sel.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); startDrag(which, 'both', ev); });
    p.inner.addEventListener('pointerdown', function (ev) {
      if (ev.button !== 0) return;
      const at = positionAt(p, ev.clientX, widthOf(which));
      const s = Road.state.segment;
      if (which === 'ov') {
        // A click on the overview moves the part there, keeping its length.
        const length = s.end - s.start;
        set(at - length / 2, at + length / 2, 'both');
        startDrag(which, 'both', ev);
      } else {
        // A click on the close-up moves the nearer handle there.
        const handle = Math.abs(at - s.start) <= Math.abs(at - s.end) ? 'start' : 'end';
        if (handle === 'start') set(at, s.end, 'start');
        else set(s.start, at, 'end');
        startDrag(which, handle, ev);
      }
    });
  }

  // ---- keyboard on the handles ----

  function handleKey(which, ev) {
    if (ev.key === ' ' || ev.key === 'Enter') {
      ev.preventDefault();
      Road.preview.toggle();
      return;
    }
    const s = Road.state.segment;
    const value = rules.keyTarget(which, ev.key, { ctrl: ev.ctrlKey, alt: ev.altKey, shift: ev.shiftKey },
      s, songLength());
    if (value === null) return;
    ev.preventDefault();
    Road.preview.stop();
    if (which === 'start') set(value, s.end, 'start');
    else set(s.start, value, 'end');
  }

  // ---- the time fields ----

  function applyTimeField(id) {
    const value = V.parseTime($(id).value);
    const s = Road.state.segment;
    if (isNaN(value)) {
      ui.say('msg-segment', 'error', 'That time cannot be read.', ' Write it as minutes:seconds.hundredths, for example 1:05.30.');
      drawFields();
      return;
    }
    ui.clear('msg-segment');
    Road.preview.stop();
    if (id === 'in-start') set(value, s.end, 'start');
    else if (id === 'in-end') set(s.start, value, 'end');
    else set(s.start, s.start + value, 'end');
    drawFields();
  }

  function drawFields() {
    const s = Road.state.segment;
    $('in-start').value = V.formatPosition(s.start);
    $('in-end').value = V.formatPosition(s.end);
    $('in-len').value = V.formatLength(s.end - s.start);
  }

  // The playhead of the preview on both waveforms, or none (cs null).
  function showPlayhead(cs) {
    ['ov', 'fine'].forEach(function (which) {
      const p = view[which];
      if (cs === null) { p.playhead.classList.add('hidden'); return; }
      p.playhead.classList.remove('hidden');
      p.playhead.style.left = (cs / songLength() * widthOf(which)) + 'px';
    });
  }

  function wire() {
    view.ov = waveParts($('ov'));
    view.fine = waveParts($('fine'), $('fine').querySelector('.fine-inner'));
    wireWave('ov');
    wireWave('fine');
    $('ov-start').addEventListener('keydown', function (ev) { handleKey('start', ev); });
    $('ov-end').addEventListener('keydown', function (ev) { handleKey('end', ev); });
    ['in-start', 'in-end', 'in-len'].forEach(function (id) {
      $(id).addEventListener('change', function () { applyTimeField(id); });
      $(id).addEventListener('keydown', function (ev) {
        if (ev.key === 'Enter') { ev.preventDefault(); applyTimeField(id); }
        if (ev.key === 'Escape') { drawFields(); }
      });
    });
    $('chk-normalize').addEventListener('change', function () {
      Road.state.normalize = $('chk-normalize').checked;
      ext.DTE_SetTENVCheck(Road.state.normalize ? '1' : '0');
    });
    $('btn-seg-back').addEventListener('click', function () { Road.preview.stop(); Road.song.backToChoose(); });
    $('btn-make').addEventListener('click', function () { Road.ringtone.make(); });
  }

  // Back to the part with a message, after making the ringtone failed.
  function backWith(kind, title, text) {
    show();
    ui.say('msg-segment', kind, title, text);
    ui.focus('btn-make');
  }

  return {
    show: show,
    backWith: backWith,
    showPlayhead: showPlayhead,
    wire: wire
  };
})();

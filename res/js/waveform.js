/* Waveforms drawn from the song's own samples: the program answers the
   peaks (lowest and highest sample) of any stretch of the working WAV at any
   number of columns, and the page draws one column per device pixel, so the
   waveform stays sharp at every zoom and at any screen scale.  Peaks are at
   the song's real level: full scale fills the height, a quiet song looks
   quiet.  No page elements are named here: the part screen and the
   benchmark page both use it. */
Road.waveform = (function () {
  'use strict';

  const FULL_SCALE = 32768;
  const WAVE_RGB = [255, 227, 40];      // the accent yellow
  const MIDLINE_RGB = [70, 62, 18];     // silence: a dim line through the middle
  const BACKGROUND_RGB = [0, 0, 0];
  const ENVELOPE = 'rgba(124, 196, 255, 0.95)';
  const FADED = 'rgba(10, 14, 22, 0.55)';
  const ENVELOPE_POINTS = 64;

  // The peaks of [startCs, endCs) of the WAV at `columns` columns: an
  // Int16Array of lowest, highest pairs (a column without audio has its
  // lowest above its highest), or null when the program cannot answer.
  function peaks(wav, startCs, endCs, columns) {
    const ext = window.external;
    if (!ext || typeof ext.DTE_GetPeaks !== 'function') return null;
    let text;
    try {
      text = String(ext.DTE_GetPeaks(wav, startCs, endCs, columns));
    } catch (e) {
      return null;
    }
    if (!text || text.lastIndexOf('ERROR', 0) === 0) return null;
    const bin = atob(text);
    const out = new Int16Array(bin.length >> 1);
    for (let i = 0, j = 0; i < out.length; i++, j += 2) {
      out[i] = (bin.charCodeAt(j) | bin.charCodeAt(j + 1) << 8) << 16 >> 16;
    }
    return out;
  }

  // Gives the canvas one backing pixel per device pixel of its box; answers
  // the device pixels per CSS pixel.
  function fit(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    return ratio;
  }

  // Draws the peaks, one column per backing pixel.  A column is joined to
  // the one before it, so that where a column holds one sample the columns
  // together trace the line through the samples.
  function draw(canvas, p) {
    const w = canvas.width, h = canvas.height;
    const g = canvas.getContext('2d');
    const img = g.createImageData(w, h);
    const px = new Uint32Array(img.data.buffer);
    const rgba = function (c) { return (255 << 24 | c[2] << 16 | c[1] << 8 | c[0]) >>> 0; };
    px.fill(rgba(BACKGROUND_RGB));
    const wave = rgba(WAVE_RGB);
    const mid = (h - 1) / 2;
    const half = h / 2;
    const midRow = Math.round(mid);
    const midline = rgba(MIDLINE_RGB);
    for (let x = 0; x < w; x++) px[midRow * w + x] = midline;
    const n = p ? Math.min(w, p.length >> 1) : 0;
    let prevLo = 0, prevHi = 0, have = false;
    for (let x = 0; x < n; x++) {
      let lo = p[2 * x], hi = p[2 * x + 1];
      if (lo > hi) { have = false; continue; }
      const curLo = lo, curHi = hi;
      if (have) {
        if (prevHi < lo) lo = prevHi;
        if (prevLo > hi) hi = prevLo;
      }
      prevLo = curLo; prevHi = curHi; have = true;
      let top = Math.floor(mid - hi / FULL_SCALE * half);
      let bottom = Math.ceil(mid - lo / FULL_SCALE * half);
      if (top < 0) top = 0;
      if (bottom > h - 1) bottom = h - 1;
      if (bottom < top) bottom = top;
      for (let y = top, i = top * w + x; y <= bottom; y++, i += w) px[i] = wave;
    }
    g.putImageData(img, 0, 0);
  }

  // The fades of the part over the waveform: the gain as a line (full at the
  // top, silence at the bottom) and the song above it dimmed.  `xOf` gives
  // the backing pixel of a time; `fade` the fade lengths in hundredths.
  function envelope(canvas, xOf, seg, fade) {
    const len = seg.end - seg.start;
    const fi = Math.min(fade.in || 0, len), fo = Math.min(fade.out || 0, len);
    if (!fi && !fo || len <= 0) return;
    const g = canvas.getContext('2d');
    const h = canvas.height;
    const ratio = window.devicePixelRatio || 1;
    const top = Math.round(2 * ratio), bottom = h - Math.round(2 * ratio);
    // The corners of the fades, and enough points between for fades that
    // overlap (their gains multiply).
    const times = [seg.start, seg.start + fi, seg.end - fo, seg.end];
    for (let k = 1; k < ENVELOPE_POINTS; k++) times.push(seg.start + len * k / ENVELOPE_POINTS);
    times.sort(function (a, b) { return a - b; });
    const pts = times.map(function (t) {
      return [xOf(t), bottom - (bottom - top) * gainAt(Math.min(seg.end, Math.max(seg.start, t)), seg, fade)];
    });
    g.save();
    // What the fades take away: the area above the line.
    g.fillStyle = FADED;
    g.beginPath();
    g.moveTo(pts[0][0], 0);
    pts.forEach(function (q) { g.lineTo(q[0], q[1]); });
    g.lineTo(pts[pts.length - 1][0], 0);
    g.closePath();
    g.fill();
    g.strokeStyle = ENVELOPE;
    g.lineWidth = Math.max(1, Math.round(1.5 * ratio));
    g.lineJoin = 'round';
    g.beginPath();
    pts.forEach(function (q, i) { if (i) g.lineTo(q[0], q[1]); else g.moveTo(q[0], q[1]); });
    g.stroke();
    g.restore();
  }

  // The gain the ringtone has at time `cs` of the song: linear fades, as
  // the cut applies them one after the other (where they overlap, their
  // gains multiply); 1 outside the part.
  function gainAt(cs, seg, fade) {
    if (cs < seg.start || cs > seg.end) return 1;
    const len = seg.end - seg.start;
    const fi = Math.min(fade.in || 0, len), fo = Math.min(fade.out || 0, len);
    let g = 1;
    if (fi > 0) g *= Math.min(1, (cs - seg.start) / fi);
    if (fo > 0) g *= Math.min(1, (seg.end - cs) / fo);
    return Math.max(0, Math.min(1, g));
  }

  return { peaks: peaks, fit: fit, draw: draw, envelope: envelope, gainAt: gainAt };
})();

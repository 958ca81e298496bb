/* Going on after the page was started again.  When the page's web process
   ends under it (a crash, memory running out), the program starts this
   page again from its beginning, and what the person was working on would
   be gone with the process.  So the page keeps a record of it in its own
   address, which the program holds (history.replaceState: nothing of it
   waits in the web process to be written), and the program hands the
   record back to the page it starts again:
   "selectSong.html?tmp=…&resume=<record>".  The page then offers the song
   again ("Continue with this song"), its working WAV with it when that is
   still whole, with the part, the fades, the format and "Even out the
   loudness" as they were.

   The record, JSON:
     {"v": 1,
      "source": {"kind": "file" | "cd", "path": …, "name": …},
      "wav": <the working WAV>, "length": <its length>   once the song is read whole
      "part": [start, end]                               once the part screen had it
      "fades": [in, out], "format": <id>, "normalize": true | false}
   Times are in hundredths of a second.

   The record comes back from outside the page: each field is checked, and
   a record with one field wrong is dropped whole.  Its song is only ever
   used as the song the person chose (read again, played, cut); a CD
   track's copy and the working WAV only when they lie in this copy's own
   working folder. */
Road.resume = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const $ = ui.$;
  const ext = V.ext();

  const VERSION = 1;
  // The record's name in the page's address.
  const NAME = 'resume';
  // The address is written at most this often: WebKit refuses more than a
  // hundred changes of it in ten seconds, and a drag changes the part at
  // every move.
  const WRITE_MS = 150;
  const MAX_RECORD = 12000;   // characters of JSON
  const MAX_PATH = 4096;
  const MAX_NAME = 255;
  const MAX_SONG = 24 * 360000;  // a day
  // The working WAV is whole when it holds the song's length, give or
  // take the rounding of the two measures.
  const WHOLE_SLACK = 10;

  // ---- checking a record ----

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function onlyKeys(o, allowed) {
    return Object.keys(o).every(function (k) { return allowed.indexOf(k) >= 0; });
  }
  function isTime(v, most) { return Number.isInteger(v) && v >= 0 && v <= most; }
  // Text without control characters (a file name may hold anything else).
  function isText(v, most) { return typeof v === 'string' && v.length > 0 && v.length <= most && !/[\u0000-\u001f\u007f]/.test(v); }

  // A file directly in the working folder `tmp`, with a name of the page's
  // own making (letters, digits, '-', '_' and '.'), ending in `ending`.
  function inWorkingFolder(path, tmp, ending) {
    if (!isText(path, MAX_PATH) || path.slice(0, tmp.length) !== tmp) return false;
    const name = path.slice(tmp.length);
    return /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(name) && name.length > ending.length &&
      name.slice(name.length - ending.length) === ending;
  }

  // An absolute path of a file, without "." or ".." in it.
  function isSongPath(path) {
    if (!isText(path, MAX_PATH) || path.charAt(0) !== '/' || path.charAt(path.length - 1) === '/') return false;
    return path.split('/').slice(1).every(function (part) { return part !== '' && part !== '.' && part !== '..'; });
  }

  function sourceOf(s, tmp) {
    if (!isObject(s) || !onlyKeys(s, ['kind', 'path', 'name'])) return null;
    if (s.kind === 'file') {
      if (!isSongPath(s.path) || s.name !== V.baseName(s.path)) return null;
    } else if (s.kind === 'cd') {
      if (!inWorkingFolder(s.path, tmp, '') || !isText(s.name, MAX_NAME)) return null;
    } else {
      return null;
    }
    return { kind: s.kind, path: s.path, name: s.name };
  }

  function formatIds() { return C.RINGTONE_FORMATS.map(function (f) { return f.id; }); }

  // The record in `text` for the working folder `tmp`, checked: {source,
  // wav, length, part, fades, format, normalize} (wav, length and part
  // null when the record has none), or null.
  function parse(text, tmp) {
    if (typeof text !== 'string' || !text || text.length > MAX_RECORD || !tmp || tmp.charAt(0) !== '/') return null;
    let r;
    try {
      r = JSON.parse(text);
    } catch (e) {
      return null;
    }
    if (!isObject(r) || r.v !== VERSION ||
        !onlyKeys(r, ['v', 'source', 'wav', 'length', 'part', 'fades', 'format', 'normalize'])) return null;
    const source = sourceOf(r.source, tmp);
    if (!source) return null;
    const read = r.wav !== undefined || r.length !== undefined;
    if (read && (!inWorkingFolder(r.wav, tmp, C.WORKING_WAV_EXTENSION) ||
                 !isTime(r.length, MAX_SONG) || r.length < C.MIN_LENGTH)) return null;
    let part = null;
    if (r.part !== undefined) {
      const p = r.part;
      if (!Array.isArray(p) || p.length !== 2 || !isTime(p[0], MAX_SONG) || !isTime(p[1], MAX_SONG) ||
          p[0] >= p[1] || (read && p[1] > r.length)) return null;
      part = { start: p[0], end: p[1] };
    }
    const f = r.fades;
    if (!Array.isArray(f) || f.length !== 2 || C.FADE_CHOICES.indexOf(f[0]) < 0 || C.FADE_CHOICES.indexOf(f[1]) < 0) {
      return null;
    }
    if (formatIds().indexOf(r.format) < 0 || typeof r.normalize !== 'boolean') return null;
    return { source: source, wav: read ? r.wav : null, length: read ? r.length : null, part: part,
      fades: { in: f[0], out: f[1] }, format: r.format, normalize: r.normalize };
  }

  // ---- keeping the record ----

  // The record in the page's address, as text ('' when there is none).
  function recordText() { return new URLSearchParams(window.location.search).get(NAME) || ''; }

  // The part the part screen last had, and for which song.
  let seen = { source: null, part: null };
  let written = recordText();
  let lastWrite = 0;
  let timer = 0;

  // What the person is working on now, as a record; null when nothing.
  function record() {
    const state = Road.state;
    const src = state.source;
    if (!src) return null;
    const r = { v: VERSION, source: { kind: src.kind, path: src.path, name: src.name } };
    const work = state.work;
    if (work && work.src === src && !work.streaming && Number.isInteger(work.length) && work.length >= C.MIN_LENGTH) {
      r.wav = work.wav;
      r.length = work.length;
    }
    const part = seen.source === src ? seen.part : src.part;
    if (part) r.part = [Math.round(part.start), Math.round(part.end)];
    const fades = Road.segment.fades();
    r.fades = [fades.in, fades.out];
    r.format = $('sel-format').value;
    r.normalize = $('chk-normalize').checked;
    return r;
  }

  // The page's address with `text` as its record, or without one.
  function addressWith(text) {
    const pairs = window.location.search.replace(/^\?/, '').split('&').filter(function (p) {
      return p && p.split('=')[0] !== NAME;
    });
    if (text) pairs.push(NAME + '=' + encodeURIComponent(text));
    return window.location.pathname + (pairs.length ? '?' + pairs.join('&') : '') + window.location.hash;
  }

  function write() {
    timer = 0;
    lastWrite = Date.now();
    try {
      const r = record();
      let text = r ? JSON.stringify(r) : '';
      if (text.length > MAX_RECORD) text = '';
      if (text === written) return;
      window.history.replaceState(window.history.state, '', addressWith(text));
      written = text;
    } catch (e) {
      ui.trace('record not kept: ' + e);
    }
  }

  // Something the record holds may have changed: the record is written
  // soon, at most every WRITE_MS.
  function changed() {
    const state = Road.state;
    if (ui.current() === 'segment' && state.source && state.work) {
      seen = { source: state.source, part: Road.segment.part() };
    }
    if (!timer) timer = setTimeout(write, Math.max(0, lastWrite + WRITE_MS - Date.now()));
  }

  ui.onScreen(changed);
  ['sel-fade-in', 'sel-fade-out', 'sel-format', 'chk-normalize'].forEach(function (id) {
    $(id).addEventListener('change', changed);
  });

  // ---- going on ----

  // Whether the working WAV still holds the whole song, as the program
  // reads it now.
  function wavWhole(wav, length) {
    if (typeof ext.DTE_GetStreamInfo !== 'function') return false;
    try {
      const info = JSON.parse(String(ext.DTE_GetStreamInfo(wav)));
      return isObject(info) && typeof info.decoded === 'number' && info.decoded >= length - WHOLE_SLACK;
    } catch (e) {
      return false;
    }
  }

  // The song's record as song.js makes it once the song is read, for the
  // working files that are still there.  The waveform pictures are loaded
  // for a program that gives no peaks; the part screen draws from the
  // peaks without waiting for them.
  function workOf(source, wav, length) {
    const zoom = Road.rules.zoomFactor(length);
    const work = { wav: wav, base: wav.slice(0, wav.length - C.WORKING_WAV_EXTENSION.length), src: source,
      length: length, zoom: zoom, streaming: false, decoded: length, percent: 100, reading: '',
      overview: String(ext.DTE_GetWaveformImage(wav, 1) || ''), closeup: String(ext.DTE_GetWaveformImage(wav, zoom) || '') };
    [['ov-img', work.overview], ['fine-img', work.closeup]].forEach(function (p) {
      const img = $(p[0]);
      if (!p[1]) return;
      delete img.dataset.song;
      img.onload = function () { img.dataset.song = wav; };
      img.src = V.fileUrl(p[1]);
    });
    return work;
  }

  function choose(id, value) {
    const el = $(id);
    if (el.value === value) return;
    el.value = value;
    el.dispatchEvent(new Event('change'));
  }

  // What the page had before it was started again, from its address:
  // {source, work, say}, the fades, the format and the loudness choice put
  // back on the part screen's controls; or null.  `source.part` is the
  // part its part screen starts with; `work` is null when the song has to
  // be read again.
  function found() {
    const text = recordText();
    if (!text) return null;
    const r = parse(text, V.tempFolder());
    if (!r) {
      ui.trace('record dropped');
      return null;
    }
    choose('sel-fade-in', String(r.fades.in));
    choose('sel-fade-out', String(r.fades.out));
    choose('sel-format', r.format);
    const normalize = $('chk-normalize');
    if (normalize.checked !== r.normalize) {
      normalize.checked = r.normalize;
      normalize.dispatchEvent(new Event('change'));
    }
    const source = r.source;
    if (r.part) source.part = r.part;
    const work = r.wav && wavWhole(r.wav, r.length) ? workOf(source, r.wav, r.length) : null;
    ui.trace('record found ' + (work ? 'with its working WAV ' : 'to read again ') + source.path);
    return { source: source, work: work,
      say: ['info', _f('Your work on \u201c{0}\u201d is kept.', source.name),
        _(' Choose \u201cContinue with this song\u201d to go back to its part, with the fades and the format you chose.')] };
  }

  return { found: found, changed: changed, parse: parse };
})();

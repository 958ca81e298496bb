/* A random walk over the start page as shipped: injected before the page's
   own scripts, this stands in for the program's window.external and for
   the page's clock, then does what a person does, one random step after
   another, and checks after every step that the road is not stuck.

   `PAGE_WALK` is set by the test before this script:
     {seed, steps}              a walk of `steps` random steps; the session
                                (songs, drives, what the command line gives)
                                comes from the seed
     {seed, replay: [step…]}    the same session, those steps (a step the
                                page does not offer at that moment is passed
                                over, so any part of a walk replays)
     picture                    a waveform picture on disk, for every zoom
   The report is one message to the "pageTest" handler:
     "walk\n" + JSON {ok, steps: [performed…], failure: {kind, detail, at,
                      screen}, pageTime, launches, trace: [last lines]}

   Time.  The page's setTimeout, Date.now and performance.now run on a clock
   of this script's own: waiting is running the timers due in order, each
   followed by the page's promise callbacks, so a step takes no real time
   and a walk with a fixed seed runs the same every time.  Only the
   waveform pictures load in real time; the clock waits for them.

   The stand-in program is the program as it works: each DTE_ call that
   starts a job makes a launch whose fate (how long it runs, how it ends,
   how it takes a break, whether it ends at all) comes from the session or
   from the step that pressed it; a status property reads the newest
   launch of its kind; a break ends every launch running when it comes, as
   fast as its fate says.  Each launch belongs to the run whose working
   file it names (song-<id>), or to the run shown when it was made. */
(function () {
  'use strict';

  const cfg = window.PAGE_WALK;
  const post = function (text) { window.webkit.messageHandlers.pageTest.postMessage(text); };
  // With `debug`, the trace also tells every step and every change of a message.
  window.WALK_DEBUG = !!cfg.debug;

  const cases = typeof WalkCases === 'undefined' ? [] : WalkCases;
  // A case of the table replays its seed and steps.
  const kase = cfg.kase === undefined ? null : cases[cfg.kase] || 'none';
  if (kase === 'none' || kase && !kase.steps) {
    // No such case, or one kept only to know its fault by.
    const verdict = kase === 'none' ? 'none' : 'match-only ' + kase.name;
    window.addEventListener('load', function () { post('walk\n' + verdict + '\n{}\n--\n' + cases.length + ' cases'); });
    return;
  }
  if (kase) {
    cfg.seed = kase.seed;
    cfg.replay = kase.steps;
  }
  // A fault of the table that is known and not mended yet: a random walk
  // that meets it again says so and goes on with its next session.
  function knownFault(f) {
    for (const c of cases) {
      if (c.known && c.match && c.match.kind === f.kind && (!c.match.detail || c.match.detail.test(f.detail))) return c;
    }
    return null;
  }

  // ---- a seeded random source ----

  function prng(seed) {
    let a = seed >>> 0;
    return function () {
      a = (a + 0x6D2B79F5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }
  function pick(r, list) { return list[Math.floor(r() * list.length)]; }
  function between(r, lo, hi) { return lo + Math.floor(r() * (hi - lo + 1)); }

  // The page's own randomness (its working files' ids) from the seed too.
  const pageRandom = prng(cfg.seed ^ 0x5bd1e995);
  window.crypto.getRandomValues = function (a) {
    for (let i = 0; i < a.length; i++) a[i] = Math.floor(pageRandom() * 256);
    return a;
  };
  Math.random = pageRandom;

  // ---- the clock ----

  const realSetTimeout = window.setTimeout.bind(window);
  const EPOCH = 1800000000000;
  const clock = { now: EPOCH, seq: 0, timers: [] };
  window.setTimeout = function (fn, ms) {
    const args = Array.prototype.slice.call(arguments, 2);
    const id = ++clock.seq;
    clock.timers.push({ id: id, at: clock.now + Math.max(0, Number(ms) || 0), fn: fn, args: args });
    return id;
  };
  window.clearTimeout = function (id) {
    clock.timers = clock.timers.filter(function (t) { return t.id !== id; });
  };
  window.setInterval = function (fn, ms) {
    const id = ++clock.seq;
    const every = Math.max(1, Number(ms) || 0);
    const tick = { id: id, at: clock.now + every, fn: null, args: [] };
    tick.fn = function () { tick.at = clock.now + every; clock.timers.push(tick); fn(); };
    clock.timers.push(tick);
    return id;
  };
  window.clearInterval = window.clearTimeout;
  Date.now = function () { return clock.now; };
  performance.now = function () { return clock.now - EPOCH; };

  function nextTimer(until) {
    let best = null;
    for (const t of clock.timers) {
      if (t.at <= until && (!best || t.at < best.at || t.at === best.at && t.id < best.id)) best = t;
    }
    return best;
  }

  // The waveform pictures load in real time: the clock stands still until
  // every picture asked for has loaded (or failed).
  const loading = new Set();
  const srcProp = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    configurable: true,
    get: function () { return srcProp.get.call(this); },
    set: function (v) {
      const img = this;
      loading.add(img);
      const done = function () {
        loading.delete(img);
        img.removeEventListener('load', done);
        img.removeEventListener('error', done);
      };
      img.addEventListener('load', done);
      img.addEventListener('error', done);
      srcProp.set.call(this, v);
    }
  });

  function realTurn() {
    return new Promise(function (resolve) {
      const ch = new MessageChannel();
      ch.port1.onmessage = function () { resolve(); };
      ch.port2.postMessage(0);
    });
  }
  // The page's promise callbacks after a timer: a run of microtask turns
  // takes the chains the page's awaits make (a real turn of the event loop
  // would too, a hundred times slower); every so often a real turn, for
  // what the engine does between tasks.
  let turns = 0;
  async function settleReal() {
    for (let i = 0; i < 48; i++) await null;
    if (++turns % 64 === 0 || loading.size) await realTurn();
    for (let n = 0; loading.size; n++) {
      if (n > 10000) throw new Error('a waveform picture never loaded');
      await new Promise(function (resolve) { realSetTimeout(resolve, 1); });
      await realTurn();
    }
  }

  // ---- what goes wrong ----

  // What tells one fault from another when a walk is shrunk: its kind and
  // its detail without times, ids and numbers.
  function signature(f) {
    return f.kind + ' ' + String(f.detail).replace(/song-[A-Za-z0-9-]+/g, 'song').replace(/\d+/g, '#').slice(0, 48);
  }
  class Fault extends Error {
    constructor(kind, detail) { super(kind + ': ' + detail); this.kind = kind; this.detail = detail; }
  }
  const pageErrors = [];
  window.addEventListener('error', function (ev) { pageErrors.push(String(ev.message || ev.error)); });
  window.addEventListener('unhandledrejection', function (ev) { pageErrors.push('unhandled rejection: ' + ev.reason); });
  // The page's listeners run inside a catch of this script's, so that what
  // one throws is told with its message (the engine tells a page script's
  // error to this script as "Script error." only).
  const wrapped = new WeakMap();
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  EventTarget.prototype.addEventListener = function (type, fn, options) {
    if (typeof fn !== 'function') return addListener.call(this, type, fn, options);
    let w = wrapped.get(fn);
    if (!w) {
      w = function (ev) {
        try {
          return fn.call(this, ev);
        } catch (e) {
          pageErrors.push(type + ' listener: ' + (e && e.message ? e.message : e) + (e && e.stack ? ' at ' + String(e.stack).split('\n')[0] : ''));
          throw e;
        }
      };
      wrapped.set(fn, w);
    }
    return addListener.call(this, type, w, options);
  };
  EventTarget.prototype.removeEventListener = function (type, fn, options) {
    return removeListener.call(this, type, wrapped.get(fn) || fn, options);
  };
  const alerts = [];
  window.alert = window.confirm = window.prompt = function (text) { alerts.push(String(text)); return ''; };
  const trace = [];
  const consoleLog = console.log.bind(console);
  console.log = function () {
    const line = Array.prototype.join.call(arguments, ' ');
    trace.push(Math.round(clock.now - EPOCH) + ' ' + line);
    if (trace.length > 60) trace.shift();
    consoleLog.apply(null, arguments);
  };

  function road() { return typeof Road === 'undefined' ? null : Road; }
  function C() { return road().C; }
  const $ = function (id) { return document.getElementById(id); };
  function screen() { return road().ui.current(); }

  // ---- the session: songs, drives, the command line ----

  // A job's fate: when it ends by itself (ms after its launch; never when
  // `never`), how (`end`), how long it takes to stop once broken (`brk`,
  // null: it does not stop), and whether it starts at all.
  function fate(r) {
    const b = r();
    return {
      start: r() > 0.04,
      ms: pick(r, [0, 20, 60, 150, 400, 900, 2000, 4000]),
      never: r() < 0.07,
      end: r() < 0.14 ? 'fail' : 'ok',
      brk: b < 0.8 ? between(r, 0, 60) : b < 0.94 ? between(r, 300, 3000) : null
    };
  }

  function session(seed) {
    const r = prng(seed);
    const names = ['Song.mp3', 'Long Mix.ogg', 'Z\u00f6e & the Quartet.m4a', 'Blip.wav', 'Hour.flac'];
    const songs = names.map(function (name, i) {
      // Lengths: a short song read whole, a long one read behind the part
      // screen, one shorter than a ringtone, an hour.
      const len = [24000, 4000, 90000, 60, 360000][i] + between(r, 0, 300);
      const ts = [fate(r), fate(r), fate(r)];
      const wf = [fate(r), fate(r), fate(r)];
      return { path: '/music/Band ' + i + '/' + name, name: name, len: len,
        reported: len + between(r, -40, 40), lenAt: pick(r, [0, 20, 100, 400]), ts: ts, wf: wf, reads: 0, draws: 0 };
    });
    return {
      songs: songs,
      cl: r() < 0.3 ? between(r, 0, songs.length - 1) : -1,
      drives: r() < 0.85 ? 'Drive A:::Drive B' : 'NO_DRIVES',
      tracks: r() < 0.85 ? '15000:::22500:::DATA' : 'NO_DISC',
      nv: r() < 0.5 ? '1' : '0'
    };
  }
  const S = session(cfg.seed);
  // The CD copy reads as a song whose fates the copy's step gives.
  const songsByPath = {};
  S.songs.forEach(function (s) { songsByPath[s.path] = s; });

  // ---- the program ----

  const launches = [];
  const active = [];
  const newest = {};
  let breaks = 0;
  let stepFates = {};   // the fates the current step gives its launches
  let selectAnswer = '';
  const settings = { nv: S.nv, phone: '', network: '' };
  const runOfSong = {};  // song-<id> to the run it was first seen with

  // The run a path names ("song-<id>"), or ''.
  function pathRun(path) {
    const m = /(?:^|\/)song-([A-Za-z0-9-]+)/.exec(String(path || ''));
    return m ? 'song-' + m[1] : '';
  }
  // The run the page shows: its own record of it when it keeps one, else
  // the working files it shows, or on the busy screen the run of the
  // newest launch.
  function pageRun() {
    const st = road().state;
    if (st && st.run !== undefined && st.run !== null) return typeof st.run === 'object' ? String(st.run.id) : String(st.run);
    return '';
  }
  // (A busy screen works on the run of its newest launch: while a CD track
  // is copied, the work kept is still the last song's, offered to go back
  // to.)
  function workRun() {
    const st = road().state;
    return st.work && st.work.base ? pathRun(st.work.base) : '';
  }
  function shownRun() {
    const own = pageRun();
    if (own) return own;
    const newest = launches.length ? launches[launches.length - 1] : null;
    if (screen() === 'busy' && newest && (newest.kind === 'rip' || !workRun())) return newest.run;
    return workRun() || null;
  }
  function launchRun(path) {
    const own = pageRun();
    const named = pathRun(path);
    if (named && !runOfSong[named]) runOfSong[named] = own || named;
    if (named) return runOfSong[named];
    return own || workRun() || shownRun() || '';
  }

  function endAt(L) {
    let e = L.fate.never ? Infinity : L.at + L.fate.ms;
    if (L.brokenAt !== null && L.fate.brk !== null) e = Math.min(e, L.brokenAt + L.fate.brk);
    if (L.stoppedAt !== null) e = Math.min(e, L.stoppedAt);
    return e;
  }
  function over(L) { return clock.now >= endAt(L); }
  // How it ended: 'ok', 'fail' or 'broken'.
  function ending(L) {
    const own = L.fate.never ? Infinity : L.at + L.fate.ms;
    if (own <= endAt(L)) return L.fate.end;
    return 'broken';
  }
  function elapsed(L) { return Math.min(clock.now, endAt(L)) - L.at; }
  function share(L) {
    if (over(L) && ending(L) === 'ok') return 1;
    const span = L.fate.never ? 4000 : Math.max(1, L.fate.ms);
    return Math.min(0.99, elapsed(L) / span * (L.fate.never ? 0.5 : 1));
  }

  function launch(kind, path, f, args) {
    const L = { n: launches.length, kind: kind, run: launchRun(path), at: clock.now, fate: f, args: args,
      brokenAt: null, stoppedAt: null, orphanSince: null };
    launches.push(L);
    active.push(L);
    newest[kind] = L;
    return L;
  }
  function stepFate(kind) {
    const list = stepFates[kind];
    if (!list || !list.length) return { start: true, ms: 60, never: false, end: 'ok', brk: 0 };
    const f = list[0];
    if (list.length > 1) list.shift();
    return f;
  }

  function jobStatus(kind) {
    const J = C().JOB;
    const L = newest[kind];
    if (!L || !over(L)) return J.RUNNING;
    return ending(L) === 'ok' ? J.OK : J.FAILED;
  }
  function failureInfo(kind) {
    const L = newest[kind];
    if (!L || !over(L) || ending(L) !== 'fail' || !L.fate.cause) return '';
    return L.fate.cause + C().LIST_SEPARATOR + '/music';
  }
  function tsOf(wav) {
    for (let i = launches.length - 1; i >= 0; i--) {
      const L = launches[i];
      if (L.kind === 'ts' && (!wav || L.args[2] === wav)) return L;
    }
    return null;
  }
  function streamInfo(wav) {
    const L = tsOf(wav);
    if (!L) return JSON.stringify({ length: 0, decoded: 0 });
    const song = L.song;
    const known = elapsed(L) >= song.lenAt || over(L);
    const info = { length: known ? song.reported : 0, decoded: Math.floor(share(L) * song.reported) };
    if (L.stretch && clock.now - L.stretch.at >= 100) info.stretch = [L.stretch.from, L.stretch.to];
    return JSON.stringify(info);
  }

  function silence(wav, startCs, endCs, columns) {
    return btoa('\0'.repeat(Math.max(0, Math.min(8192, Number(columns) || 0)) * 4));
  }

  // A page dialog holds the page's script until it closes.
  let dialogMs = 0;
  function dialog(answer) { clock.now += dialogMs; return answer; }

  const program = {
    DTE_GetVersion: function () { return '300'; },
    DTE_IsDTE: function () { return true; },
    DTE_clFileName: function () { return S.cl >= 0 ? S.songs[S.cl].path : ''; },
    DTE_SelectMediaFile: function () { return selectAnswer; },
    DTE_TranscodeMedia: function (src, mp3, wav) {
      const song = songsByPath[src] || S.songs[0];
      const f = song.ts[song.reads++ % song.ts.length];
      if (!f.start) return false;
      const L = launch('ts', wav, f, [src, mp3, wav]);
      L.song = song;
      return true;
    },
    DTE_tsStatus: function () { return jobStatus('ts'); },
    DTE_GetStreamInfo: streamInfo,
    DTE_DecodeStretch: function (src, wav, from, to) {
      const ts = tsOf(wav);
      if (ts) ts.stretch = { at: clock.now, from: from, to: to };
      return true;
    },
    DTE_BuildWaveforms: function (wav) {
      const ts = tsOf(wav);
      const song = ts ? ts.song : S.songs[0];
      const f = song.wf[song.draws++ % song.wf.length];
      if (!f.start) return false;
      const L = launch('wf', wav, f, [wav]);
      L.song = song;
      return true;
    },
    DTE_wfStatus: function () { return jobStatus('wf'); },
    DTE_songLength: function () {
      const ts = newest.ts, wf = newest.wf;
      if (wf && (!ts || wf.at >= ts.at)) return over(wf) && ending(wf) === 'ok' ? wf.song.len : 0;
      if (ts) return over(ts) && ending(ts) === 'ok' ? 100 : Math.floor(share(ts) * 100);
      return 0;
    },
    DTE_GetWaveformImage: function () { return cfg.picture; },
    DTE_GetPeaks: silence,
    DTE_GetFailureInfo: failureInfo,
    DTE_MakeRingtone: function (from, out) {
      const f = stepFate('rt');
      if (!f.start) return false;
      launch('rt', '', f, Array.prototype.slice.call(arguments));
      return true;
    },
    DTE_rtStatus: function () { return jobStatus('rt'); },
    DTE_NormalizeAudio: function (path) {
      const f = stepFate('nor');
      if (!f.start) return false;
      const rt = launches.filter(function (L) { return L.kind === 'rt' && L.args[1] === path; }).pop();
      const L = launch('nor', '', f, [path]);
      if (rt) L.run = rt.run;
      return true;
    },
    DTE_norStatus: function () {
      const N = C().NORMALIZE;
      const L = newest.nor;
      if (!L) return 0;
      if (!over(L)) return share(L) < 0.33 ? N.FIRST_PASS : share(L) < 0.66 ? N.SECOND_PASS : N.THIRD_PASS;
      if (ending(L) === 'ok') return N.DONE;
      return share(L) < 0.33 ? N.FIRST_FAILED : share(L) < 0.66 ? N.SECOND_FAILED : N.THIRD_FAILED;
    },
    DTE_UploadRingtone: function (path) {
      const f = stepFate('up');
      if (!f.start) return false;
      const rt = launches.filter(function (L) { return L.kind === 'rt' && L.args[1] === path; }).pop();
      const L = launch('up', '', f, [path]);
      if (rt) L.run = rt.run;
      return true;
    },
    DTE_upStatus: function () {
      const U = C().UPLOAD;
      const L = newest.up;
      if (!L) return 0;
      if (!over(L)) return Math.floor(share(L) * 100);
      return ending(L) === 'ok' ? U.DONE : U.FAILED;
    },
    DTE_upMessage: function () {
      const L = newest.up;
      if (!L || !over(L) || ending(L) === 'ok') return '';
      return ending(L) === 'broken' ? 'Cancelled.' : 'The server answered 503 Service Unavailable.';
    },
    DTE_GetDrivesInfo: function () { return C().CD_ERRORS[S.drives] || S.drives; },
    DTE_GetTracksInfo: function () { return C().CD_ERRORS[S.tracks] || S.tracks.replace('DATA', C().DATA_TRACK); },
    DTE_GrabAudioDataFromCD: function (drive, track, wav) {
      const f = stepFate('rip');
      if (!f.start) return false;
      const L = launch('rip', '', f, [drive, track, wav]);
      // The copy's run is the page's, once it keeps one; else a run of its own.
      L.run = pageRun() || 'cd#' + L.n;
      // The copy is then read as a song with the step's fates.
      const cd = stepFates.cdsong;
      songsByPath[wav] = cd ? Object.assign({ path: wav, name: 'CD track', reads: 0, draws: 0 }, cd) : S.songs[0];
      return true;
    },
    DTE_ripStatus: function () {
      const R = C().RIP;
      const L = newest.rip;
      if (!L) return 0;
      if (!over(L)) return Math.floor(share(L) * 100);
      const e = ending(L);
      return e === 'ok' ? R.DONE : e === 'broken' ? R.BROKEN : R.READ_ERROR;
    },
    DTE_BreakAsyncOperation: function () {
      breaks++;
      for (const L of active) if (L.brokenAt === null && !over(L)) L.brokenAt = clock.now;
      return true;
    },
    DTE_StartSharing: function (path) {
      const f = stepFate('share');
      if (!f.start) return JSON.stringify({ ok: false, error: 'No network to share on.' });
      const L = launch('share', '', f, [path]);
      const rt = launches.filter(function (x) { return x.kind === 'rt' && x.args[1] === path; }).pop();
      if (rt) L.run = rt.run;
      return JSON.stringify({ ok: true, left: 600, links: [{ label: 'Wi-Fi', url: 'http://192.168.1.2:8080/r/abc', qr: ['1010', '0101', '1010', '0101'] }] });
    },
    DTE_shareStatus: function () {
      const L = newest.share;
      const on = L && !over(L);
      return JSON.stringify({ sharing: !!on, left: 500, ended: on ? '' : 'time', downloads: [] });
    },
    DTE_StopSharing: function () { for (const L of active) if (L.kind === 'share' && L.stoppedAt === null) L.stoppedAt = clock.now; },
    DTE_GetTENVCheck: function () { return settings.nv; },
    DTE_SetTENVCheck: function (v) { settings.nv = String(v); },
    DTE_GetTEPhone: function () { return settings.phone; },
    DTE_SetTEPhone: function (v) { settings.phone = String(v); },
    DTE_GetTENetwork: function () { return settings.network; },
    DTE_SetTENetwork: function (v) { settings.network = String(v); },
    DTE_ShowModalDialog: function () { return dialog(''); },
    DTE_ShowCompatibility: function () { return dialog(dialogMs % 2 ? 'Nokia 3310' : ''); },
    DTE_ShowInFolder: function () { return true; },
    DTE_MessageBox: function () { alerts.push('message box'); return 1; }
  };

  const calls = [];
  const fake = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== 'string' || name.indexOf('DTE_') !== 0) return undefined;
      const f = program[name];
      // DTE_ names with a lower-case letter after the prefix are values.
      if (/^DTE_[a-z]/.test(name)) return f ? f() : '';
      return function () {
        if (name !== 'DTE_GetPeaks' && name !== 'DTE_GetStreamInfo') {
          calls.push(Math.round(clock.now - EPOCH) + ' ' + name + ' ' + Array.prototype.slice.call(arguments).join(' | '));
          if (calls.length > 40) calls.shift();
        }
        return f ? f.apply(null, arguments) : '';
      };
    }
  });
  Object.defineProperty(window, 'external', { value: fake, configurable: true, writable: true });

  // ---- what the page shows ----

  function shown(el) { return !!el && !el.closest('.hidden') && el.getClientRects().length > 0; }
  function usable(el) { return shown(el) && !el.disabled; }

  // When each message box last changed, on the page's clock.
  const changedAt = {};
  let messageWatch = null;
  function noteChanges(records) {
    for (const r of records) {
      const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      const box = el && el.closest('[role=alert]');
      if (box) changedAt[box.id] = clock.now;
      if (box && window.WALK_DEBUG) trace.push(Math.round(clock.now - EPOCH) + ' changed ' + box.id + ' ' + r.type + ' "' + box.textContent.slice(0, 30) + '"');
    }
  }
  function watchMessages() {
    const boxes = document.querySelectorAll('[role=alert]');
    const obs = new MutationObserver(noteChanges);
    messageWatch = obs;
    for (const b of boxes) {
      changedAt[b.id] = clock.now;
      obs.observe(b, { childList: true, characterData: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    }
  }

  // ---- the checks ----

  const KEEP_MS = 1500;       // a message goes at the person's next action after this
  const REST_MS = 5000;       // the page rests within this after a step
  const CANCEL_MS = 1000;     // Cancel ends within this

  // Running launches for a run that is not shown: each may be so for a
  // moment (the page learns of it at its next poll), not for long.
  function checkJobs() {
    const run = shownRun();
    for (let i = active.length - 1; i >= 0; i--) {
      const L = active[i];
      if (over(L)) { active.splice(i, 1); continue; }
      if (L.brokenAt !== null || L.stoppedAt !== null || L.run === run) { L.orphanSince = null; continue; }
      if (L.orphanSince === null) L.orphanSince = clock.now;
      else if (clock.now - L.orphanSince > REST_MS) {
        throw new Fault('job-of-hidden-run', L.kind + ' of ' + L.run + ' (launched at ' + Math.round(L.at - EPOCH) +
          ') runs while the page shows ' + run + ' on ' + screen());
      }
    }
  }

  function checkErrors() {
    if (pageErrors.length) throw new Fault('page-error', pageErrors[0]);
    if (alerts.length) throw new Fault('alert', alerts[0]);
  }

  function jobRunning() {
    return active.some(function (L) { return !over(L) && L.kind !== 'share' && L.brokenAt === null && L.stoppedAt === null; });
  }
  // At rest: on a screen where the person can go on.  A busy screen rests
  // only while its job runs (however long, or for ever) and Cancel can
  // stop it.
  function atRest() {
    if (screen() !== 'busy') return true;
    return usable($('btn-busy-cancel')) && jobRunning();
  }

  // The screen the page rests on names the run it works on.
  function checkScreen() {
    const st = road().state;
    const s = screen();
    if (s === 'segment') {
      if (!st.work) throw new Fault('part-without-run', 'the part screen shows ' + $('seg-song').textContent + ' with no run behind it');
      if (!st.source) throw new Fault('part-without-song', 'the part screen shows no song');
      if (st.work.src && st.work.src !== st.source) throw new Fault('part-of-other-song', 'the part screen\'s run reads ' + st.work.src.name + ', the song is ' + st.source.name);
      if ($('seg-song').textContent.indexOf(st.source.name) !== 0) throw new Fault('part-names-other-song', $('seg-song').textContent + ' for ' + st.source.name);
    } else if (s === 'done') {
      if (!st.ringtone) throw new Fault('done-without-ringtone', 'the done screen shows no ringtone');
      if ($('done-path').textContent !== st.ringtone.path) throw new Fault('done-names-other-ringtone', $('done-path').textContent + ' for ' + st.ringtone.path);
      const rt = launches.filter(function (L) { return L.kind === 'rt' && L.args[1] === st.ringtone.path; }).pop();
      const run = shownRun();
      if (rt && run && rt.run !== run) throw new Fault('done-of-other-run', 'the ringtone was made for ' + rt.run + ', the page shows ' + run);
    } else if (s === 'busy') {
      if (!$('busy-what').textContent) throw new Fault('busy-names-nothing', $('busy-title').textContent);
    }
  }

  // At the person's action: a message older than KEEP_MS has gone (or was
  // said again by the action).
  function checkMessages(actedAt) {
    // What the action itself said, before the observer would tell.
    noteChanges(messageWatch.takeRecords());
    for (const box of document.querySelectorAll('[role=alert]')) {
      if (!box.textContent || !shown(box)) continue;
      if ((changedAt[box.id] || 0) < actedAt - KEEP_MS) {
        throw new Fault('stale-message', box.id + ' still says "' + box.textContent.slice(0, 80) + '" from ' +
          Math.round(changedAt[box.id] - EPOCH) + ' [focus ' + document.hasFocus() + ' ' + (document.activeElement || {}).id + ']');
      }
    }
  }

  // Runs the page's clock on by `ms`, or until `stop()` holds; checks the
  // jobs on the way.  Answers whether `stop` came.
  async function runFor(ms, stop) {
    const end = clock.now + ms;
    for (;;) {
      await settleReal();
      checkErrors();
      checkJobs();
      if (stop && stop()) return true;
      const t = nextTimer(end);
      if (!t) {
        clock.now = end;
        await settleReal();
        checkErrors();
        checkJobs();
        return stop ? !!stop() : false;
      }
      clock.now = Math.max(clock.now, t.at);
      clock.timers.splice(clock.timers.indexOf(t), 1);
      try {
        if (typeof t.fn === 'function') t.fn.apply(window, t.args);
      } catch (e) {
        pageErrors.push(String(e));
      }
    }
  }

  async function rest() {
    if (!(await runFor(REST_MS, atRest))) {
      throw new Fault('stuck', 'still on ' + screen() + ' "' + $('busy-title').textContent + '" (' +
        $('btn-busy-cancel').textContent + (usable($('btn-busy-cancel')) ? '' : ', disabled') + ') after ' + REST_MS + ' ms');
    }
    checkScreen();
  }

  // ---- the person ----

  function fates(r, kinds) {
    const out = {};
    kinds.forEach(function (k) {
      const f = fate(r);
      if (k === 'rt' || k === 'ts' || k === 'wf') f.cause = r() < 0.3 ? pick(r, ['no-room', 'cannot-write', 'song-missing', '']) : '';
      out[k] = [f];
      // A cut whose name is taken goes on to the next name.
      if (k === 'rt' && !f.start) out[k].push(Object.assign({}, fate(r), { start: true }));
    });
    return out;
  }
  function times(r) {
    return pick(r, ['0:05.00', '1:10.00', '0:30', '12', '3:59.99', '59:00.00', 'abc', '', '0:00.50', '45', '1:00:00.00']);
  }

  // The steps a person can take on the screen in front of them, each a
  // plain object (kept and replayed as it is).
  function offers(r) {
    const s = screen();
    const out = [];
    const click = function (id, weight, more) { if (usable($(id))) out.push([weight, Object.assign({ a: 'click', id: id }, more || {})]); };
    const key = function (id, k, weight, mods) { out.push([weight, Object.assign({ a: 'key', id: id, key: k }, mods || {})]); };
    // Anywhere: the footer's dialogs, Esc, waiting.
    ['lnk-usage', 'lnk-compat', 'lnk-contact', 'lnk-tip', 'lnk-about'].forEach(function (id) {
      click(id, 0.4, { dialog: pick(r, [0, 50, 800, 3000]) });
    });
    key(null, 'Escape', 1);
    out.push([1.5, { a: 'rest' }]);
    if (s === 'choose') {
      click('btn-file', 6, { song: r() < 0.15 ? -1 : between(r, 0, S.songs.length - 1) });
      click('btn-cd', 1.5);
      click('btn-last', 2);
    } else if (s === 'cd') {
      click('btn-cd-refresh', 1);
      click('btn-cd-back', 1.5);
      click('btn-cd-copy', 4, { fates: Object.assign(fates(r, ['rip']),
        { cdsong: { len: 15000, reported: 15000, lenAt: 0, ts: [fate(r)], wf: [fate(r)] } }) });
      key('sel-track', 'Enter', 1);
      const radios = document.querySelectorAll('#sel-track input:not([disabled])');
      if (radios.length) click(pick(r, Array.prototype.map.call(radios, function (x) { return x.id; })), 1);
    } else if (s === 'busy') {
      click('btn-busy-cancel', 4);
      key(null, 'Escape', 2);
    } else if (s === 'segment') {
      click('btn-seg-back', 2.5);
      click('btn-make', 5, { fates: fates(r, ['rt', 'nor']) });
      click('btn-stream-cancel', 2);
      ['ov-start', 'ov-end'].forEach(function (id) {
        key(id, pick(r, ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp']), 1.2,
          { shift: r() < 0.3, ctrl: r() < 0.2 });
      });
      key('ov-start', 'z', 0.4, { ctrl: true, shift: r() < 0.3 });
      ['in-start', 'in-end', 'in-len', 'in-goto'].forEach(function (id) {
        out.push([0.8, { a: 'set', id: id, value: times(r) }]);
      });
      ['sel-fade-in', 'sel-fade-out', 'sel-format'].forEach(function (id) {
        out.push([0.7, { a: 'select', id: id, index: between(r, 0, $(id).options.length - 1) }]);
      });
      click('chk-normalize', 1);
      click(pick(r, ['btn-zoom-in', 'btn-zoom-out', 'btn-zoom-fit']), 0.6);
    } else if (s === 'done') {
      click('btn-send', 3, { fates: fates(r, ['up']) });
      key('in-phone', 'Enter', 0.7, { fates: fates(r, ['up']) });
      out.push([0.6, { a: 'set', id: 'in-phone', value: pick(r, ['Pixel 7', '', 'Nokia 3310']) }]);
      click('btn-share', 2, { fates: fates(r, ['share']) });
      click('btn-share-stop', 1.5);
      click('btn-done-segment', 2);
      click('btn-done-new', 2);
      click('btn-show-folder', 0.5);
    }
    return out;
  }

  function choose(r, list) {
    let total = 0;
    for (const o of list) total += o[0];
    let x = r() * total;
    for (const o of list) { x -= o[0]; if (x < 0) return o[1]; }
    return list[list.length - 1][1];
  }

  // How long the person waits after a step: at once, a moment, a while.
  function dwell(r) {
    const x = r();
    return x < 0.35 ? between(r, 0, 40) : x < 0.7 ? between(r, 40, 400) : x < 0.92 ? between(r, 400, 2500) : between(r, 2500, 6000);
  }

  // Whether the step can be taken now; the element it acts on.
  function target(step) {
    if (step.a === 'rest') return document.body;
    if (step.id === null || step.id === undefined) return document.activeElement || document.body;
    const el = $(step.id);
    if (!el) return null;
    if (step.a === 'click' || step.a === 'select' || step.a === 'set') return usable(el) ? el : null;
    return shown(el) ? el : null;
  }

  // Takes the step; answers false when the page did not offer it.
  async function take(step) {
    const el = target(step);
    if (!el) return false;
    if (step.a === 'rest') { await rest(); return true; }
    stepFates = JSON.parse(JSON.stringify(step.fates || {}));
    dialogMs = step.dialog || 0;
    if (step.song !== undefined) selectAnswer = step.song >= 0 ? S.songs[step.song].path : '';
    // What Cancel is expected to end.
    const cancelling = (step.id === 'btn-busy-cancel' || step.key === 'Escape' && screen() === 'busy') &&
      screen() === 'busy' && usable($('btn-busy-cancel')) && road().jobs.running();
    const work = road().state.work;
    const stopsReading = step.id === 'btn-stream-cancel' && work && work.streaming;
    const actedAt = clock.now;
    if (step.a === 'key') {
      if (el !== document.body && el !== document.activeElement) el.focus();
      const target = document.activeElement || document.body;
      target.dispatchEvent(new KeyboardEvent('keydown', { key: step.key, shiftKey: !!step.shift, ctrlKey: !!step.ctrl,
        bubbles: true, cancelable: true }));
    } else {
      if (window.WALK_DEBUG) trace.push(Math.round(clock.now - EPOCH) + ' step ' + JSON.stringify(step));
      // A press, a release and a click, as a mouse gives them (into a field
      // or onto a list too).
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, pointerId: 1 }));
      el.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, cancelable: true, button: 0, pointerId: 1 }));
      if (step.a === 'click') {
        el.click();
      } else {
        el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
      }
      if (step.a === 'select') {
        el.focus();
        el.selectedIndex = Math.min(step.index, el.options.length - 1);
        el.dispatchEvent(new Event('change', { bubbles: true }));
      } else if (step.a === 'set') {
        el.focus();
        el.value = step.value;
        el.dispatchEvent(new Event('input', { bubbles: true }));
        el.dispatchEvent(new Event('change', { bubbles: true }));
      }
    }
    checkErrors();
    checkMessages(actedAt);
    if (cancelling && !(await runFor(CANCEL_MS, function () { return screen() !== 'busy'; }))) {
      throw new Fault('slow-cancel', '"' + $('busy-title').textContent + '" still busy ' + CANCEL_MS + ' ms after Cancel (' +
        $('btn-busy-cancel').textContent + ')');
    }
    if (stopsReading && !(await runFor(CANCEL_MS, function () { return screen() !== 'segment'; }))) {
      throw new Fault('slow-cancel', 'the part screen still reads ' + (road().state.source || {}).name + ' ' + CANCEL_MS +
        ' ms after its Cancel');
    }
    return true;
  }

  // ---- the walk ----

  async function walk() {
    const done = [];
    const met = [];   // the known faults met on the way
    const report = { ok: true, steps: done };
    let current = null;
    try {
      // Focus and blur come only to a window that has the keyboard: the
      // walk waits for it, so that every load sees the same events.
      for (let n = 0; !document.hasFocus() && n < 300; n++) await new Promise(function (resolve) { realSetTimeout(resolve, 10); });
      if (!document.hasFocus()) throw new Error('the page never had the keyboard');
      watchMessages();
      await runFor(0);
      // A step, and the person's wait after it.  A random walk that meets a
      // known fault the page gets over (a slow Cancel) tells it and goes on
      // once the page has got over it.
      const stepAndWait = async function (step) {
        current = step;
        try {
          if (await take(step)) {
            done.push(step);
            await runFor(step.ms || 0);
          }
        } catch (e) {
          // (Not the fault a replay is after.)
          const known = e instanceof Fault ? knownFault(e) : null;
          if (!known || !known.goOn || known === kase || cfg.target && signature(e) === cfg.target) throw e;
          if (done[done.length - 1] !== step) done.push(step);
          met.push(known.name);
          await runFor(20000, function () { return screen() !== 'busy'; });
        }
      };
      if (cfg.replay) {
        for (const step of cfg.replay) await stepAndWait(step);
      } else {
        const r = prng(cfg.seed * 7919 + 17);
        for (let i = 0; i < cfg.steps; i++) {
          const step = choose(r, offers(r));
          step.ms = step.a === 'rest' ? 0 : dwell(r);
          await stepAndWait(step);
        }
      }
      current = { a: 'rest' };
      await rest();
    } catch (e) {
      report.ok = false;
      report.failure = e instanceof Fault
        ? { kind: e.kind, detail: e.detail }
        : { kind: 'walk-error', detail: String(e && e.stack || e) };
      report.failure.sig = signature(report.failure);
      report.failure.screen = road() ? screen() : '';
      report.failure.title = document.title;
      report.failure.at = Math.round(clock.now - EPOCH);
      if (current && done[done.length - 1] !== current) done.push(current);
    }
    // One line for the verdict, one for the failure, one per step, then
    // what helps to read a failure.
    let verdict = report.ok ? 'ok' : 'fail ' + report.failure.sig;
    const known = report.ok || cfg.replay ? null : knownFault(report.failure);
    if (known) verdict = 'known ' + known.name;
    // A case of a known fault: whether it still fails.
    if (kase && kase.known) verdict = (report.ok ? 'known-mended ' : 'known-still ') + kase.name;
    const lines = ['walk', verdict, JSON.stringify(report.failure || {})];
    done.forEach(function (step) { lines.push(JSON.stringify(step)); });
    lines.push('--');
    lines.push('page time ' + Math.round(clock.now - EPOCH) + ' ms, ' + launches.length + ' launches, ' + breaks + ' breaks');
    if (met.length) lines.push('known faults met and got over: ' + met.join(', '));
    lines.push('trace:');
    trace.slice(-25).forEach(function (t) { lines.push('  ' + t); });
    lines.push('calls:');
    calls.slice(-20).forEach(function (t) { lines.push('  ' + t); });
    post(lines.join('\n'));
  }

  window.addEventListener('load', function () { realSetTimeout(walk, 0); });
})();

/* Preparing the chosen song: it is converted into the working WAV and its
   waveform pictures are drawn, after which the road goes on to the part.

   The part screen does not wait for all that.  As soon as ffmpeg has told
   the song's length the road goes on to the part, and the song is read on
   behind it: the overview fills in as the working WAV grows, the close-up
   is drawn from a stretch around it that the program decodes first, and
   the waveform job then gives the exact length.  `work.ready` tells when
   all that is done: it resolves to null, or to where the road goes when
   the reading failed or was cancelled.  Making the ringtone waits for it. */
Road.song = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const jobs = Road.jobs;
  const $ = ui.$;
  const ext = V.ext();

  // Around the close-up, this much of the song is decoded ahead of the
  // reading, in hundredths: the default part's view and some room to move.
  const STRETCH_CS = 4500;
  // ... but only when the reading is far from the view: nearer than this,
  // in hundredths of the song, the reading gets there about as soon as
  // another decoder would, and that decoder would only slow it down.
  const STRETCH_AHEAD_CS = 12000;
  // A song reported shorter than this is read whole first: its length must
  // be exact before a part of it can be offered.
  const STREAM_FROM_CS = 2 * C.MAX_LENGTH;
  // The status the transcode's poll answers once the length is known.
  const STREAMING = 'streaming';
  // While the song is read behind the part screen, what it has come to is
  // looked at and drawn this often, in milliseconds: often enough to be
  // seen growing, seldom enough to leave the cores to the reading.
  const FOLLOW_MS = 100;
  const REDRAW_MS = 250;

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function back(kind, title, text) { return { to: 'choose', say: [kind, title, text] }; }
  // The song itself was refused (damaged, not a song, too short): it is
  // not offered again.
  function refuse(title, text) { return { to: 'choose', refused: true, say: ['error', title, text] }; }
  function cancelled() { return back('info', _('Cancelled.'), _('The song was not read. You can start again at any time.')); }

  // The picture the waveform job left for `wav` at `zoom`, named by the
  // program.
  function waveImage(wav, zoom) { return String(ext.DTE_GetWaveformImage(wav, zoom)); }

  // The song's exact length, as the waveform job measured it, and the
  // pictures it left at the zoom that length gives.
  function settle(src, work, length) {
    work.length = length;
    work.zoom = Road.rules.zoomFactor(length);
    ui.trace('song ' + length + ' ' + src.path);
    work.overview = waveImage(work.wav, 1);
    work.closeup = waveImage(work.wav, work.zoom);
  }

  // How far the program has read the song into `wav`: {length, decoded,
  // stretch}, in hundredths, or null from a program that cannot tell.
  function streamInfo(wav) {
    if (typeof ext.DTE_GetStreamInfo !== 'function') return null;
    try {
      return JSON.parse(String(ext.DTE_GetStreamInfo(wav)));
    } catch (e) {
      return null;
    }
  }

  // Why the transcode failed, as the road goes on.
  function readFailed(src) {
    // A full working folder, a song gone, ffmpeg missing: said as such,
    // not as a damaged song.
    const told = jobs.causeMessage(jobs.failure('ts'));
    if (told) return back('error', told[0], told[1]);
    return refuse(_f('Velmora could not read “{0}”.', src.name),
      _(' The file may be damaged, or it is not in a supported format ' +
        '(MP3, WMA, AAC, ALAC, M4A, MP4, OGG, Opus, FLAC, AIFF or WAV). Choose another song.'));
  }

  function waveformFailed(src) {
    const told = jobs.causeMessage(jobs.failure('wf'));
    if (told) return back('error', told[0], told[1]);
    // The song was read: the fault is Velmora's, not the song's.
    return back('error', _f('Velmora could not draw the waveform of “{0}”.', src.name),
      _(' The song itself was read without trouble: this is a fault in Velmora. ' +
        'Please report it; another song may still work.'));
  }

  function tooShort(src, length) {
    return refuse(_f('“{0}” is too short for a ringtone.', src.name),
      _f(' It lasts {0}; a ringtone lasts at least {1}. Choose another song.',
        V.formatLength(Math.max(0, length)), V.formatLength(C.MIN_LENGTH)));
  }

  // Convert the chosen song into the working WAV (nothing else: the
  // ringtone is cut from the song itself and the preview plays it), draw
  // its waveform, and go on to choosing the part.  `before` names the
  // stages already done (the CD copy); `run` is the run the song is read
  // for ({id}).  Answers where the road goes: the part with the working
  // files, back to choosing with the reason, or nothing once the person
  // has gone on to another song.
  //
  // The song's record (`work`) is written here alone, also while it is
  // read on behind the part screen; the road and the screens only read it.
  async function prepare(src, before, run) {
    // Each run has its own file names: a cancelled tool may still be writing
    // the files of an earlier run.  The WAV does not end in ".wav", which the
    // transcode job removes from the temp folder when it ends.
    const base = V.tempFolder() + 'song-' + run.id;
    const work = { wav: base + C.WORKING_WAV_EXTENSION, base: base, src: src, run: run.id };
    const current = function () { return Road.state.run === run.id; };
    const stages = before.concat([_('Reading the song'), _('Drawing the waveform')]);
    jobs.showBusy(_('Preparing your song'), src.name, stages, 1);
    jobs.setStage(before.length);

    // No MP3 path: the WAV alone.  While the conversion runs, the song
    // length reads as the share converted, in percent; the length ffmpeg
    // reported comes with the stream's information.
    let reported = 0, stopping = false;
    const r = await jobs.run({
      start: function () { return ext.DTE_TranscodeMedia(src.path, '', work.wav); },
      status: function () {
        // The length known, the part screen opens, whether the reading
        // still runs or has just ended (a head start may have finished it
        // while the page loaded): the waveform job runs behind it.
        const s = ext.DTE_tsStatus;
        if ((s !== C.JOB.RUNNING && s !== C.JOB.OK) || stopping) return s;
        // The length alone: the WAV is looked at once the part screen shows.
        const info = streamInfo('');
        if (info && info.length >= STREAM_FROM_CS) {
          reported = info.length;
          return STREAMING;
        }
        return s;
      },
      isFinal: function (s) { return s !== C.JOB.RUNNING; },
      percent: function () {
        const share = ext.DTE_songLength;
        return share >= 0 ? Math.min(99, share) : 0;
      },
      cancellable: true,
      onCancel: function () { stopping = true; },
      current: current
    });
    if (r.left) return null;
    if (!r.started) return back('error', _('Velmora could not start reading the song.'), _('Please try again.'));
    if (r.cancelled) return cancelled();
    if (r.status === STREAMING) {
      work.length = reported;
      work.zoom = Road.rules.zoomFactor(reported);
      work.streaming = true;
      work.decoded = 0;
      work.percent = 0;
      work.cancelled = false;
      work.reading = _('Reading the song');
      ui.trace('stream length ' + reported + ' ' + src.path);
      work.ready = readOn(src, work);
      return { to: 'part', work: work, stream: work.ready };
    }
    if (r.status !== C.JOB.OK) return readFailed(src);

    jobs.setStage(before.length + 1);
    const wf = jobs.tool(function () {
      return ext.DTE_BuildWaveforms(work.wav);
    }, 'DTE_wfStatus', true);
    wf.current = current;
    const w = await jobs.run(wf);
    if (w.left) return null;
    if (!w.started) return back('error', _('Velmora could not start drawing the waveform.'), _('Please try again.'));
    if (w.cancelled) return back('info', _('Cancelled.'), _('You can start again at any time.'));
    const length = ext.DTE_songLength;
    if (w.status !== C.JOB.OK) return waveformFailed(src);
    if (!(length >= C.MIN_LENGTH)) return tooShort(src, length);

    settle(src, work, length);
    try {
      await loadWaveforms(work);
    } catch (e) {
      if (!current()) return null;
      return back('error', _f('The waveform pictures of “{0}” could not be shown.', src.name), _(' Please try again.'));
    }
    if (!current()) return null;
    return { to: 'part', work: work };
  }

  // The reading goes on behind the part screen: the overview and the
  // close-up are drawn as the samples come, then the waveform job gives
  // the exact length.  Resolves to null, or to where the road goes; never
  // fails: a fault on the way ends the reading with a message, so that
  // nothing waits for it for ever.
  async function readOn(src, work) {
    try {
      return await readBehind(src, work);
    } catch (e) {
      ui.trace('reading failed: ' + e + ' ' + (e && e.stack ? e.stack : ''));
      if (Road.state.run === work.run) ext.DTE_BreakAsyncOperation();
      return finish(work, back('error', _f('Velmora could not read “{0}”.', src.name), _(' Please try again.')));
    }
  }

  // Whether the reading of `work` goes on: the person is still on its run
  // and has not cancelled it.
  function goesOn(work) { return Road.state.run === work.run && !work.cancelled; }

  // Cancelled on its own part screen: the road goes back once the jobs have
  // stopped (and taken their files with them), or after a moment at most.
  // Once another song is chosen, its launches own the statuses: nothing is
  // waited for then.
  async function stopped(work, statusName) {
    const until = Date.now() + C.CANCEL_WAIT_MS;
    while (Road.state.run === work.run && ext[statusName] === C.JOB.RUNNING && Date.now() < until) {
      await sleep(C.POLL_MS);
    }
    return finish(work, cancelled());
  }

  async function readBehind(src, work) {
    showReading(work);
    let status, lookedAt = 0;
    for (;;) {
      await sleep(C.POLL_MS);
      // Another song, or Cancel: the statuses are no longer this run's.
      if (!goesOn(work)) return stopped(work, 'DTE_tsStatus');
      status = ext.DTE_tsStatus;
      const now = Date.now();
      if (status !== C.JOB.RUNNING || now - lookedAt >= FOLLOW_MS) {
        lookedAt = now;
        const info = streamInfo(work.wav);
        if (info) follow(src, work, info);
      }
      if (status !== C.JOB.RUNNING) break;
    }
    if (work.cancelled) return finish(work, cancelled());
    if (status !== C.JOB.OK) return finish(work, readFailed(src));
    work.decoded = work.length;
    ui.trace('stream read ' + src.path);

    // The waveform job: ondula's pictures and the exact length.
    work.percent = 100;
    showReading(work);
    let started = false;
    try {
      started = !!ext.DTE_BuildWaveforms(work.wav);
    } catch (e) {
      ui.trace('waveform start failed: ' + e);
    }
    if (!started) return finish(work, back('error', _('Velmora could not start drawing the waveform.'), _('Please try again.')));
    let w;
    for (;;) {
      await sleep(C.POLL_MS);
      if (!goesOn(work)) return stopped(work, 'DTE_wfStatus');
      w = ext.DTE_wfStatus;
      if (w !== C.JOB.RUNNING) break;
    }
    if (work.cancelled) return finish(work, cancelled());
    const length = ext.DTE_songLength;
    if (w !== C.JOB.OK) return finish(work, waveformFailed(src));
    if (!(length >= C.MIN_LENGTH)) return finish(work, tooShort(src, length));
    settle(src, work, length);
    try {
      await loadWaveforms(work);
    } catch (e) {
      ui.trace('waveform pictures not shown: ' + e);  // the canvases draw from the peaks
    }
    if (!goesOn(work)) return finish(work, cancelled());
    finish(work, null);
    if (Road.state.work === work) Road.segment.lengthSettled();
    ui.trace('overview complete');
    return null;
  }

  // The reading is over: its status line goes.
  function finish(work, outcome) {
    work.streaming = false;
    showReading(work);
    return outcome;
  }

  // What the program has read so far, drawn; the close-up's stretch asked
  // for when the reading has not got there.
  function follow(src, work, info) {
    const decoded = Math.min(work.length, info.decoded || 0);
    const stretch = info.stretch;
    const percent = Math.min(99, Math.floor(decoded / work.length * 100));
    const stretchBefore = work.stretch;
    work.decoded = decoded;
    work.stretch = stretch ? stretch.join('-') : '';
    if (percent !== work.percent) {
      work.percent = percent;
      showReading(work);
    }
    if (Road.state.work !== work) return;
    const view = Road.segment.view();
    const end = view.start + view.span;
    const covered = end <= decoded || (stretch && stretch[0] <= view.start && end <= stretch[1]);
    const asked = work.asked;
    if (!covered && end - decoded > STRETCH_AHEAD_CS && !(asked && asked.start <= view.start && end <= asked.end)) {
      const middle = view.start + view.span / 2;
      const half = Math.max(STRETCH_CS, view.span) / 2;
      const from = Math.max(0, Math.floor(middle - half));
      const to = Math.min(work.length, Math.ceil(middle + half));
      if (to > from && to - from <= 2 * STRETCH_CS) {
        work.asked = { start: from, end: to };
        ui.trace('stretch ' + from + '-' + to);
        ext.DTE_DecodeStretch(src.path, work.wav, from, to);
      }
    }
    // A stretch that came in is drawn at once; the growth every so often.
    const now = Date.now();
    if (work.stretch !== stretchBefore || now - (work.drawnAt || 0) >= REDRAW_MS) {
      work.drawnAt = now;
      Road.segment.streamed();
    }
  }

  // The part screen's line about the reading that goes on behind it, and
  // its title: "… - Reading the song", "… - Drawing the waveform", then the
  // screen's own once all is done.
  function showReading(work) {
    if (Road.state.work !== work && Road.state.work) return;
    const reading = !work.streaming ? '' : work.percent >= 100 ? _('Drawing the waveform') : _('Reading the song');
    if (reading !== work.reading) {
      work.reading = reading;
      if (Road.state.work === work && !$('scr-segment').classList.contains('hidden')) ui.setTitle(reading);
    }
    const box = $('seg-stream');
    if (!box) return;
    box.classList.toggle('hidden', !work.streaming);
    if (!work.streaming) $('btn-stream-cancel').disabled = false;
    $('seg-stream-figure').textContent = work.percent >= 100 ? '' : work.percent + ' %';
  }

  // Stops the reading of `work` (Cancel, or another song): its jobs are
  // broken, and whatever they were writing goes with them.
  function stop(work) {
    if (!work || !work.streaming) return;
    work.cancelled = true;
    ext.DTE_BreakAsyncOperation();
  }

  // Making the ringtone needs the song read: the busy screen shows the
  // reading's progress until then, and Cancel stops it.  Resolves to null
  // when the song is read, or to where the road goes.
  async function untilRead(work) {
    if (!work || !work.streaming) return null;
    jobs.showBusy(_('Making your ringtone'), work.src.name, [_('Waiting for the song to be read')], 3);
    jobs.setStage(0);
    const r = await jobs.run({
      start: function () { return true; },
      status: function () { return work.streaming ? C.JOB.RUNNING : C.JOB.OK; },
      isFinal: function (s) { return s !== C.JOB.RUNNING; },
      percent: function () { return Math.min(99, work.percent); },
      cancellable: true,
      onCancel: function () { work.cancelled = true; }
    });
    const outcome = await work.ready;
    if (r.cancelled && !outcome) return null;
    return outcome;
  }

  // The element tells whose picture it holds: the part screen draws a
  // picture only for its own song.
  function loadImage(img, path, work) {
    return new Promise(function (resolve, reject) {
      delete img.dataset.song;
      img.onload = function () { img.dataset.song = work.wav; resolve(img); };
      img.onerror = function () { reject(new Error(path)); };
      img.src = V.fileUrl(path);
    });
  }

  function loadWaveforms(work) {
    return Promise.all([loadImage($('ov-img'), work.overview, work), loadImage($('fine-img'), work.closeup, work)]);
  }

  return { prepare: prepare, stop: stop, untilRead: untilRead };
})();

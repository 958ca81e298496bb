/* Preparing the chosen song: it is converted into the working WAV and its
   waveform pictures are drawn, after which the road goes on to the part. */
Road.song = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const jobs = Road.jobs;
  const $ = ui.$;
  const ext = V.ext();

  // Numbers the runs, so each has its own working files.
  let runCounter = 0;

  function back(kind, title, text) { return { to: 'choose', say: [kind, title, text] }; }
  // The song itself was refused (damaged, not a song, too short): it is
  // not offered again.
  function refuse(title, text) { return { to: 'choose', refused: true, say: ['error', title, text] }; }

  // Convert the chosen song into the working WAV (nothing else: the
  // ringtone is cut from the song itself and the preview plays it), draw
  // its waveform, and go on to choosing the part.  `before` names the
  // stages already done (the CD copy).  Answers where the road goes: the
  // part with the working files, or back to choosing with the reason.
  async function prepare(src, before) {
    const id = (++runCounter) + '-' + V.randomId(6);
    // Each run has its own file names: a cancelled tool may still be writing
    // the files of an earlier run.  The WAV does not end in ".wav", which the
    // transcode job removes from the temp folder when it ends.
    const base = V.tempFolder() + 'song-' + id;
    const work = { wav: base + C.WORKING_WAV_EXTENSION, base: base };
    const stages = before.concat([_('Reading the song'), _('Drawing the waveform')]);
    jobs.showBusy(_('Preparing your song'), src.name, stages, 1);
    jobs.setStage(before.length);

    // No MP3 path: the WAV alone.  While the conversion runs, the song
    // length reads as the share converted, in percent.
    const r = await jobs.run(jobs.tool(function () {
      return ext.DTE_TranscodeMedia(src.path, '', work.wav);
    }, 'DTE_tsStatus', true, function () {
      const share = ext.DTE_songLength;
      return share >= 0 ? Math.min(99, share) : 0;
    }));
    if (!r.started) return back('error', _('Velmora could not start reading the song.'), _('Please try again.'));
    if (r.cancelled) return back('info', _('Cancelled.'), _('The song was not read. You can start again at any time.'));
    if (r.status !== C.JOB.OK) {
      // A full working folder, a song gone, ffmpeg missing: said as such,
      // not as a damaged song.
      const told = jobs.causeMessage(jobs.failure('ts'));
      if (told) return back('error', told[0], told[1]);
      return refuse(_f('Velmora could not read “{0}”.', src.name),
        _(' The file may be damaged, or it is not in a supported format ' +
          '(MP3, WMA, AAC, ALAC, M4A, MP4, OGG, Opus, FLAC, AIFF or WAV). Choose another song.'));
    }

    jobs.setStage(before.length + 1);
    const w = await jobs.run(jobs.tool(function () {
      return ext.DTE_BuildWaveforms(work.wav);
    }, 'DTE_wfStatus', true));
    if (!w.started) return back('error', _('Velmora could not start drawing the waveform.'), _('Please try again.'));
    if (w.cancelled) return back('info', _('Cancelled.'), _('You can start again at any time.'));
    const length = ext.DTE_songLength;
    if (w.status !== C.JOB.OK) {
      const told = jobs.causeMessage(jobs.failure('wf'));
      if (told) return back('error', told[0], told[1]);
      // The song was read: the fault is Velmora's, not the song's.
      return back('error', _f('Velmora could not draw the waveform of “{0}”.', src.name),
        _(' The song itself was read without trouble: this is a fault in Velmora. ' +
          'Please report it; another song may still work.'));
    }
    if (!(length >= C.MIN_LENGTH)) {
      return refuse(_f('“{0}” is too short for a ringtone.', src.name),
        _f(' It lasts {0}; a ringtone lasts at least {1}. Choose another song.',
          V.formatLength(Math.max(0, length)), V.formatLength(C.MIN_LENGTH)));
    }

    work.length = length;
    work.zoom = Road.rules.zoomFactor(length);
    ui.trace('song ' + length + ' ' + src.path);
    work.overview = Road.rules.waveImage(work.wav, 1);
    work.closeup = Road.rules.waveImage(work.wav, work.zoom);
    try {
      await loadWaveforms(work);
    } catch (e) {
      return back('error', _f('The waveform pictures of “{0}” could not be shown.', src.name), _(' Please try again.'));
    }
    return { to: 'part', work: work };
  }

  function loadImage(img, path) {
    return new Promise(function (resolve, reject) {
      img.onload = function () { resolve(img); };
      img.onerror = function () { reject(new Error(path)); };
      img.src = V.fileUrl(path);
    });
  }

  function loadWaveforms(work) {
    return Promise.all([loadImage($('ov-img'), work.overview), loadImage($('fine-img'), work.closeup)]);
  }

  return { prepare: prepare };
})();

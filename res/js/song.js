/* Choosing a song and preparing it: the song is converted into the working
   WAV, its waveform pictures are drawn, and the part screen opens. */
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

  function chooseFile() {
    ui.clear('msg-choose');
    const path = ext.DTE_SelectMediaFile();
    if (!path) { ui.focus('btn-file'); return; }  // cancelled: nothing changes
    useSource({ kind: 'file', path: path, name: V.baseName(path) });
  }

  // A new song (or CD track): what was chosen for the last one is dropped.
  function setSource(source) {
    const state = Road.state;
    state.source = source;
    state.work = null;
    state.segment = null;
    state.ringtone = null;
    showLastSong();
  }

  function useSource(source) {
    setSource(source);
    prepare([]);
  }

  function showLastSong() {
    const box = $('last-song');
    const source = Road.state.source;
    if (source) {
      $('last-song-name').textContent = source.name;
      box.classList.remove('hidden');
    } else {
      box.classList.add('hidden');
    }
  }

  // The song itself was refused (damaged, not a song, too short): it is
  // not offered again.
  function refuse(title, text) {
    setSource(null);
    return backToChoose('error', title, text);
  }

  function backToChoose(kind, title, text) {
    // After a failure the same song would fail again: offer another one.
    ui.showScreen('choose', 1, Road.state.source && kind !== 'error' ? 'btn-last' : 'btn-file');
    if (title) ui.say('msg-choose', kind, title, text);
    else ui.clear('msg-choose');
  }

  // Convert the chosen song into the working WAV (nothing else: the
  // ringtone is cut from the song itself and the preview plays it), draw
  // its waveform, and go on to choosing the part.  `before` names the
  // stages already done (the CD copy).
  async function prepare(before) {
    const state = Road.state;
    const src = state.source;
    const id = (++runCounter) + '-' + V.randomId(6);
    // Each run has its own file names: a cancelled tool may still be writing
    // the files of an earlier run.  The WAV does not end in ".wav", which the
    // transcode job removes from the temp folder when it ends.
    const base = V.tempFolder() + 'song-' + id;
    const work = { wav: base + C.WORKING_WAV_EXTENSION, base: base };
    const stages = before.concat(['Reading the song', 'Drawing the waveform']);
    jobs.showBusy('Preparing your song', src.name, stages, 1);
    jobs.setStage(before.length);

    // No MP3 path: the WAV alone.  While the conversion runs, the song
    // length reads as the share converted, in percent.
    const r = await jobs.run(jobs.tool(function () {
      return ext.DTE_TranscodeMedia(src.path, '', work.wav);
    }, 'DTE_tsStatus', true, function () {
      const share = ext.DTE_songLength;
      return share >= 0 ? Math.min(99, share) : 0;
    }));
    if (!r.started) return backToChoose('error', 'Velmora could not start reading the song.', 'Please try again.');
    if (r.cancelled) return backToChoose('info', 'Cancelled.', 'The song was not read. You can start again at any time.');
    if (r.status !== C.JOB.OK) {
      // A full working folder, a song gone, ffmpeg missing: said as such,
      // not as a damaged song.
      const told = jobs.causeMessage(jobs.failure('ts'));
      if (told) return backToChoose('error', told[0], told[1]);
      return refuse('Velmora could not read “' + src.name + '”.',
        ' The file may be damaged, or it is not in a supported format ' +
        '(MP3, WMA, AAC, M4A, MP4, OGG or WAV). Choose another song.');
    }

    jobs.setStage(before.length + 1);
    const w = await jobs.run(jobs.tool(function () {
      return ext.DTE_BuildWaveforms(work.wav);
    }, 'DTE_wfStatus', true));
    if (!w.started) return backToChoose('error', 'Velmora could not start drawing the waveform.', 'Please try again.');
    if (w.cancelled) return backToChoose('info', 'Cancelled.', 'You can start again at any time.');
    const length = ext.DTE_songLength;
    if (w.status !== C.JOB.OK) {
      const told = jobs.causeMessage(jobs.failure('wf'));
      if (told) return backToChoose('error', told[0], told[1]);
      // The song was read: the fault is Velmora's, not the song's.
      return backToChoose('error', 'Velmora could not draw the waveform of “' + src.name + '”.',
        ' The song itself was read without trouble: this is a fault in Velmora. ' +
        'Please report it; another song may still work.');
    }
    if (!(length >= C.MIN_LENGTH)) {
      return refuse('“' + src.name + '” is too short for a ringtone.',
        ' It lasts ' + V.formatLength(Math.max(0, length)) + '; a ringtone lasts at least ' +
        V.formatLength(C.MIN_LENGTH) + '. Choose another song.');
    }

    work.length = length;
    work.zoom = Road.rules.zoomFactor(length);
    ui.trace('song ' + length + ' ' + src.path);
    work.overview = Road.rules.waveImage(work.wav, 1);
    work.closeup = Road.rules.waveImage(work.wav, work.zoom);
    try {
      await loadWaveforms(work);
    } catch (e) {
      return backToChoose('error', 'The waveform pictures of “' + src.name + '” could not be shown.', ' Please try again.');
    }
    state.work = work;
    state.segment = null;
    Road.segment.show();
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

  // "Continue with this song": back to its part, or prepared again when
  // it never got that far.
  function continueWithLast() {
    const state = Road.state;
    if (state.work && state.source) Road.segment.show();
    else if (state.source) prepare([]);
  }

  return {
    chooseFile: chooseFile,
    setSource: setSource,
    useSource: useSource,
    prepare: prepare,
    backToChoose: backToChoose,
    continueWithLast: continueWithLast
  };
})();

/* The start page: from a song or a CD track to a ringtone on the phone.
   Every long step is a job of the program; the page starts it and polls its
   status.  A failure sends the person back one step with a message, and
   nothing they chose (song, part, settings) is forgotten. */
(function () {
  'use strict';

  var V = Velmora;
  var ext = V.ext();

  // ---- ringtone limits, in hundredths of a second ----
  var DEFAULT_LENGTH = 3000;  // 30 s: long enough to be recognised
  var MAX_LENGTH = 4000;      // 40 s: what phones and networks accept well
  var MIN_LENGTH = 100;       // 1 s
  var POLL_MS = 150;
  var CANCEL_WAIT_MS = 15000; // how long a cancelled job may take to stop

  // Job status values.
  var JOB_RUNNING = 0, JOB_OK = 1;
  var NOR_DONE = 100;
  var UP_DONE = 100, UP_FAILED = 101;
  var RIP_DONE = 100;

  var RIP_MESSAGES = {
    201: 'The CD drive is no longer there. Press “Look again”.',
    202: 'Velmora could not open the CD drive. Another program may be using it.',
    203: 'There is no readable disc in the drive.',
    204: 'That track is not on the disc in the drive. Was the disc changed? Press “Look again”.',
    205: 'This disc has only one track and is not an audio CD.',
    206: 'That track holds data, not music. Choose another track.',
    207: 'There was not enough memory to copy the track.',
    208: 'Velmora could not write the copy into its folder for working files.',
    209: 'The drive could not read the track. The disc may be scratched or dirty.',
    210: 'Copying was cancelled.'
  };
  var TRACK_ERRORS = {
    'ERROR: No drives found': 'No CD drive was found.',
    'ERROR: Invalid Drive ID': 'That drive is no longer there. Press “Look again”.',
    'ERROR: Could not get handle to CD': 'Velmora could not open this drive. Another program may be using it.',
    'ERROR: No CD inserted': 'There is no disc in this drive. Insert an audio CD and press “Look again”.',
    'ERROR: Not an audio CD': 'The disc in this drive is not an audio CD.'
  };

  // ---- what the person has chosen so far ----
  var state = {
    source: null,    // {path, name, kind: 'file'|'cd'}
    work: null,      // {mp3, wav, length, zoom, overview, closeup}
    segment: null,   // {start, end}
    ringtone: null,  // {path, start, end, normalized, fallback}
    phone: '',
    network: '',
    normalize: false
  };
  var runCounter = 0;
  var $ = function (id) { return document.getElementById(id); };

  // One line per step on the console, for whoever diagnoses a problem (the
  // program can copy page console lines to its standard output).
  function trace(text) {
    if (window.console && console.log) console.log('velmora-road: ' + text);
  }

  // The document's title says where the person is and what the page last
  // told them: "Velmora - Preparing your song - Reading the song".
  var screenTitle = '';
  function setTitle(detail) {
    document.title = 'Velmora - ' + screenTitle + (detail ? ' - ' + detail : '');
  }

  // =====================================================================
  // Screens
  // =====================================================================

  var SCREEN_STEP = { choose: 1, cd: 1, busy: 0, segment: 2, done: 3 };
  var currentScreen = '';

  function showScreen(name, step, focusId) {
    var screens = document.querySelectorAll('.screen');
    for (var i = 0; i < screens.length; i++) {
      screens[i].classList.toggle('hidden', screens[i].id !== 'scr-' + name);
    }
    currentScreen = name;
    setStep(step || SCREEN_STEP[name]);
    // Focus first: by the time anything tells of the new screen, keys
    // already go to its first control.
    if (focusId) focus(focusId);
    trace('screen ' + name);
    var heading = document.querySelector('#scr-' + name + ' h1');
    screenTitle = heading ? heading.textContent : name;
    setTitle('');
  }

  function setStep(step) {
    var items = document.querySelectorAll('ol.steps li');
    for (var i = 0; i < items.length; i++) {
      var n = Number(items[i].getAttribute('data-step'));
      items[i].classList.toggle('current', n === step);
      items[i].classList.toggle('done', n < step);
      if (n === step) items[i].setAttribute('aria-current', 'step');
      else items[i].removeAttribute('aria-current');
    }
  }

  function focus(id) {
    var el = $(id);
    if (el) el.focus();
  }

  // A message box inside a screen: kind is 'error', 'ok' or 'info'.
  function say(id, kind, title, text) {
    var box = $(id);
    box.className = 'msg ' + kind;
    box.innerHTML = '';
    if (title) {
      var t = document.createElement('strong');
      t.textContent = title;
      box.appendChild(t);
    }
    if (text) box.appendChild(document.createTextNode(text));
    trace(kind + ' ' + id + ': ' + (title || '') + (text || ''));
    if (title && !$(id).closest('.hidden')) setTitle(title.replace(/\.$/, ''));
  }
  function clear(id) { var box = $(id); box.className = 'msg'; box.innerHTML = ''; }

  // =====================================================================
  // Jobs: start, poll, show progress, cancel
  // =====================================================================

  var busy = { job: null };

  // Shows the progress screen with its list of stages.
  function showBusy(title, what, stages, step) {
    $('busy-title').textContent = title;
    $('busy-what').textContent = what || '';
    var list = $('busy-stages');
    list.innerHTML = '';
    stages.forEach(function (s, i) {
      var li = document.createElement('li');
      li.textContent = s;
      li.id = 'stage-' + i;
      list.appendChild(li);
    });
    setProgress(null, '');
    var cancel = $('btn-busy-cancel');
    cancel.disabled = false;
    cancel.textContent = 'Cancel';
    showScreen('busy', step, 'btn-busy-cancel');
  }

  function setStage(index) {
    var items = $('busy-stages').children;
    if (items[index]) {
      trace('stage ' + items[index].textContent);
      setTitle(items[index].textContent);
    }
    for (var i = 0; i < items.length; i++) {
      items[i].classList.toggle('done', i < index);
      items[i].classList.toggle('active', i === index);
    }
  }

  // percent: a number 0..100, or null for work whose length is unknown.
  function setProgress(percent, figure) {
    var bar = $('busy-progress');
    if (percent === null) {
      bar.classList.add('running');
      bar.removeAttribute('aria-valuenow');
      bar.firstElementChild.style.width = '';
    } else {
      bar.classList.remove('running');
      bar.setAttribute('aria-valuenow', String(percent));
      bar.firstElementChild.style.width = percent + '%';
    }
    $('busy-figure').textContent = figure || '';
  }

  // Runs one job of the program.
  //   start():     starts the job, true when it was started
  //   status():    reads its status
  //   isFinal(s):  whether s is a final status
  //   percent(s):  progress figure for s, or null
  //   cancellable: whether Cancel may break it
  // Resolves to {started, status, cancelled}.
  function runJob(job) {
    return new Promise(function (resolve) {
      var begun = Date.now();
      var cancelButton = $('btn-busy-cancel');
      cancelButton.disabled = !job.cancellable;
      cancelButton.textContent = 'Cancel';
      var started = false;
      try {
        started = !!job.start();
      } catch (e) {
        trace('start failed: ' + e);
      }
      if (!started) {
        resolve({ started: false, status: null, cancelled: false });
        return;
      }
      var cancelledAt = 0;
      var timer = null;
      busy.job = {
        cancel: function () {
          if (cancelledAt || !job.cancellable) return;
          cancelledAt = Date.now();
          ext.DTE_BreakAsyncOperation();
          cancelButton.disabled = true;
          cancelButton.textContent = 'Cancelling…';
          setProgress(null, 'Stopping…');
        }
      };
      function finish(result) {
        clearInterval(timer);
        busy.job = null;
        resolve(result);
      }
      timer = setInterval(function () {
        var s;
        try {
          s = job.status();
        } catch (e) {
          // The program no longer answers for this job: count it as failed.
          trace('status failed: ' + e);
          finish({ started: true, status: null, cancelled: !!cancelledAt });
          return;
        }
        if (job.isFinal(s)) {
          finish({ started: true, status: s, cancelled: !!cancelledAt });
          return;
        }
        if (cancelledAt) {
          // Wait for the job to notice the break so that the next job does
          // not share its files or status, but never keep the person waiting
          // for a job that does not stop.
          if (Date.now() - cancelledAt > CANCEL_WAIT_MS) {
            finish({ started: true, status: s, cancelled: true });
          }
          return;
        }
        var p = job.percent ? job.percent(s) : null;
        var secs = Math.floor((Date.now() - begun) / 1000);
        if (p === null) setProgress(null, secs >= 2 ? secs + ' s' : '');
        else setProgress(p, p + ' %');
      }, POLL_MS);
    });
  }

  function toolJob(startFn, statusName, cancellable) {
    return {
      start: startFn,
      status: function () { return ext[statusName]; },
      isFinal: function (s) { return s !== JOB_RUNNING; },
      percent: null,
      cancellable: cancellable
    };
  }

  // =====================================================================
  // Step 1: a song file
  // =====================================================================

  function chooseFile() {
    clear('msg-choose');
    var path = ext.DTE_SelectMediaFile();
    if (!path) { focus('btn-file'); return; }  // cancelled: nothing changes
    useSource({ kind: 'file', path: path, name: V.baseName(path) });
  }

  function useSource(source) {
    state.source = source;
    state.work = null;
    state.segment = null;
    state.ringtone = null;
    showLastSong();
    prepare([]);
  }

  function showLastSong() {
    var box = $('last-song');
    if (state.source) {
      $('last-song-name').textContent = state.source.name;
      box.classList.remove('hidden');
    } else {
      box.classList.add('hidden');
    }
  }

  function backToChoose(kind, title, text) {
    showScreen('choose', 1, state.source ? 'btn-last' : 'btn-file');
    if (title) say('msg-choose', kind, title, text);
    else clear('msg-choose');
  }

  // Transcode the chosen song into the working MP3 and WAV, draw its
  // waveform, and go on to choosing the part.  `before` names the stages
  // already done (the CD copy).
  function prepare(before) {
    var src = state.source;
    var id = (++runCounter) + '-' + V.randomId(6);
    // Each run has its own file names: a cancelled tool may still be writing
    // the files of an earlier run.  The WAV does not end in ".wav", which the
    // transcode job removes from the temp folder when it ends.
    var base = V.tempFolder() + 'song-' + id;
    var work = { mp3: base + '.mp3', wav: base + '.rmx', base: base };
    var stages = before.concat(['Reading the song', 'Drawing the waveform']);
    showBusy('Preparing your song', src.name, stages, 1);
    setStage(before.length);

    runJob(toolJob(function () {
      return ext.DTE_TranscodeMedia(src.path, work.mp3, work.wav);
    }, 'DTE_tsStatus', true)).then(function (r) {
      if (!r.started) return backToChoose('error', 'Velmora could not start reading the song.', 'Please try again.');
      if (r.cancelled) return backToChoose('info', 'Cancelled.', 'The song was not read. You can start again at any time.');
      if (r.status !== JOB_OK) {
        return backToChoose('error', 'Velmora could not read “' + src.name + '”.',
          ' The file may be damaged, or it is not in a supported format ' +
          '(MP3, WMA, AAC, M4A, MP4, OGG or WAV). Choose another song.');
      }
      setStage(before.length + 1);
      return runJob(toolJob(function () {
        return ext.DTE_BuildWaveforms(work.wav);
      }, 'DTE_wfStatus', true)).then(function (w) {
        if (!w.started) return backToChoose('error', 'Velmora could not start drawing the waveform.', 'Please try again.');
        if (w.cancelled) return backToChoose('info', 'Cancelled.', 'You can start again at any time.');
        var length = ext.DTE_songLength;
        if (w.status !== JOB_OK) {
          return backToChoose('error', 'Velmora could not draw the waveform of “' + src.name + '”.',
            ' The song may be too short or empty. Choose another song.');
        }
        if (!(length > 0)) {
          return backToChoose('error', '“' + src.name + '” is too short for a ringtone.', ' Choose another song.');
        }
        work.length = length;
        work.zoom = zoomFactor(length);
        trace('song ' + length + ' ' + src.path);
        work.overview = base + '-1.jpg';
        work.closeup = base + '-' + work.zoom + '.jpg';
        return loadWaveforms(work).then(function () {
          state.work = work;
          state.segment = null;
          showSegment();
        }, function () {
          backToChoose('error', 'The waveform pictures of “' + src.name + '” could not be shown.', ' Please try again.');
        });
      });
    });
  }

  // The zoom factor of the close-up picture: the length in minutes,
  // rounded, from 1 to 7 (the renderer names the picture after it).
  function zoomFactor(length) {
    var z = Math.floor(length / 6000 + 0.5);
    return Math.min(7, Math.max(1, z));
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

  // =====================================================================
  // Step 1b: a CD track
  // =====================================================================

  var cd = { drives: [], tracks: [] };

  function openCd() {
    clear('msg-choose');
    clear('msg-cd');
    showScreen('cd', 1);
    listDrives();
    focus($('sel-drive').disabled ? 'btn-cd-refresh' : 'sel-drive');
  }

  function listDrives() {
    var keep = $('sel-drive').selectedIndex;
    var answer = String(ext.DTE_GetDrivesInfo());
    var sel = $('sel-drive');
    sel.innerHTML = '';
    cd.drives = [];
    if (answer.indexOf('ERROR:') === 0) {
      say('msg-cd', 'error', TRACK_ERRORS[answer] || answer.replace(/^ERROR:\s*/, ''),
        ' Connect a CD drive and press “Look again”.');
      sel.disabled = true;
      fillTracks([]);
      return;
    }
    sel.disabled = false;
    cd.drives = answer.split(':::');
    cd.drives.forEach(function (name, i) {
      var o = document.createElement('option');
      o.value = String(i);
      o.textContent = (i + 1) + '. ' + (name.trim() || 'CD drive');
      sel.appendChild(o);
    });
    sel.selectedIndex = keep >= 0 && keep < cd.drives.length ? keep : 0;
    listTracks();
  }

  function listTracks() {
    clear('msg-cd');
    var drive = $('sel-drive').selectedIndex;
    if (drive < 0) { fillTracks([]); return; }
    var answer = String(ext.DTE_GetTracksInfo(drive));
    if (answer.indexOf('ERROR:') === 0) {
      say('msg-cd', 'error', TRACK_ERRORS[answer] || answer.replace(/^ERROR:\s*/, ''), '');
      fillTracks([]);
      return;
    }
    fillTracks(answer.split(':::'));
  }

  function selectedTrack() {
    var checked = document.querySelector('#sel-track input:checked');
    return checked ? Number(checked.value) : -1;
  }

  function fillTracks(items) {
    var box = $('sel-track');
    var keep = selectedTrack();
    box.innerHTML = '';
    cd.tracks = items;
    var firstAudio = -1;
    var chosen = null;
    items.forEach(function (item, i) {
      var label = document.createElement('label');
      var radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'track';
      radio.value = String(i);
      radio.id = 'track-' + i;
      var text = 'Track ' + (i < 9 ? '\u00a0' : '') + (i + 1) + '\u00a0\u00a0';
      if (item === 'DATA') {
        radio.disabled = true;
        label.className = 'data';
        text += 'data';
        label.title = 'A data track, not music';
      } else {
        text += V.formatFrames(Number(item));
        if (firstAudio < 0) firstAudio = i;
        if (i === keep) chosen = radio;
      }
      label.appendChild(radio);
      label.appendChild(document.createTextNode(text));
      box.appendChild(label);
    });
    if (!chosen && firstAudio >= 0) chosen = box.querySelector('#track-' + firstAudio);
    if (chosen) chosen.checked = true;
    $('btn-cd-copy').disabled = firstAudio < 0;
  }

  function copyTrack() {
    var drive = $('sel-drive').selectedIndex;
    var track = selectedTrack();
    if (drive < 0 || track < 0 || cd.tracks[track] === 'DATA') {
      say('msg-cd', 'error', 'Choose a music track first.', '');
      focus('sel-drive');
      return;
    }
    var driveName = cd.drives[drive] || 'CD';
    var label = 'CD track ' + (track + 1);
    // Not ".wav": the transcode job clears those from the temp folder when
    // it ends, and the copy must survive a failed or cancelled transcode.
    // One name for every copy, so a track's worth of audio is never left
    // behind more than once.
    var wav = V.tempFolder() + 'cd-track.cdwav';
    showBusy('Copying the CD track', label + ' from ' + driveName.trim(),
      ['Copying the track', 'Reading the song', 'Drawing the waveform'], 1);
    setStage(0);
    setProgress(0, '0 %');
    runJob({
      start: function () { return ext.DTE_GrabAudioDataFromCD(String(drive), String(track), wav); },
      status: function () { return ext.DTE_ripStatus; },
      isFinal: function (s) { return s >= RIP_DONE; },
      percent: function (s) { return s; },
      cancellable: true
    }).then(function (r) {
      if (!r.started) {
        showScreen('cd', 1, 'btn-cd-copy');
        return say('msg-cd', 'error', 'Velmora could not start copying the track.', ' Please try again.');
      }
      if (r.cancelled || r.status === 210) {
        showScreen('cd', 1, 'btn-cd-copy');
        return say('msg-cd', 'info', 'Copying was cancelled.', '');
      }
      if (r.status !== RIP_DONE) {
        showScreen('cd', 1, 'btn-cd-copy');
        return say('msg-cd', 'error', RIP_MESSAGES[r.status] || ('Copying the track failed (' + r.status + ').'), '');
      }
      state.source = { kind: 'cd', path: wav, name: label, drive: driveName.trim() };
      state.work = null;
      state.segment = null;
      state.ringtone = null;
      showLastSong();
      prepare(['Copying the track']);
    });
  }

  // =====================================================================
  // Step 2: choose the part of the song
  // =====================================================================

  var seg = {
    ov: null, fine: null,      // {box, inner, sel, shadeL, shadeR, start, end, playhead}
    fineScale: 1,
    dragging: null
  };

  function waveParts(box, inner) {
    return {
      box: box,
      inner: inner || box,
      sel: (inner || box).querySelector('.sel'),
      shadeL: (inner || box).querySelector('.shade-left'),
      shadeR: (inner || box).querySelector('.shade-right'),
      start: (inner || box).querySelector('.h-start'),
      end: (inner || box).querySelector('.h-end'),
      playhead: (inner || box).querySelector('.playhead')
    };
  }

  function limits() {
    var len = state.work.length;
    return { len: len, min: Math.min(MIN_LENGTH, len), max: Math.min(MAX_LENGTH, len) };
  }

  function showSegment() {
    var work = state.work;
    $('seg-song').textContent = state.source.name + ' · ' + V.formatPosition(work.length);
    $('seg-limits').textContent = 'from ' + V.formatLength(MIN_LENGTH) + ' up to ' + V.formatLength(MAX_LENGTH);
    // The close-up picture is wider than the overview when the song is long;
    // for short songs it is stretched so the handles can still be set finely.
    seg.fineScale = work.zoom > 1 ? work.zoom : 3;
    seg.fine.inner.style.width = (680 * seg.fineScale) + 'px';
    drawScale();
    if (!state.segment) state.segment = defaultSegment();
    stopPreview();
    $('player').src = V.fileUrl(work.mp3);
    clear('msg-segment');
    // Shown first: the close-up can only be scrolled once it has a size.
    showScreen('segment', 2, 'ov-start');
    drawSegment(true);
  }

  function drawScale() {
    var len = state.work.length;
    var box = $('ov-scale');
    box.innerHTML = '';
    for (var i = 0; i <= 4; i++) {
      var s = document.createElement('span');
      s.textContent = V.formatPosition(Math.round(len * i / 4)).replace(/\.\d\d$/, '');
      box.appendChild(s);
    }
  }

  // The default part: 30 seconds from a quarter into the song, past most
  // intros and often in the first chorus; a short song is taken whole.
  function defaultSegment() {
    var lim = limits();
    var length = Math.min(DEFAULT_LENGTH, lim.len);
    if (length >= lim.len) return { start: 0, end: lim.len };
    var start = Math.min(Math.round(lim.len * 0.25 / 100) * 100, lim.len - length);
    return { start: start, end: start + length };
  }

  // Moves the part, keeping it inside the song and within the limits.
  // `moved` says what the person moved: 'start', 'end' or 'both'.
  function setSegment(start, end, moved) {
    var lim = limits();
    start = Math.round(start);
    end = Math.round(end);
    if (moved === 'both') {
      var length = end - start;
      start = Math.max(0, Math.min(start, lim.len - length));
      end = start + length;
    } else if (moved === 'start') {
      start = Math.max(0, Math.min(start, lim.len - lim.min));
      if (end - start < lim.min) end = start + lim.min;        // pushes the end along
      if (end - start > lim.max) end = start + lim.max;        // pulls the end along
    } else {
      end = Math.min(lim.len, Math.max(end, lim.min));
      if (end - start < lim.min) start = end - lim.min;
      if (end - start > lim.max) start = end - lim.max;
    }
    state.segment = { start: start, end: end };
    drawSegment(false, moved);
  }

  function placeParts(p, widthPx, len) {
    var s = state.segment;
    var x1 = s.start / len * widthPx;
    var x2 = s.end / len * widthPx;
    p.shadeL.style.width = x1 + 'px';
    p.shadeR.style.width = (widthPx - x2) + 'px';
    p.sel.style.left = x1 + 'px';
    p.sel.style.width = Math.max(0, x2 - x1) + 'px';
    p.start.style.left = x1 + 'px';
    p.end.style.left = x2 + 'px';
  }

  function drawSegment(recentre, moved) {
    var s = state.segment;
    var len = state.work.length;
    placeParts(seg.ov, 680, len);
    var fineWidth = 680 * seg.fineScale;
    placeParts(seg.fine, fineWidth, len);
    if (seg.dragging !== 'fine') keepInCloseup(recentre, moved, fineWidth);

    var lim = limits();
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
  function keepInCloseup(recentre, moved, fineWidth) {
    var box = seg.fine.box;
    var view = box.clientWidth || 680;
    var len = state.work.length;
    var x1 = state.segment.start / len * fineWidth;
    var x2 = state.segment.end / len * fineWidth;
    var margin = 30;
    if (recentre || x2 - x1 <= view - 2 * margin) {
      var inView = x1 >= box.scrollLeft + margin && x2 <= box.scrollLeft + view - margin;
      if (recentre || !inView) box.scrollLeft = Math.max(0, (x1 + x2) / 2 - view / 2);
      return;
    }
    var x = moved === 'end' ? x2 : x1;
    if (x < box.scrollLeft + margin || x > box.scrollLeft + view - margin) {
      box.scrollLeft = Math.max(0, x - view / 2);
    }
  }

  // ---- dragging ----

  function positionAt(p, clientX, widthPx) {
    var rect = p.inner.getBoundingClientRect();
    var x = Math.max(0, Math.min(widthPx, clientX - rect.left));
    return x / widthPx * state.work.length;
  }

  function startDrag(view, what, ev) {
    var p = seg[view];
    var widthPx = view === 'ov' ? 680 : 680 * seg.fineScale;
    var grabbedAt = positionAt(p, ev.clientX, widthPx);
    var from = { start: state.segment.start, end: state.segment.end };
    var target = ev.currentTarget;
    ev.preventDefault();
    stopPreview();
    seg.dragging = view;
    if (target.setPointerCapture && ev.pointerId !== undefined) {
      try { target.setPointerCapture(ev.pointerId); } catch (e) { /* mouse events */ }
    }
    var handleEl = what === 'start' ? p.start : what === 'end' ? p.end : null;
    if (handleEl) handleEl.classList.add('active');
    // Keyboard focus follows the handle that the mouse took.
    if (what === 'start') $('ov-start').focus();
    else if (what === 'end') $('ov-end').focus();

    function move(e) {
      var at = positionAt(p, e.clientX, widthPx);
      if (what === 'start') setSegment(at, state.segment.end, 'start');
      else if (what === 'end') setSegment(state.segment.start, at, 'end');
      else setSegment(from.start + (at - grabbedAt), from.end + (at - grabbedAt), 'both');
    }
    function up() {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', up);
      if (handleEl) handleEl.classList.remove('active');
      seg.dragging = null;
    }
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
  }

  function wireWave(view) {
    var p = seg[view];
    var widthPx = function () { return view === 'ov' ? 680 : 680 * seg.fineScale; };
    p.start.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); startDrag(view, 'start', ev); });
    p.end.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); startDrag(view, 'end', ev); });
    p.sel.addEventListener('pointerdown', function (ev) { ev.stopPropagation(); startDrag(view, 'both', ev); });
    p.inner.addEventListener('pointerdown', function (ev) {
      if (ev.button !== 0) return;
      var at = positionAt(p, ev.clientX, widthPx());
      var s = state.segment;
      if (view === 'ov') {
        // A click on the overview moves the part there, keeping its length.
        var length = s.end - s.start;
        setSegment(at - length / 2, at + length / 2, 'both');
        startDrag(view, 'both', ev);
      } else {
        // A click on the close-up moves the nearer handle there.
        var which = Math.abs(at - s.start) <= Math.abs(at - s.end) ? 'start' : 'end';
        if (which === 'start') setSegment(at, s.end, 'start');
        else setSegment(s.start, at, 'end');
        startDrag(view, which, ev);
      }
    });
  }

  // ---- keyboard on the handles ----

  function handleKey(which, ev) {
    var step;
    if (ev.ctrlKey || ev.altKey) step = 1;
    else if (ev.shiftKey) step = 100;
    else step = 10;
    var s = state.segment;
    var lim = limits();
    var value = which === 'start' ? s.start : s.end;
    switch (ev.key) {
      case 'ArrowLeft': case 'ArrowDown': case 'Left': case 'Down': value -= step; break;
      case 'ArrowRight': case 'ArrowUp': case 'Right': case 'Up': value += step; break;
      case 'PageDown': value -= 500; break;
      case 'PageUp': value += 500; break;
      case 'Home': value = which === 'start' ? 0 : s.start + lim.min; break;
      case 'End': value = which === 'start' ? s.end - lim.min : lim.len; break;
      case ' ': case 'Enter': ev.preventDefault(); togglePreview(); return;
      default: return;
    }
    ev.preventDefault();
    stopPreview();
    if (which === 'start') setSegment(value, s.end, 'start');
    else setSegment(s.start, value, 'end');
  }

  // ---- the time fields ----

  function applyTimeField(id) {
    var input = $(id);
    var value = V.parseTime(input.value);
    var s = state.segment;
    if (isNaN(value)) {
      say('msg-segment', 'error', 'That time cannot be read.', ' Write it as minutes:seconds.hundredths, for example 1:05.30.');
      drawSegmentFields();
      return;
    }
    clear('msg-segment');
    stopPreview();
    if (id === 'in-start') setSegment(value, s.end, 'start');
    else if (id === 'in-end') setSegment(s.start, value, 'end');
    else setSegment(s.start, s.start + value, 'end');
    drawSegmentFields();
  }

  function drawSegmentFields() {
    var s = state.segment;
    $('in-start').value = V.formatPosition(s.start);
    $('in-end').value = V.formatPosition(s.end);
    $('in-len').value = V.formatLength(s.end - s.start);
  }

  // ---- preview: the chosen part played in the page ----

  var preview = { playing: false, raf: 0 };

  function togglePreview() {
    if (preview.playing) stopPreview(); else startPreview();
  }

  function startPreview() {
    var player = $('player');
    var s = state.segment;
    clear('msg-segment');
    try {
      player.currentTime = s.start / 100;
    } catch (e) { /* not loaded yet; play() seeks once it can */ }
    var played = player.play();
    preview.playing = true;
    $('btn-play').textContent = '■ Stop';
    var from = s.start / 100;
    var seeked = false;
    function tick() {
      if (!preview.playing) return;
      if (!seeked && player.readyState >= 1 && Math.abs(player.currentTime - from) > 1) {
        player.currentTime = from;
      }
      seeked = true;
      var t = player.currentTime * 100;
      showPlayhead(t);
      if (t >= state.segment.end || player.ended) { stopPreview(); return; }
      preview.raf = requestAnimationFrame(tick);
    }
    preview.raf = requestAnimationFrame(tick);
    if (played && played.catch) {
      played.catch(function (err) {
        stopPreview();
        say('msg-segment', 'error', 'The part cannot be played here.',
          ' No sound output is available (' + (err && err.name ? err.name : 'error') + '). You can still make the ringtone.');
      });
    }
  }

  function stopPreview() {
    if (!preview.playing) return;
    preview.playing = false;
    cancelAnimationFrame(preview.raf);
    var player = $('player');
    try { player.pause(); } catch (e) { /* nothing to stop */ }
    $('btn-play').textContent = '▶ Play';
    showPlayhead(null);
  }

  function showPlayhead(cs) {
    [seg.ov, seg.fine].forEach(function (p, i) {
      if (cs === null) { p.playhead.classList.add('hidden'); return; }
      var width = i === 0 ? 680 : 680 * seg.fineScale;
      p.playhead.classList.remove('hidden');
      p.playhead.style.left = (cs / state.work.length * width) + 'px';
    });
  }

  // =====================================================================
  // Step 3: make the ringtone
  // =====================================================================

  // "1:05.30" -> "1m05s" for file names
  function nameTime(cs) {
    var sec = Math.floor(cs / 100);
    var m = Math.floor(sec / 60), s = sec % 60;
    return m + 'm' + (s < 10 ? '0' : '') + s + 's';
  }

  // Where the ringtone goes: next to the song the person chose, where they
  // will look for it; a CD track (or a song in a folder Velmora cannot write
  // to) goes into the Ringtones folder of the person's music folder.  Each
  // folder is offered with further names ("… (2).mp3"): the program never
  // replaces a file, and does not start when the name is taken.
  var RINGTONE_NAMES_PER_FOLDER = 99;
  function ringtoneTargets() {
    var s = state.segment;
    var suffix = ' - ringtone ' + nameTime(s.start) + '-' + nameTime(s.end);
    var title = state.source.kind === 'cd'
      ? state.source.name
      : V.stripExtension(V.baseName(state.source.path));
    var folders = [];
    if (state.source.kind === 'file' && state.source.path.charAt(0) === '/') {
      folders.push(V.dirName(state.source.path).replace(/\/$/, ''));
    }
    if (V.ringtonesFolder()) folders.push(V.ringtonesFolder().replace(/\/$/, ''));
    var targets = [];
    folders.forEach(function (folder) {
      for (var n = 1; n <= RINGTONE_NAMES_PER_FOLDER; n++) {
        targets.push(folder + '/' + title + suffix + (n > 1 ? ' (' + n + ')' : '') + '.mp3');
      }
    });
    return targets;
  }

  function makeRingtone() {
    stopPreview();
    var s = { start: state.segment.start, end: state.segment.end };
    var normalize = $('chk-normalize').checked;
    var targets = ringtoneTargets();
    var stages = ['Cutting the ringtone'];
    if (normalize) stages.push('Evening out the loudness');
    showBusy('Making your ringtone', state.source.name + ' · ' + V.formatPosition(s.start) +
      ' to ' + V.formatPosition(s.end), stages, 3);
    setStage(0);

    function attempt(i) {
      var out = targets[i];
      return runJob(toolJob(function () {
        return ext.DTE_MakeRingtone(state.work.mp3, out, s.start, s.end);
      }, 'DTE_rtStatus', true)).then(function (r) {
        if (!r.started && i + 1 < targets.length) return attempt(i + 1);  // that name is taken
        var next = i + 1;
        while (next < targets.length && V.dirName(targets[next]) === V.dirName(out)) next++;
        if (r.started && !r.cancelled && r.status !== JOB_OK && next < targets.length) {
          return attempt(next);  // that folder may not take new files: try the next
        }
        r.path = out;
        r.fallback = V.dirName(out) !== V.dirName(targets[0]);
        return r;
      });
    }

    attempt(0).then(function (r) {
      if (!r.started) return backToSegment('error', 'Velmora could not start making the ringtone.', ' Please try again.');
      if (r.cancelled) return backToSegment('info', 'Cancelled.', ' The ringtone was not made. Your part is kept.');
      if (r.status !== JOB_OK) {
        return backToSegment('error', 'The ringtone could not be made.',
          ' Velmora could not write it to ' + V.dirName(r.path) + '. Please try again.');
      }
      state.ringtone = { path: r.path, start: s.start, end: s.end, normalized: false, fallback: r.fallback };
      trace('ringtone ' + s.start + ' ' + s.end + ' ' + r.path);
      if (!normalize) return showDone();
      setStage(1);
      setProgress(0, '0 %');
      return runJob({
        start: function () { return ext.DTE_NormalizeAudio(r.path); },
        status: function () { return ext.DTE_norStatus; },
        isFinal: function (st) { return st >= NOR_DONE; },
        percent: function (st) { return Math.min(99, st); },
        cancellable: false
      }).then(function (n) {
        trace('normalized ' + n.status);
        if (n.started && n.status === NOR_DONE) {
          state.ringtone.normalized = true;
          showDone();
        } else {
          var which = n.status === 201 ? 'first' : n.status === 202 ? 'second' : n.status === 203 ? 'third' : '';
          showDone();
          say('msg-done', 'error', 'The loudness could not be evened out' +
            (which ? ' (the ' + which + ' of three passes failed)' : '') + '.',
            ' The ringtone is saved as it was cut. You can try again from “Change the part”.');
        }
      });
    });
  }

  function backToSegment(kind, title, text) {
    showSegment();
    say('msg-segment', kind, title, text);
    focus('btn-make');
  }

  // =====================================================================
  // Step 4: the ringtone, saved; send it to the phone
  // =====================================================================

  function showDone() {
    var rt = state.ringtone;
    $('done-path').textContent = rt.path;
    var facts = V.formatLength(rt.end - rt.start) + ' from ' + V.formatPosition(rt.start) +
      ' to ' + V.formatPosition(rt.end) + ' of ' + state.source.name + ', MP3' +
      (rt.normalized ? ', loudness evened out' : '') + '.';
    if (rt.fallback && state.source.kind === 'file') {
      facts += ' The song’s folder does not take new files, so it is in the Ringtones folder of your music folder.';
    }
    $('done-facts').textContent = facts;
    // "Save a copy as…" is a download link.  It asks for a new window, which
    // the program answers with a download and its save dialog; were that
    // ever missing, the click would do nothing rather than replace this page
    // with the ringtone file.
    var link = $('lnk-saveas');
    link.href = V.fileUrl(rt.path);
    link.setAttribute('download', V.baseName(rt.path));
    $('rt-player').src = V.fileUrl(rt.path);
    stopRingtone();
    clear('msg-done');
    clear('msg-send');
    showScreen('done', 3, 'btn-send');
  }

  var rtPlaying = false;
  function toggleRingtone() {
    var p = $('rt-player');
    if (rtPlaying) { stopRingtone(); return; }
    p.currentTime = 0;
    var played = p.play();
    rtPlaying = true;
    $('btn-play-rt').textContent = '■ Stop';
    if (played && played.catch) {
      played.catch(function (err) {
        stopRingtone();
        say('msg-done', 'error', 'The ringtone cannot be played here.',
          ' No sound output is available (' + (err && err.name ? err.name : 'error') + ').');
      });
    }
  }
  function stopRingtone() {
    rtPlaying = false;
    try { $('rt-player').pause(); } catch (e) { /* nothing to stop */ }
    $('btn-play-rt').textContent = '▶ Play ringtone';
  }

  function checkPhone() {
    var answer = ext.DTE_ShowCompatibility();
    if (answer) {
      $('in-phone').value = answer;
      savePhone();
    }
    focus('in-phone');
  }

  function savePhone() {
    var v = $('in-phone').value.trim();
    if (v !== state.phone) { state.phone = v; ext.DTE_SetTEPhone(v); }
  }
  function saveNetwork() {
    var v = $('in-network').value.trim();
    if (v !== state.network) { state.network = v; ext.DTE_SetTENetwork(v); }
  }

  function send() {
    savePhone();
    saveNetwork();
    stopRingtone();
    var rt = state.ringtone;
    var sid = V.randomId(16);
    showBusy('Sending your ringtone', V.baseName(rt.path), ['Sending to the Velmora server'], 4);
    setStage(0);
    setProgress(0, '0 %');
    runJob({
      start: function () { return ext.DTE_UploadRingtone(rt.path, sid); },
      status: function () { return ext.DTE_upStatus; },
      isFinal: function (s) { return s >= UP_DONE; },
      percent: function (s) { return s; },
      cancellable: true
    }).then(function (r) {
      trace('sent ' + r.status + ' ' + sid);
      showScreen('done', 4, 'btn-send');
      if (!r.started) {
        return say('msg-send', 'error', 'Velmora could not start sending.', ' Please try again.');
      }
      if (r.cancelled) return say('msg-send', 'info', 'Sending was cancelled.', ' Press “Send to my phone” to try again.');
      if (r.status === UP_DONE) {
        return say('msg-send', 'ok', 'Sent.', ' The whole ringtone was sent to the Velmora server' +
          (state.phone ? ' for your ' + state.phone : '') + '. Your upload code is ' + sid + '.');
      }
      say('msg-send', 'error', 'The ringtone was not sent.',
        ' The connection to the Velmora server failed or was interrupted. Check that you are online and press “Send to my phone” to try again. Your ringtone stays saved.');
    });
  }

  // =====================================================================
  // Help and information
  // =====================================================================

  function openTip() {
    ext.DTE_ShowModalDialog('Velmora - Tip of the day', V.pageFolder() + '/tipOfTheDay.html', '', 100, 100, 476, 284);
  }

  // =====================================================================
  // Start
  // =====================================================================

  function wire() {
    $('btn-file').addEventListener('click', chooseFile);
    $('btn-cd').addEventListener('click', openCd);
    $('btn-last').addEventListener('click', function () {
      if (state.work && state.source) showSegment();
      else if (state.source) prepare([]);
    });

    $('sel-drive').addEventListener('change', listTracks);
    $('btn-cd-refresh').addEventListener('click', listDrives);
    $('btn-cd-back').addEventListener('click', function () { backToChoose(); });
    $('btn-cd-copy').addEventListener('click', copyTrack);
    $('sel-track').addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') { ev.preventDefault(); copyTrack(); }
    });
    $('sel-track').addEventListener('dblclick', function (ev) {
      if (ev.target.tagName === 'LABEL' || ev.target.tagName === 'INPUT') copyTrack();
    });

    $('btn-busy-cancel').addEventListener('click', function () { if (busy.job) busy.job.cancel(); });

    seg.ov = waveParts($('ov'));
    seg.fine = waveParts($('fine'), $('fine').querySelector('.fine-inner'));
    wireWave('ov');
    wireWave('fine');
    $('ov-start').addEventListener('keydown', function (ev) { handleKey('start', ev); });
    $('ov-end').addEventListener('keydown', function (ev) { handleKey('end', ev); });
    ['in-start', 'in-end', 'in-len'].forEach(function (id) {
      $(id).addEventListener('change', function () { applyTimeField(id); });
      $(id).addEventListener('keydown', function (ev) {
        if (ev.key === 'Enter') { ev.preventDefault(); applyTimeField(id); }
        if (ev.key === 'Escape') { drawSegmentFields(); }
      });
    });
    $('btn-play').addEventListener('click', togglePreview);
    $('player').addEventListener('error', function () {
      if (preview.playing) {
        stopPreview();
        say('msg-segment', 'error', 'The part cannot be played here.', ' You can still make the ringtone.');
      }
    });
    $('chk-normalize').addEventListener('change', function () {
      state.normalize = $('chk-normalize').checked;
      ext.DTE_SetTENVCheck(state.normalize ? '1' : '0');
    });
    $('btn-seg-back').addEventListener('click', function () { stopPreview(); backToChoose(); });
    $('btn-make').addEventListener('click', makeRingtone);

    $('btn-play-rt').addEventListener('click', toggleRingtone);
    $('rt-player').addEventListener('ended', stopRingtone);
    $('btn-phone-check').addEventListener('click', checkPhone);
    $('in-phone').addEventListener('change', savePhone);
    $('in-network').addEventListener('change', saveNetwork);
    ['in-phone', 'in-network'].forEach(function (id) {
      $(id).addEventListener('keydown', function (ev) {
        if (ev.key === 'Enter') { ev.preventDefault(); send(); }
      });
    });
    $('btn-send').addEventListener('click', send);
    $('btn-done-segment').addEventListener('click', function () { stopRingtone(); showSegment(); });
    $('btn-done-new').addEventListener('click', function () {
      stopRingtone();
      backToChoose();
    });

    $('lnk-usage').addEventListener('click', function () { ext.DTE_ShowUsage(); });
    $('lnk-compat').addEventListener('click', function () {
      var answer = ext.DTE_ShowCompatibility();
      if (answer) { $('in-phone').value = answer; savePhone(); }
    });
    $('lnk-contact').addEventListener('click', function () { ext.DTE_ShowContact(); });
    $('lnk-tip').addEventListener('click', openTip);
    $('lnk-about').addEventListener('click', function () { ext.DTE_ShowAboutBox(); });

    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape' && currentScreen === 'busy' && busy.job) {
        ev.preventDefault();
        busy.job.cancel();
      }
    });
  }

  function start() {
    if (!V.requireProgram('main')) return;
    wire();
    state.phone = String(ext.DTE_GetTEPhone() || '');
    state.network = String(ext.DTE_GetTENetwork() || '');
    state.normalize = String(ext.DTE_GetTENVCheck() || '') === '1';
    $('in-phone').value = state.phone;
    $('in-network').value = state.network;
    $('chk-normalize').checked = state.normalize;

    var given = String(ext.DTE_clFileName || '');
    if (given) {
      useSource({ kind: 'file', path: given, name: V.baseName(given) });
    } else {
      showScreen('choose', 1, 'btn-file');
    }
  }

  start();
})();

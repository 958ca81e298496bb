/* A track of an audio CD: the drives and their tracks are listed, the
   chosen track is copied into the working folder, and the copy goes on as
   a song does. */
Road.cd = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const jobs = Road.jobs;
  const $ = ui.$;
  const ext = V.ext();

  const RIP_MESSAGES = {};
  RIP_MESSAGES[C.RIP.BAD_DRIVE] = _('The CD drive is no longer there. Press “Look again”.');
  RIP_MESSAGES[C.RIP.NO_HANDLE] = _('Velmora could not open the CD drive. Another program may be using it.');
  RIP_MESSAGES[C.RIP.NO_DISC] = _('There is no readable disc in the drive.');
  RIP_MESSAGES[C.RIP.BAD_TRACK] = _('That track is not on the disc in the drive. Was the disc changed? Press “Look again”.');
  RIP_MESSAGES[C.RIP.SINGLE_TRACK] = _('This disc has only one track and is not an audio CD.');
  RIP_MESSAGES[C.RIP.DATA_TRACK] = _('That track holds data, not music. Choose another track.');
  RIP_MESSAGES[C.RIP.NO_BUFFER] = _('There was not enough memory to copy the track.');
  RIP_MESSAGES[C.RIP.FILE_ERROR] = _('Velmora could not write the copy into its folder for working files.');
  RIP_MESSAGES[C.RIP.READ_ERROR] = _('The drive could not read the track. The disc may be scratched or dirty.');
  RIP_MESSAGES[C.RIP.BROKEN] = _('Copying was cancelled.');

  // The program's answers about drives and tracks, in the person's words.
  const TRACK_ERRORS = {
    [C.CD_ERRORS.NO_DRIVES]: _('No CD drive was found.'),
    [C.CD_ERRORS.INVALID_DRIVE]: _('That drive is no longer there. Press “Look again”.'),
    [C.CD_ERRORS.NO_HANDLE]: _('Velmora could not open this drive. Another program may be using it.'),
    [C.CD_ERRORS.NO_DISC]: _('There is no disc in this drive. Insert an audio CD and press “Look again”.'),
    [C.CD_ERRORS.NOT_AUDIO]: _('The disc in this drive is not an audio CD.')
  };
  // The track list's entry for a track that holds data.
  const DATA_TRACK = C.DATA_TRACK;
  const LIST_SEPARATOR = C.LIST_SEPARATOR;

  // The drives and tracks last listed.
  const listed = { drives: [], tracks: [] };

  function open() {
    ui.clear('msg-choose');
    ui.clear('msg-cd');
    ui.showScreen('cd', 1);
    listDrives();
    ui.focus($('sel-drive').disabled ? 'btn-cd-refresh' : 'sel-drive');
  }

  function listDrives() {
    const sel = $('sel-drive');
    const keep = sel.selectedIndex;
    const answer = String(ext.DTE_GetDrivesInfo());
    sel.innerHTML = '';
    listed.drives = [];
    if (answer.indexOf('ERROR:') === 0) {
      ui.say('msg-cd', 'error', TRACK_ERRORS[answer] || answer.replace(/^ERROR:\s*/, ''),
        _(' Connect a CD drive and press “Look again”.'));
      sel.disabled = true;
      fillTracks([]);
      return;
    }
    sel.disabled = false;
    listed.drives = answer.split(LIST_SEPARATOR);
    listed.drives.forEach(function (name, i) {
      const o = document.createElement('option');
      o.value = String(i);
      o.textContent = (i + 1) + '. ' + (name.trim() || _('CD drive'));
      sel.appendChild(o);
    });
    sel.selectedIndex = keep >= 0 && keep < listed.drives.length ? keep : 0;
    listTracks();
  }

  function listTracks() {
    ui.clear('msg-cd');
    const drive = $('sel-drive').selectedIndex;
    if (drive < 0) { fillTracks([]); return; }
    const answer = String(ext.DTE_GetTracksInfo(drive));
    if (answer.indexOf('ERROR:') === 0) {
      ui.say('msg-cd', 'error', TRACK_ERRORS[answer] || answer.replace(/^ERROR:\s*/, ''), '');
      fillTracks([]);
      return;
    }
    fillTracks(answer.split(LIST_SEPARATOR));
  }

  function selectedTrack() {
    const checked = document.querySelector('#sel-track input:checked');
    return checked ? Number(checked.value) : -1;
  }

  function fillTracks(items) {
    const box = $('sel-track');
    const keep = selectedTrack();
    box.innerHTML = '';
    listed.tracks = items;
    let firstAudio = -1;
    let chosen = null;
    items.forEach(function (item, i) {
      const label = document.createElement('label');
      const radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'track';
      radio.value = String(i);
      radio.id = 'track-' + i;
      let text = _f('Track {0}', (i < 9 ? '\u00a0' : '') + (i + 1)) + '\u00a0\u00a0';
      if (item === DATA_TRACK) {
        radio.disabled = true;
        label.className = 'data';
        text += _('data');
        label.title = _('A data track, not music');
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

  // The CD screen again after a copy that did not go through, with why.
  function showAgain(say) {
    ui.showScreen('cd', 1, 'btn-cd-copy');
    ui.say('msg-cd', say[0], say[1], say[2]);
  }

  function back(kind, title, text) { return { to: 'cd', say: [kind, title, text || ''] }; }

  // The track to copy, {drive, track}, or null (and a message) when no
  // music track is chosen.
  function chosenTrack() {
    const drive = $('sel-drive').selectedIndex;
    const track = selectedTrack();
    if (drive < 0 || track < 0 || listed.tracks[track] === DATA_TRACK) {
      ui.say('msg-cd', 'error', _('Choose a music track first.'), '');
      ui.focus('sel-drive');
      return null;
    }
    return { drive: drive, track: track };
  }

  // Copies the chosen track; answers where the road goes: on to preparing
  // the copy as a song, or back to the CD screen with the reason.
  async function copy(chosen) {
    const drive = chosen.drive, track = chosen.track;
    const driveName = listed.drives[drive] || 'CD';
    const label = _f('CD track {0}', track + 1);
    // Not ".wav": the transcode job clears those from the temp folder when
    // it ends, and the copy must survive a failed or cancelled transcode.
    // One name for every copy, so a track's worth of audio is never left
    // behind more than once.
    const wav = V.tempFolder() + 'cd-track.cdwav';
    jobs.showBusy(_('Copying the CD track'), _f('{0} from {1}', label, driveName.trim()),
      [_('Copying the track'), _('Reading the song'), _('Drawing the waveform')], 1);
    jobs.setStage(0);
    jobs.setProgress(0, '0 %');
    const r = await jobs.run(jobs.counted(function () {
      return ext.DTE_GrabAudioDataFromCD(String(drive), String(track), wav);
    }, 'DTE_ripStatus', C.RIP.DONE, true));
    if (!r.started) return back('error', _('Velmora could not start copying the track.'), _(' Please try again.'));
    if (r.cancelled || r.status === C.RIP.BROKEN) return back('info', _('Copying was cancelled.'));
    if (r.status !== C.RIP.DONE) {
      return back('error', RIP_MESSAGES[r.status] || _f('Copying the track failed ({0}).', r.status));
    }
    return { to: 'prepare', source: { kind: 'cd', path: wav, name: label, drive: driveName.trim() },
      before: [_('Copying the track')] };
  }

  // The track list: Enter copies the chosen track, a double click copies
  // the track clicked.  `road` goes on from this screen.
  function wire(road) {
    $('sel-drive').addEventListener('change', listTracks);
    $('btn-cd-refresh').addEventListener('click', listDrives);
    $('btn-cd-back').addEventListener('click', function () { road.back(); });
    $('btn-cd-copy').addEventListener('click', function () { road.copyTrack(); });
    $('sel-track').addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') { ev.preventDefault(); road.copyTrack(); }
    });
    $('sel-track').addEventListener('dblclick', function (ev) {
      if (ev.target.tagName === 'LABEL' || ev.target.tagName === 'INPUT') road.copyTrack();
    });
  }

  return { open: open, showAgain: showAgain, chosenTrack: chosenTrack, copy: copy, wire: wire };
})();

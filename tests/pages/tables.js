/* The start page's road as tables of the program's answers: each row
   scripts the DTE_ answers (a value, a sequence read one by one with the
   last repeated, or a function of the call's arguments), presses what a
   person presses, and says which screen the page must end on and what it
   must say there.  Status codes and failure causes are the contract's
   (Road.C); every failing row checks that its message names the cause.

   The test opens the page with tmp=<its working folder>/ and
   ringtones=RINGTONES; the song is SONG. */
const PageTables = (function () {
  'use strict';

  const SONG = '/music/Band/Song.mp3';
  const SONG_FOLDER = '/music/Band';
  const RINGTONES = '/home/person/Music/Ringtones';

  function prefixed(a, b) { return a.slice(0, b.length) === b; }
  function of(calls, name) { return calls.filter(function (c) { return c[0] === name; }); }
  function text(el) { return el ? el.textContent : ''; }

  // A job that runs until Cancel breaks it, then ends with `after`.
  function breakable(C, running, after) {
    let broken = false;
    return {
      status: function () { return broken ? after : running; },
      brk: function () { broken = true; }
    };
  }

  // A song read and drawn without trouble, `length` hundredths long.
  function readable(C, more) {
    return Object.assign({
      DTE_SelectMediaFile: SONG,
      DTE_TranscodeMedia: true,
      DTE_tsStatus: [C.JOB.RUNNING, C.JOB.RUNNING, C.JOB.OK],
      DTE_wfStatus: [C.JOB.RUNNING, C.JOB.OK],
      DTE_songLength: 24000
    }, more || {});
  }

  function cause(C, what, path) { return what + C.LIST_SEPARATOR + path; }

  // ---- choosing a song: the transcode and waveform jobs ----

  function prepare(C) {
    const choose = [{ click: 'btn-file' }];
    const cancel = breakable(C, C.JOB.RUNNING, C.JOB.FAILED);
    return [
      { name: 'a song is read and drawn: the part screen', answers: readable(C), steps: choose,
        want: { screen: 'segment', quiet: ['msg-segment'], check: function (calls, $) {
          const t = of(calls, 'DTE_TranscodeMedia')[0];
          if (!t || t[1] !== SONG || t[2] !== '' || !t[3].endsWith(C.WORKING_WAV_EXTENSION)) {
            return 'transcoded as ' + JSON.stringify(t);
          }
          if (text($('seg-song')).indexOf('Song.mp3') < 0) return 'part screen shows ' + text($('seg-song'));
          return '';
        } } },
      { name: 'a song given to the program is read at the start', steps: [{ wait: true }],
        answers: readable(C, { DTE_clFileName: '/music/Other/Given.ogg' }),
        want: { screen: 'segment', check: function (calls, $) {
          return text($('seg-song')).indexOf('Given.ogg') < 0 ? 'part screen shows ' + text($('seg-song')) : '';
        } } },
      { name: 'choosing is cancelled: nothing changes', steps: choose,
        answers: readable(C, { DTE_SelectMediaFile: '' }),
        want: { screen: 'choose', quiet: ['msg-choose'], check: function (calls) {
          return of(calls, 'DTE_TranscodeMedia').length ? 'a song was read' : '';
        } } },
      { name: 'the transcode does not start', steps: choose,
        answers: readable(C, { DTE_TranscodeMedia: false }),
        want: { screen: 'choose', say: ['msg-choose', 'error', 'Velmora could not start reading the song.'] } },
      { name: 'a damaged song is refused and not offered again', steps: choose,
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED] }),
        want: { screen: 'choose', say: ['msg-choose', 'error', 'Velmora could not read \u201cSong.mp3\u201d.', 'damaged'],
          check: function (calls, $) { return $('last-song').classList.contains('hidden') ? '' : 'the song is still offered'; } } },
      { name: 'the working folder is full', steps: choose,
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED],
          DTE_GetFailureInfo: cause(C, C.CAUSE.NO_ROOM, '/var/tmp/work') }),
        want: { screen: 'choose', say: ['msg-choose', 'error', 'There is no room left in /var/tmp/work.'],
          check: function (calls, $) { return $('last-song').classList.contains('hidden') ? 'the song is no longer offered' : ''; } } },
      { name: 'the song was deleted', steps: choose,
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED],
          DTE_GetFailureInfo: cause(C, C.CAUSE.SONG_MISSING, SONG) }),
        want: { screen: 'choose', say: ['msg-choose', 'error', '\u201cSong.mp3\u201d is no longer there.', SONG] } },
      { name: 'ffmpeg is missing', steps: choose,
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED],
          DTE_GetFailureInfo: cause(C, C.CAUSE.TOOL_MISSING, '/usr/bin/ffmpeg') }),
        want: { screen: 'choose', say: ['msg-choose', 'error', 'Velmora could not start ffmpeg.', '/usr/bin/ffmpeg'] } },
      { name: 'Cancel while the song is read', steps: [{ click: 'btn-file', running: true }, { click: 'btn-busy-cancel' }],
        answers: readable(C, { DTE_tsStatus: cancel.status, DTE_BreakAsyncOperation: cancel.brk }),
        want: { screen: 'choose', say: ['msg-choose', 'info', 'Cancelled.', 'The song was not read.'] } },
      { name: 'the waveform job fails: Velmora\'s fault, not the song\'s', steps: choose,
        answers: readable(C, { DTE_wfStatus: [C.JOB.RUNNING, C.JOB.FAILED] }),
        want: { screen: 'choose',
          say: ['msg-choose', 'error', 'Velmora could not draw the waveform of \u201cSong.mp3\u201d.', 'a fault in Velmora'],
          check: function (calls, $) { return $('last-song').classList.contains('hidden') ? 'the song is no longer offered' : ''; } } },
      { name: 'the waveform job finds the working folder full', steps: choose,
        answers: readable(C, { DTE_wfStatus: [C.JOB.RUNNING, C.JOB.FAILED],
          DTE_GetFailureInfo: cause(C, C.CAUSE.CANNOT_WRITE, '/var/tmp/work') }),
        want: { screen: 'choose', say: ['msg-choose', 'error', 'Velmora could not write to /var/tmp/work.'] } },
      // Read on behind the part screen: the close-up's stretch is decoded
      // ahead only when the reading is far from it.
      { name: 'an hour streams: the close-up\'s stretch is decoded ahead', steps: choose,
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING], DTE_DecodeStretch: true,
          DTE_GetStreamInfo: JSON.stringify({ length: 360000, decoded: 0 }) }),
        want: { screen: 'segment', check: function (calls) {
          return of(calls, 'DTE_DecodeStretch').length ? '' : 'no stretch asked for';
        } } },
      { name: 'four minutes stream: the reading itself soon reaches the close-up', steps: choose,
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING], DTE_DecodeStretch: true,
          DTE_GetStreamInfo: JSON.stringify({ length: 24000, decoded: 0 }) }),
        want: { screen: 'segment', check: function (calls) {
          return of(calls, 'DTE_DecodeStretch').length ? 'a stretch was asked for' : '';
        } } },
      { name: 'a song shorter than a ringtone is refused', steps: choose,
        answers: readable(C, { DTE_songLength: C.MIN_LENGTH / 2 }),
        want: { screen: 'choose', say: ['msg-choose', 'error', '\u201cSong.mp3\u201d is too short for a ringtone.', 'It lasts 0.50 s'],
          check: function (calls, $) { return $('last-song').classList.contains('hidden') ? '' : 'the song is still offered'; } } }
    ];
  }

  // ---- making the ringtone: the cut, its fallbacks, the loudness ----

  function ringtone(C) {
    const steps = [{ click: 'btn-file' }, { click: 'btn-make' }];
    const ext = C.RINGTONE_FORMATS[0].extension;
    const inSongFolder = SONG_FOLDER + '/Song - ringtone ';

    // The cut job: `taken` answers whether the job started for each name
    // in turn, `statuses` the job's end for each started cut, `causes`
    // why each failed cut failed ('<cause>' of the folder it tried, or '').
    function cutting(more) {
      let last = '';
      const a = readable(C, {
        DTE_MakeRingtone: function (from, out) { last = out; return true; },
        DTE_rtStatus: [C.JOB.RUNNING, C.JOB.OK]
      });
      if (more.causes) {
        let n = 0;
        a.DTE_GetFailureInfo = function (job) {
          const c = more.causes[Math.min(n++, more.causes.length - 1)];
          return c ? cause(C, c, last.slice(0, last.lastIndexOf('/'))) : '';
        };
      }
      const given = Object.assign({}, more);
      delete given.causes;
      return Object.assign(a, given);
    }
    const cuts = function (calls) { return of(calls, 'DTE_MakeRingtone').map(function (c) { return c[2]; }); };
    const failedOnce = [C.JOB.RUNNING, C.JOB.FAILED, C.JOB.RUNNING, C.JOB.OK];
    const failing = [C.JOB.RUNNING, C.JOB.FAILED];
    const cancel = breakable(C, C.JOB.RUNNING, C.JOB.FAILED);

    return [
      { name: 'the ringtone goes next to the song', steps: steps, answers: cutting({}),
        want: { screen: 'done', quiet: ['msg-done'], check: function (calls, $) {
          const out = cuts(calls);
          if (out.length !== 1 || !prefixed(out[0], inSongFolder) || !out[0].endsWith(ext)) return 'cut into ' + out;
          if (text($('done-path')) !== out[0]) return 'done screen shows ' + text($('done-path'));
          return text($('done-facts')).indexOf('Ringtones folder') >= 0 ? 'told of a fallback' : '';
        } } },
      { name: 'a name that is taken: the next name', steps: steps, answers: cutting({ DTE_MakeRingtone: [false, true] }),
        want: { screen: 'done', check: function (calls) {
          const out = cuts(calls);
          return out.length === 2 && out[1] === out[0].slice(0, -ext.length) + ' (2)' + ext ? '' : 'cut into ' + out;
        } } },
      { name: 'a name taken while the part was cut: the next name', steps: steps,
        answers: cutting({ DTE_rtStatus: failedOnce, causes: [C.CAUSE.NAME_TAKEN] }),
        want: { screen: 'done', check: function (calls) {
          const out = cuts(calls);
          return out.length === 2 && out[1].indexOf(' (2)') > 0 && prefixed(out[1], inSongFolder) ? '' : 'cut into ' + out;
        } } },
      { name: 'the song\'s folder is full: the Ringtones folder', steps: steps,
        answers: cutting({ DTE_rtStatus: failedOnce, causes: [C.CAUSE.NO_ROOM, ''] }),
        want: { screen: 'done', quiet: ['msg-done'], check: function (calls, $) {
          const out = cuts(calls);
          if (out.length !== 2 || !prefixed(out[1], RINGTONES + '/Song - ringtone ')) return 'cut into ' + out;
          return text($('done-facts')).indexOf('Ringtones folder') < 0 ? 'not told of the fallback: ' + text($('done-facts')) : '';
        } } },
      { name: 'the song\'s folder is read-only: the Ringtones folder', steps: steps,
        answers: cutting({ DTE_rtStatus: failedOnce, causes: [C.CAUSE.CANNOT_WRITE, ''] }),
        want: { screen: 'done', check: function (calls) {
          const out = cuts(calls);
          return out.length === 2 && prefixed(out[1], RINGTONES + '/') ? '' : 'cut into ' + out;
        } } },
      { name: 'every folder is full: back to the part with the last folder', steps: steps,
        answers: cutting({ DTE_rtStatus: failing, causes: [C.CAUSE.NO_ROOM] }),
        want: { screen: 'segment', say: ['msg-segment', 'error', 'There is no room left in ' + RINGTONES + '.'],
          check: function (calls) { return cuts(calls).length === 2 ? '' : 'cut into ' + cuts(calls); } } },
      { name: 'an unknown failure in every folder', steps: steps,
        answers: cutting({ DTE_rtStatus: failing }),
        want: { screen: 'segment', say: ['msg-segment', 'error', 'The ringtone could not be made.', RINGTONES] } },
      { name: 'the song was deleted: no other folder is tried', steps: steps,
        answers: cutting({ DTE_rtStatus: failing, causes: [C.CAUSE.SONG_MISSING] }),
        want: { screen: 'segment', say: ['msg-segment', 'error', 'is no longer there.'],
          check: function (calls) { return cuts(calls).length === 1 ? '' : 'cut into ' + cuts(calls); } } },
      { name: 'the song cannot be read any more', steps: steps,
        answers: cutting({ DTE_rtStatus: failing, causes: [C.CAUSE.UNREADABLE] }),
        want: { screen: 'segment', say: ['msg-segment', 'error', 'Velmora could not read \u201cSong.mp3\u201d to cut the ringtone.'] } },
      { name: 'a part that ends before it starts', steps: steps,
        answers: cutting({ DTE_rtStatus: failing, causes: [C.CAUSE.BAD_PART] }),
        want: { screen: 'segment', say: ['msg-segment', 'error', 'The part could not be cut.', 'Its end lies before its start.'] } },
      { name: 'ffmpeg stops before the ringtone is whole', steps: steps,
        answers: cutting({ DTE_rtStatus: failing, causes: [C.CAUSE.INCOMPLETE] }),
        want: { screen: 'segment', say: ['msg-segment', 'error', 'The ringtone could not be made whole.'] } },
      { name: 'no name can be started', steps: steps, answers: cutting({ DTE_MakeRingtone: false }),
        want: { screen: 'segment', say: ['msg-segment', 'error', 'Velmora could not start making the ringtone.'] } },
      { name: 'Cancel while the part is cut: the part is kept', steps: [{ click: 'btn-file' }, { click: 'btn-make', running: true },
        { click: 'btn-busy-cancel' }],
        answers: cutting({ DTE_rtStatus: cancel.status, DTE_BreakAsyncOperation: cancel.brk }),
        want: { screen: 'segment', say: ['msg-segment', 'info', 'Cancelled.', 'Your part is kept.'] } },
      { name: 'the loudness is evened out', steps: steps,
        answers: cutting({ DTE_GetTENVCheck: '1', DTE_NormalizeAudio: true,
          DTE_norStatus: [C.NORMALIZE.FIRST_PASS, C.NORMALIZE.SECOND_PASS, C.NORMALIZE.THIRD_PASS, C.NORMALIZE.DONE] }),
        want: { screen: 'done', quiet: ['msg-done'], check: function (calls, $) {
          const n = of(calls, 'DTE_NormalizeAudio');
          if (n.length !== 1 || n[0][1] !== cuts(calls)[0]) return 'evened out ' + JSON.stringify(n);
          return text($('done-facts')).indexOf('loudness evened out') < 0 ? 'facts: ' + text($('done-facts')) : '';
        } } },
      { name: 'the second loudness pass fails: the ringtone stays as cut', steps: steps,
        answers: cutting({ DTE_GetTENVCheck: '1', DTE_NormalizeAudio: true,
          DTE_norStatus: [C.NORMALIZE.FIRST_PASS, C.NORMALIZE.SECOND_FAILED] }),
        want: { screen: 'done', say: ['msg-done', 'error', 'The loudness could not be evened out (the second of three passes failed).',
          'saved as it was cut'] } },
      { name: 'the loudness job finds the folder full', steps: steps,
        answers: cutting({ DTE_GetTENVCheck: '1', DTE_NormalizeAudio: true,
          DTE_norStatus: [C.NORMALIZE.FIRST_PASS, C.NORMALIZE.FIRST_FAILED],
          DTE_GetFailureInfo: function (job) { return job === 'nor' ? cause(C, C.CAUSE.NO_ROOM, SONG_FOLDER) : ''; } }),
        want: { screen: 'done', say: ['msg-done', 'error', 'There is no room left in ' + SONG_FOLDER + '.',
          'the ringtone is saved as it was cut'] } }
    ];
  }

  // ---- a CD track ----

  function cd(C) {
    const tracks = ['15000', '22500', C.DATA_TRACK].join(C.LIST_SEPARATOR);
    function disc(more) {
      return readable(C, Object.assign({
        DTE_GetDrivesInfo: 'Drive A',
        DTE_GetTracksInfo: tracks,
        DTE_GrabAudioDataFromCD: true,
        DTE_ripStatus: [0, 40, C.RIP.DONE]
      }, more || {}));
    }
    const copy = [{ click: 'btn-cd' }, { click: 'btn-cd-copy' }];
    const cancel = breakable(C, 10, C.RIP.BROKEN);
    const rows = [
      { name: 'a track is copied, then read as a song', steps: copy, answers: disc(),
        want: { screen: 'segment', check: function (calls, $) {
          const g = of(calls, 'DTE_GrabAudioDataFromCD')[0];
          const t = of(calls, 'DTE_TranscodeMedia')[0];
          if (!g || g[1] !== '0' || g[2] !== '0') return 'copied ' + JSON.stringify(g);
          if (!t || t[1] !== g[3]) return 'read ' + JSON.stringify(t) + ' after copying into ' + g[3];
          return text($('seg-song')).indexOf('CD track 1') < 0 ? 'part screen shows ' + text($('seg-song')) : '';
        } } },
      { name: 'the copy does not start', steps: copy, answers: disc({ DTE_GrabAudioDataFromCD: false }),
        want: { screen: 'cd', say: ['msg-cd', 'error', 'Velmora could not start copying the track.'] } },
      { name: 'Cancel while copying', steps: [{ click: 'btn-cd' }, { click: 'btn-cd-copy', running: true }, { click: 'btn-busy-cancel' }],
        answers: disc({ DTE_ripStatus: cancel.status, DTE_BreakAsyncOperation: cancel.brk }),
        want: { screen: 'cd', say: ['msg-cd', 'info', 'Copying was cancelled.'] } },
      { name: 'a status the page does not know is shown as a number', steps: copy, answers: disc({ DTE_ripStatus: [0, 299] }),
        want: { screen: 'cd', say: ['msg-cd', 'error', 'Copying the track failed (299).'] } },
      { name: 'no drive', steps: [{ click: 'btn-cd' }], answers: disc({ DTE_GetDrivesInfo: C.CD_ERRORS.NO_DRIVES }),
        want: { screen: 'cd', say: ['msg-cd', 'error', 'No CD drive was found.'] } },
      { name: 'no disc in the drive', steps: [{ click: 'btn-cd' }], answers: disc({ DTE_GetTracksInfo: C.CD_ERRORS.NO_DISC }),
        want: { screen: 'cd', say: ['msg-cd', 'error', 'There is no disc in this drive.'] } },
      { name: 'a disc of data only: nothing to copy', steps: [{ click: 'btn-cd' }, { key: 'sel-track', name: 'Enter' }],
        answers: disc({ DTE_GetTracksInfo: C.DATA_TRACK }),
        want: { screen: 'cd', say: ['msg-cd', 'error', 'Choose a music track first.'], check: function (calls, $) {
          if (!$('btn-cd-copy').disabled) return 'Copy is offered';
          return of(calls, 'DTE_GrabAudioDataFromCD').length ? 'a data track was copied' : '';
        } } },
      { name: 'the copy is read but refused as a song', steps: copy,
        answers: disc({ DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED] }),
        want: { screen: 'choose', say: ['msg-choose', 'error', 'Velmora could not read \u201cCD track 1\u201d.'] } }
    ];
    // Every way the copy fails, with its cause.
    [[C.RIP.BAD_DRIVE, 'The CD drive is no longer there.'],
     [C.RIP.NO_HANDLE, 'Velmora could not open the CD drive.'],
     [C.RIP.NO_DISC, 'There is no readable disc in the drive.'],
     [C.RIP.BAD_TRACK, 'That track is not on the disc in the drive.'],
     [C.RIP.DATA_TRACK, 'That track holds data, not music.'],
     [C.RIP.NO_BUFFER, 'There was not enough memory to copy the track.'],
     [C.RIP.FILE_ERROR, 'Velmora could not write the copy into its folder for working files.'],
     [C.RIP.READ_ERROR, 'The drive could not read the track.']].forEach(function (c) {
      rows.push({ name: 'the copy ends with ' + c[0], steps: copy, answers: disc({ DTE_ripStatus: [0, 30, c[0]] }),
        want: { screen: 'cd', say: ['msg-cd', 'error', c[1]] } });
    });
    return rows;
  }

  // ---- sending the ringtone ----

  function send(C) {
    const steps = [{ click: 'btn-file' }, { click: 'btn-make' }, { click: 'btn-send' }];
    const code = 'Your upload code is aaaaaaaaaaaaaaaa.';
    function sending(more) {
      return readable(C, Object.assign({
        DTE_MakeRingtone: true,
        DTE_rtStatus: [C.JOB.RUNNING, C.JOB.OK],
        DTE_GetTEPhone: 'Nokia 3310',
        DTE_UploadRingtone: true,
        DTE_upStatus: [0, 40, C.UPLOAD.DONE]
      }, more || {}));
    }
    const cancelEarly = breakable(C, 50, C.UPLOAD.FAILED);
    const cancelLate = breakable(C, 99, C.UPLOAD.DONE);
    const cancelling = function (job) {
      return [{ click: 'btn-file' }, { click: 'btn-make' }, { click: 'btn-send', running: true }, { click: 'btn-busy-cancel' }];
    };
    return [
      { name: 'the ringtone is sent', steps: steps, answers: sending(),
        want: { screen: 'done', say: ['msg-send', 'ok', 'Sent.', 'for your Nokia 3310', code], check: function (calls) {
          const up = of(calls, 'DTE_UploadRingtone');
          const cut = of(calls, 'DTE_MakeRingtone')[0];
          return up.length === 1 && up[0][1] === cut[2] && up[0][2] === 'aaaaaaaaaaaaaaaa' ? '' : 'sent ' + JSON.stringify(up);
        } } },
      { name: 'a phone typed in is kept and named', answers: sending(),
        steps: [{ click: 'btn-file' }, { click: 'btn-make' }, { set: 'in-phone', value: ' Pixel 7 ' }, { click: 'btn-send' }],
        want: { screen: 'done', say: ['msg-send', 'ok', 'Sent.', 'for your Pixel 7,'], check: function (calls) {
          const set = of(calls, 'DTE_SetTEPhone');
          return set.length === 1 && set[0][1] === 'Pixel 7' ? '' : 'phone kept as ' + JSON.stringify(set);
        } } },
      { name: 'the server refuses it: its reason is shown', steps: steps,
        answers: sending({ DTE_upStatus: [0, C.UPLOAD.FAILED], DTE_upMessage: 'The server answered 503 Service Unavailable.' }),
        want: { screen: 'done', say: ['msg-send', 'error', 'The ringtone was not sent.', 'The server answered 503 Service Unavailable.',
          'your ringtone stays saved'] } },
      { name: 'the connection fails without a reason', steps: steps,
        answers: sending({ DTE_upStatus: [0, C.UPLOAD.FAILED] }),
        want: { screen: 'done', say: ['msg-send', 'error', 'The ringtone was not sent.',
          'The connection to the Velmora server failed or was interrupted.'] } },
      { name: 'the send does not start', steps: steps, answers: sending({ DTE_UploadRingtone: false }),
        want: { screen: 'done', say: ['msg-send', 'error', 'Velmora could not start sending.'] } },
      { name: 'Cancel before the server has it all', steps: cancelling(),
        answers: sending({ DTE_upStatus: cancelEarly.status, DTE_BreakAsyncOperation: cancelEarly.brk, DTE_upMessage: 'Cancelled.' }),
        want: { screen: 'done', say: ['msg-send', 'info', 'Cancelled.', 'did not get the whole ringtone'] } },
      { name: 'Cancel too late: the server took it', steps: cancelling(),
        answers: sending({ DTE_upStatus: cancelLate.status, DTE_BreakAsyncOperation: cancelLate.brk }),
        want: { screen: 'done', say: ['msg-send', 'ok', 'Sent.', 'Cancel came too late to stop it.', code] } }
    ];
  }

  // ---- what the road keeps from screen to screen ----

  function road(C) {
    const moved = '1:10.00';
    const moveStart = { set: 'in-start', value: moved };
    const startIs = function (want) {
      return function (calls, $) { return $('in-start').value === want ? '' : 'the part starts at ' + $('in-start').value; };
    };
    const making = readable(C, { DTE_MakeRingtone: true, DTE_rtStatus: [C.JOB.RUNNING, C.JOB.OK] });
    return [
      { name: 'another song and back: the part is kept', answers: readable(C),
        steps: [{ click: 'btn-file' }, moveStart, { click: 'btn-seg-back' }, { click: 'btn-last' }],
        want: { screen: 'segment', check: startIs(moved) } },
      { name: 'a new song starts with the default part', answers: readable(C),
        steps: [{ click: 'btn-file' }, moveStart, { click: 'btn-seg-back' }, { click: 'btn-file' }],
        want: { screen: 'segment', check: function (calls, $) {
          const first = Road.rules.defaultSegment(24000).start;
          return startIs(Velmora.formatPosition(first))(calls, $) ||
            (of(calls, 'DTE_TranscodeMedia').length === 2 ? '' : 'the song was not read again');
        } } },
      { name: 'a song refused after a good one: the good one is no longer offered',
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING, C.JOB.OK, C.JOB.RUNNING, C.JOB.FAILED] }),
        steps: [{ click: 'btn-file' }, { click: 'btn-seg-back' }, { click: 'btn-file' }],
        want: { screen: 'choose', say: ['msg-choose', 'error', 'Velmora could not read'], check: function (calls, $) {
          return $('last-song').classList.contains('hidden') ? '' : 'the song is still offered';
        } } },
      { name: 'the part and fades chosen are the ones cut, and kept for a change', answers: making,
        steps: [{ click: 'btn-file' }, moveStart, { set: 'sel-fade-in', value: String(C.FADE_CHOICES[2]) },
          { click: 'btn-make' }, { click: 'btn-done-segment' }],
        want: { screen: 'segment', check: function (calls, $) {
          const cut = of(calls, 'DTE_MakeRingtone')[0];
          const start = Velmora.parseTime(moved);
          if (!cut || cut[3] !== start || cut[4] !== start + C.DEFAULT_LENGTH || cut[5] !== C.FADE_CHOICES[2] || cut[6] !== 0) {
            return 'cut ' + JSON.stringify(cut);
          }
          return startIs(moved)(calls, $) || ($('sel-fade-in').value === String(C.FADE_CHOICES[2]) ? '' : 'the fade was dropped');
        } } },
      { name: 'a new ringtone from the done screen: the song is offered again', answers: making,
        steps: [{ click: 'btn-file' }, { click: 'btn-make' }, { click: 'btn-done-new' }],
        want: { screen: 'choose', quiet: ['msg-choose'], check: function (calls, $) {
          if ($('last-song').classList.contains('hidden')) return 'the song is not offered';
          return document.activeElement === $('btn-last') ? '' : 'the focus is on ' + document.activeElement.id;
        } } },
      { name: 'the loudness setting is kept as the person sets it', answers: readable(C),
        steps: [{ click: 'btn-file' }, { click: 'chk-normalize' }],
        want: { screen: 'segment', check: function (calls) {
          const set = of(calls, 'DTE_SetTENVCheck');
          return set.length === 1 && set[0][1] === '1' ? '' : 'kept as ' + JSON.stringify(set);
        } } }
    ];
  }

  // ---- text from outside the page stays text ----

  // Markup as a song's name, a drive's, a server's answer or a folder could
  // carry it (a file's name has no slash): were it ever parsed, the
  // picture's handler would set window.PLANTED and the element "planted"
  // would be there.
  const PLANTED = '<img src=x onerror="window.PLANTED=1"><b id="planted">b';
  // What is wrong when outside markup was built, or ''.
  function built($) {
    if (window.PLANTED !== undefined) return 'a planted handler ran';
    if ($('planted')) return 'a planted element was built';
    const all = document.querySelectorAll('*');
    for (let i = 0; i < all.length; i++) {
      for (const a of Array.from(all[i].attributes)) {
        if (/^on/i.test(a.name)) return 'a handler attribute on <' + all[i].localName + '>';
      }
    }
    return '';
  }
  function showsText(id) {
    return function (calls, $) {
      return built($) || (text($(id)).indexOf(PLANTED) < 0 ? id + ' shows ' + JSON.stringify(text($(id))) : '');
    };
  }

  function outside(C) {
    const song = '/music/' + PLANTED + '.mp3';
    const choose = [{ click: 'btn-file' }];
    const copy = [{ click: 'btn-cd' }];
    const sent = [{ click: 'btn-file' }, { click: 'btn-make' }, { click: 'btn-send' }];
    const sending = function (more) {
      return readable(C, Object.assign({ DTE_MakeRingtone: true, DTE_rtStatus: [C.JOB.RUNNING, C.JOB.OK],
        DTE_UploadRingtone: true, DTE_upStatus: [0, C.UPLOAD.DONE] }, more));
    };
    return [
      { name: 'a song\'s file name with markup: the part screen', steps: choose,
        answers: readable(C, { DTE_SelectMediaFile: song }), want: { screen: 'segment', check: showsText('seg-song') } },
      { name: 'a song\'s file name with markup: the message it was not read', steps: choose,
        answers: readable(C, { DTE_SelectMediaFile: song, DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED] }),
        want: { screen: 'choose', check: showsText('msg-choose') } },
      { name: 'a song given to the program with markup, offered again on the choose screen', steps: [{ wait: true }, { click: 'btn-seg-back' }],
        answers: readable(C, { DTE_clFileName: song }), want: { screen: 'choose', check: showsText('last-song-name') } },
      { name: 'a folder with markup in a job\'s failure', steps: choose,
        answers: readable(C, { DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED],
          DTE_GetFailureInfo: cause(C, C.CAUSE.NO_ROOM, '/var/' + PLANTED) }),
        want: { screen: 'choose', check: showsText('msg-choose') } },
      { name: 'a CD drive named with markup', steps: copy,
        answers: readable(C, { DTE_GetDrivesInfo: PLANTED, DTE_GetTracksInfo: '15000' }),
        want: { screen: 'cd', check: showsText('sel-drive') } },
      { name: 'a CD track listing that fails with markup', steps: copy,
        answers: readable(C, { DTE_GetDrivesInfo: 'Drive A', DTE_GetTracksInfo: 'ERROR: ' + PLANTED }),
        want: { screen: 'cd', check: showsText('msg-cd') } },
      { name: 'the server\'s answer with markup', steps: sent,
        answers: sending({ DTE_upStatus: [0, C.UPLOAD.FAILED], DTE_upMessage: PLANTED }),
        want: { screen: 'done', check: showsText('msg-send') } },
      { name: 'a phone named with markup', steps: sent, answers: sending({ DTE_GetTEPhone: PLANTED }),
        want: { screen: 'done', check: showsText('msg-send') } }
    ];
  }

  // ---- a hostile catalog builds nothing that runs ----

  // The page's translator given a catalog that slipped past the build's
  // check: sentences of the page's kind (inline elements holding text, one
  // a link of the page's own) and translations with a script, handlers,
  // a script link and a frame.  Only the inline elements and the
  // attributes a translation may give are built; the rest shows as text.
  function catalog(C) {
    const hostile = {
      'Press <b>Play</b> now.': 'Vor <script>window.PLANTED=1</script><b>Play</b>',
      'See <a>Help</a>.': 'Siehe <a href="javascript:window.PLANTED=2">Hilfe</a> <img src=x onerror="window.PLANTED=3">',
      'Go <b>on</b>.': '<b onclick="window.PLANTED=4">weiter</b><iframe srcdoc="<script>parent.PLANTED=5</script>"></iframe>',
      'One <em>more</em>.': 'Noch eins <span onmouseover="window.PLANTED=6">x</span>'
    };
    // What a translation may do: move the elements, give them lang, dir and
    // title; the page's own link keeps its address.
    const allowed = {
      'Choose <a>a song</a> or <b>a CD</b>.': '<b dir="ltr">Eine CD</b> oder <a title="Lieder" lang="de">ein Lied</a>.'
    };
    // The sentences in a box of their own, translated by `texts`.
    function translated(texts, sentences) {
      const box = document.createElement('div');
      sentences.forEach(function (el) { box.appendChild(el); });
      document.body.appendChild(box);
      VelmoraTexts.add(VelmoraTexts.language(), texts);
      VelmoraTexts.translateTree(box);
      return box;
    }
    function shape(box) { return Array.from(box.querySelectorAll('*')).map(function (el) { return el.localName; }).join(' '); }
    function sentence(parts) {
      const p = document.createElement('p');
      parts.forEach(function (part) {
        if (typeof part === 'string') { p.appendChild(document.createTextNode(part)); return; }
        const el = document.createElement(part[0]);
        el.textContent = part[1];
        if (part[2]) el.setAttribute('href', part[2]);
        p.appendChild(el);
      });
      return p;
    }
    return [
      { name: 'a hostile catalog: no script runs, no handler or script link is built', steps: [],
        want: { check: function (calls, $) {
          const p = [sentence(['Press ', ['b', 'Play'], ' now.']), sentence(['See ', ['a', 'Help', '#help'], '.']),
            sentence(['Go ', ['b', 'on'], '.']), sentence(['One ', ['em', 'more'], '.'])];
          const box = translated(hostile, p);
          const wrong = built($);
          if (wrong) return wrong;
          if (shape(box) !== 'p b p a p b p em') return 'built ' + shape(box);
          if (box.querySelector('a').getAttribute('href') !== '#help') return 'the link goes to ' + box.querySelector('a').getAttribute('href');
          // A page's own element the translation does not build stays, at the end.
          const want = ['Vor <script>window.PLANTED=1</script>Play', 'Siehe <a href="javascript:window.PLANTED=2">Hilfe</a> ' +
            '<img src=x onerror="window.PLANTED=3">Help', '<b onclick="window.PLANTED=4">weiter</b><iframe srcdoc="' +
            '<script>parent.PLANTED=5</script>"></iframe>on', 'Noch eins <span onmouseover="window.PLANTED=6">x</span>more'];
          for (let i = 0; i < p.length; i++) {
            if (text(p[i]) !== want[i]) return 'sentence ' + i + ' shows ' + JSON.stringify(text(p[i]));
          }
          return '';
        } } },
      { name: 'a catalog moves elements and gives them lang, dir and title', steps: [],
        want: { check: function (calls, $) {
          const box = translated(allowed, [sentence(['Choose ', ['a', 'a song', '#songs'], ' or ', ['b', 'a CD'], '.'])]);
          const a = box.querySelector('a');
          const b = box.querySelector('b');
          if (shape(box) !== 'p b a' || text(box) !== 'Eine CD oder ein Lied.') return 'built ' + box.innerHTML;
          if (a.getAttribute('href') !== '#songs' || a.title !== 'Lieder' || a.lang !== 'de' || b.dir !== 'ltr') {
            return 'built ' + box.innerHTML;
          }
          return '';
        } } }
    ];
  }

  return { prepare: prepare, ringtone: ringtone, cd: cd, send: send, road: road, outside: outside, catalog: catalog };
})();

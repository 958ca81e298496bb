/* The start page's record of the person's work (resume.js), row by row in
   the tests/pages harness: a row opens the page with a record in its
   address, as the program does once the page's web process has ended
   (`record`, a function of the row's working folder, or text as it is),
   scripts the program's answers, presses what a person presses and says
   where the page must end and what it must have done.  A record with one
   field wrong is dropped whole: nothing is offered, and none of its paths
   reaches the program.

   Loaded before the harness, at the start of the document: the record is
   put into the address before the page's own scripts read it. */
const PageTables = (function () {
  'use strict';

  const SONG = '/music/Band/Song.mp3';
  // The working WAV's name as song.js makes it; the contract's extension
  // (checked by the first row).
  const WAV_NAME = 'song-1-abcdef.rmx';
  const LENGTH = 24000;

  function of(calls, name) { return calls.filter(function (c) { return c[0] === name; }); }
  function recordIn(search) { return new URLSearchParams(search).get('resume'); }

  // A record the page made: the song read whole, its part, fades, format
  // and loudness choice.
  function good(tmp) {
    return { v: 1, source: { kind: 'file', path: SONG, name: 'Song.mp3' }, wav: tmp + WAV_NAME, length: LENGTH,
      part: [5000, 8000], fades: [100, 50], format: 'ogg', normalize: true };
  }
  function changed(change) {
    return function (tmp) {
      const r = good(tmp);
      change(r, tmp);
      return r;
    };
  }

  // The program's answers: the working WAV whole (or gone), a song that
  // reads without trouble when it is read again.
  function answers(C, wavWhole) {
    return {
      DTE_GetStreamInfo: function (wav) {
        return wav === '' ? '' : JSON.stringify({ length: 0, decoded: wavWhole ? LENGTH : 0, stretch: null });
      },
      DTE_TranscodeMedia: true,
      DTE_tsStatus: [C.JOB.RUNNING, C.JOB.OK],
      DTE_wfStatus: [C.JOB.RUNNING, C.JOB.OK],
      DTE_songLength: LENGTH,
      DTE_SelectMediaFile: SONG,
      DTE_MakeRingtone: true,
      DTE_rtStatus: [C.JOB.RUNNING, C.JOB.OK],
      DTE_NormalizeAudio: true,
      DTE_norStatus: [C.NORMALIZE.FIRST_PASS, C.NORMALIZE.DONE]
    };
  }

  // The part screen shows the record's part, fades, format and loudness
  // choice.
  function partAsRecorded(C, $) {
    const shown = [$('in-start').value, $('in-end').value, $('sel-fade-in').value, $('sel-fade-out').value,
      $('sel-format').value, String($('chk-normalize').checked)].join(' ');
    const want = [Velmora.formatPosition(5000), Velmora.formatPosition(8000), '100', '50', 'ogg', 'true'].join(' ');
    return shown === want ? '' : 'the part screen shows ' + shown + ', want ' + want;
  }

  // Records with one field wrong.
  const BAD = [
    ['not JSON', '{"v":1,'],
    ['another version', changed(function (r) { r.v = 2; })],
    ['a field the page does not write', changed(function (r) { r.more = 1; })],
    ['the source as text', changed(function (r) { r.source = SONG; })],
    ['a source of another kind', changed(function (r) { r.source.kind = 'url'; })],
    ['a relative song path', changed(function (r) { r.source.path = 'music/Song.mp3'; })],
    ['a song path through ".."', changed(function (r) { r.source.path = '/music/../Song.mp3'; })],
    ['a name that is not the song\'s', changed(function (r) { r.source.name = 'Other.mp3'; })],
    ['a line break in the song path', changed(function (r) { r.source.path = '/music/So\nng.mp3'; r.source.name = 'So\nng.mp3'; })],
    ['a CD track\'s copy outside the working folder',
      changed(function (r) { r.source = { kind: 'cd', path: '/music/cd-track.cdwav', name: 'CD track 3' }; })],
    ['a working WAV outside the working folder', changed(function (r) { r.wav = '/music/' + WAV_NAME; })],
    ['a working WAV in a folder inside it', changed(function (r, tmp) { r.wav = tmp + 'x/' + WAV_NAME; })],
    ['a working WAV of another kind', changed(function (r, tmp) { r.wav = tmp + 'song-1-abcdef.wav'; })],
    ['a working WAV without its length', changed(function (r) { delete r.length; })],
    ['a song shorter than a ringtone', changed(function (r) { r.length = 50; r.part = [0, 50]; })],
    ['a part past the song\'s end', changed(function (r) { r.part = [22000, 25000]; })],
    ['a part that ends before it starts', changed(function (r) { r.part = [8000, 5000]; })],
    ['a part in fractions', changed(function (r) { r.part = [5000.5, 8000]; })],
    ['a fade the page does not offer', changed(function (r) { r.fades = [70, 0]; })],
    ['a format the program does not make', changed(function (r) { r.format = 'wav'; })],
    ['the loudness choice as text', changed(function (r) { r.normalize = 'true'; })]
  ];

  const ROWS = [
    { name: 'a record with its working WAV: the song offered, the choices back on their controls', record: good,
      want: function (C) {
        return { screen: 'choose', say: ['msg-choose', 'info', '\u201cSong.mp3\u201d', 'Continue with this song'],
          check: function (calls, $) {
            if (C.WORKING_WAV_EXTENSION !== '.rmx') return 'the working WAV ends in ' + C.WORKING_WAV_EXTENSION + ' now';
            if ($('last-song').classList.contains('hidden') || $('last-song-name').textContent !== 'Song.mp3') return 'not offered';
            if (document.activeElement !== $('btn-last')) return 'the focus is on ' + document.activeElement.id;
            if ($('sel-fade-in').value !== '100' || $('sel-format').value !== 'ogg' || !$('chk-normalize').checked) {
              return 'the choices are not back';
            }
            return of(calls, 'DTE_TranscodeMedia').length ? 'the song was read' : '';
          } };
      } },
    { name: 'Continue: the part screen from the working WAV, as it was', record: good, whole: true,
      steps: [{ click: 'btn-last' }],
      want: function (C) {
        return { screen: 'segment', check: function (calls, $) {
          if (of(calls, 'DTE_TranscodeMedia').length) return 'the song was read again';
          return partAsRecorded(C, $);
        } };
      } },
    { name: 'the working WAV gone: Continue reads the song again, the part as it was', record: good, whole: false,
      steps: [{ click: 'btn-last' }],
      want: function (C) {
        return { screen: 'segment', check: function (calls, $) {
          const read = of(calls, 'DTE_TranscodeMedia');
          if (read.length !== 1 || read[0][1] !== SONG) return 'read ' + JSON.stringify(read);
          return partAsRecorded(C, $);
        } };
      } },
    { name: 'the ringtone of a part gone on with is cut from the song as it was chosen', record: good, whole: true,
      steps: [{ click: 'btn-last' }, { click: 'btn-make' }],
      want: function (C) {
        return { screen: 'done', check: function (calls) {
          const cut = of(calls, 'DTE_MakeRingtone')[0];
          if (!cut || cut[1] !== SONG || cut[3] !== 5000 || cut[4] !== 8000 || cut[5] !== 100 || cut[6] !== 50 ||
              !/\.ogg$/.test(cut[2])) return 'cut ' + JSON.stringify(cut);
          return of(calls, 'DTE_NormalizeAudio').length === 1 ? '' : 'not evened out';
        } };
      } },
    { name: 'a CD track\'s copy in the working folder is offered',
      record: changed(function (r, tmp) {
        r.source = { kind: 'cd', path: tmp + 'cd-track.cdwav', name: 'CD track 3' };
      }),
      want: function () {
        return { screen: 'choose', say: ['msg-choose', 'info', '\u201cCD track 3\u201d'] };
      } },
    // The page keeps its own record as the person goes.
    { name: 'the record follows the song, its part and the choices', steps: [{ click: 'btn-file' },
      { set: 'in-start', value: '0:50.00' }, { set: 'sel-fade-in', value: '100' }, { set: 'sel-format', value: 'm4r' },
      { click: 'chk-normalize' }, { wait: true }, { wait: true }],
      want: function (C) {
        return { screen: 'segment', check: function (calls) {
          const r = JSON.parse(recordIn(location.search) || 'null');
          const wav = of(calls, 'DTE_TranscodeMedia')[0][3];
          const want = { v: 1, source: { kind: 'file', path: SONG, name: 'Song.mp3' }, wav: wav, length: LENGTH,
            part: [5000, 5000 + C.DEFAULT_LENGTH], fades: [100, 0], format: 'm4r', normalize: true };
          return JSON.stringify(r) === JSON.stringify(want) ? '' : 'the record is ' + JSON.stringify(r);
        } };
      } },
    { name: 'a song refused: no record is left', record: good, whole: true,
      answersMore: function (C) { return { DTE_tsStatus: [C.JOB.RUNNING, C.JOB.FAILED] }; },
      steps: [{ click: 'btn-file' }, { wait: true }, { wait: true }],
      want: function () {
        return { screen: 'choose', check: function () {
          return recordIn(location.search) === null ? '' : 'the address still holds ' + recordIn(location.search);
        } };
      } }
  ].concat(BAD.map(function (bad) {
    return { name: 'dropped: ' + bad[0], record: bad[1], whole: true, steps: [{ wait: true }, { wait: true }],
      want: function () {
        return { screen: 'choose', quiet: ['msg-choose'], check: function (calls, $) {
          if (!$('last-song').classList.contains('hidden')) return 'offered';
          const asked = JSON.stringify(calls);
          if (/\/music\/|song-1-abcdef|cd-track/.test(asked)) return 'the program was asked ' + asked;
          return recordIn(location.search) === null ? '' : 'the address still holds the record';
        } };
      } };
  }));

  // Before the page runs: the row's record into the page's address.
  (function () {
    const row = ROWS[window.PAGE_RUN.row];
    if (!row || !row.record) return;
    const tmp = new URLSearchParams(location.search).get('tmp');
    const text = typeof row.record === 'string' ? row.record : JSON.stringify(row.record(tmp));
    history.replaceState(null, '', location.href + '&resume=' + encodeURIComponent(text));
  })();

  function resume(C) {
    return ROWS.map(function (row) {
      return { name: row.name, steps: row.steps || [],
        answers: Object.assign(answers(C, row.whole !== false), row.answersMore ? row.answersMore(C) : {}),
        want: row.want(C) };
    });
  }

  return { resume: resume };
})();

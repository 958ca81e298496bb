/* The start page's road, from a song or a CD track to a ringtone on the
   phone, and the page's start.  Every long step is a job of the program,
   run by the screen it belongs to on the busy screen; the step answers an
   outcome, and this file alone decides where the road goes next:

     choose ── a song ───────▶ busy: prepare ──▶ part, or choose
     part, while the song is still read ── its failure, Cancel ──▶ choose
     choose ── a CD track ───▶ cd ── copy ──▶ busy: copy ──▶ busy: prepare, or cd
     part ──── Make ─────────▶ busy: make ─────▶ done, or part
     done ──── Send ─────────▶ busy: send ─────▶ done
     cd, part, done ── Back, New song ──▶ choose;  done ── Change the part ──▶ part

   An outcome is { to, say, ... }: `to` is where the road goes ('choose',
   'cd', 'part', 'done', or 'sent' for the done screen after a send), `say` an optional message [kind, title, text]
   for the screen it goes to.  An outcome with `stream` (a promise) reached
   the part while the song is still read; what the stream resolves to
   later (a failure, a cancel) is followed then if the person is still on
   that song's part screen.  A failure goes back one step with its
   message, and nothing the person chose (song, part, settings) is
   forgotten.

   Every song or CD track chosen is a run, with its own id, from the choice
   to the ringtone: its jobs, their answers and its working files belong to
   it, and whatever answers for a run that is no longer the person's is
   dropped.  Which song, run and ringtone the road is on is written here
   only; the song's record itself is written by Road.song alone.  The other
   files read them through Road.state. */
(function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const $ = ui.$;
  const ext = V.ext();

  // What the road has made so far.
  const made = {
    run: null,       // {id} of the song the person works on
    source: null,    // {path, name, kind: 'file'|'cd'}
    work: null,      // {wav, base, length, zoom, overview, closeup}
    ringtone: null   // {path, format, start, end, normalized, fallback, fadeIn, fadeOut}
  };
  // Where the road is: 'choose', 'cd', 'busy', 'part' or 'done'.
  let at = '';

  Road.state = Object.freeze({
    get run() { return made.run ? made.run.id : ''; },
    get source() { return made.source; },
    get work() { return made.work; },
    get ringtone() { return made.ringtone; }
  });

  // ---- the road's steps ----

  let runCounter = 0;

  // A new run: whatever still reads, draws or copies for the last one is
  // ended, without waiting for it, and its answers are dropped from now on.
  function newRun() {
    const work = made.work;
    if (work && work.streaming) Road.song.stop(work);
    if (Road.jobs.running()) Road.jobs.leave();
    made.run = { id: (++runCounter) + '-' + V.randomId(6) };
    return made.run;
  }

  // A new song (or CD track): what was made for the last one is dropped.
  function setSource(source) {
    made.source = source;
    made.work = null;
    made.ringtone = null;
    const box = $('last-song');
    if (source) {
      $('last-song-name').textContent = source.name;
      box.classList.remove('hidden');
    } else {
      box.classList.add('hidden');
    }
  }

  function toChoose(say) {
    at = 'choose';
    const kind = say ? say[0] : '';
    // After a failure the same song would fail again: offer another one.
    ui.showScreen('choose', 1, made.source && kind !== 'error' ? 'btn-last' : 'btn-file');
    if (say && say[1]) ui.say('msg-choose', say[0], say[1], say[2]);
    else ui.clear('msg-choose');
  }

  function toCd(say) {
    at = 'cd';
    if (say) Road.cd.showAgain(say);
    else Road.cd.open();
  }

  function toPart(say) {
    at = 'part';
    Road.segment.show();
    if (say) {
      ui.say('msg-segment', say[0], say[1], say[2]);
      ui.focus('btn-make');
    }
  }

  function toDone(say) {
    at = 'done';
    Road.send.showDone();
    if (say) ui.say('msg-done', say[0], say[1], say[2]);
  }

  // After a send: the finished ringtone's screen as it was left, with the
  // send's message.
  function toSent(say) {
    at = 'done';
    ui.showScreen('done', 4, 'btn-send');
    if (say) ui.say('msg-send', say[0], say[1], say[2]);
  }

  // Goes where an outcome says, keeping what it made.
  function follow(o) {
    if (!o) return undefined;
    if (o.refused) setSource(null);   // the song itself was refused: not offered again
    if (o.work) made.work = o.work;
    if (o.stream) followStream(o.work, o.stream);
    if (o.ringtone) made.ringtone = o.ringtone;
    switch (o.to) {
      case 'choose': return toChoose(o.say);
      case 'cd': return toCd(o.say);
      case 'prepare': return prepare(o.source, o.before, o.run);
      case 'part': return toPart(o.say);
      case 'done': return toDone(o.say);
      case 'sent': return toSent(o.say);
      default: return undefined;
    }
  }

  // The song is still read behind its part screen: a failure there takes
  // the road back as any failure does, unless the person has left it.
  function followStream(work, stream) {
    stream.then(function (o) {
      if (!o) return;
      if (made.work === work) made.work = null;
      if (at === 'part' && made.source && made.work === null) follow(o);
    });
  }

  // Leaves a song that is still being read: its reading stops, and it is
  // read again when the person comes back to it.
  function leaveReading() {
    const work = made.work;
    if (work && work.streaming) {
      Road.song.stop(work);
      made.work = null;
    }
  }

  // A long step: the busy screen while it runs, then where its outcome
  // leads.
  async function busy(step) {
    at = 'busy';
    const run = made.run;
    let o;
    try {
      o = await step();
    } catch (e) {
      // A fault of the page's own must not leave the busy screen up for
      // ever: back to the start, where the person can try again.
      ui.trace('step failed: ' + e + ' ' + (e && e.stack ? e.stack : ''));
      o = { to: 'choose', say: ['error', _('Something went wrong.'), _('Please try again.')] };
    }
    // An answer for a run that is no longer the person's goes nowhere.
    if (made.run !== run) return undefined;
    return follow(o);
  }

  // The song (or the copied CD track) into the working WAV and its
  // waveform, then the part.  `before` names the stages already done;
  // `run` is the run they were done for (the CD copy's), else a new one.
  function prepare(source, before, run) {
    const mine = run && made.run === run ? run : newRun();
    setSource(source);
    return busy(function () { return Road.song.prepare(source, before, mine); });
  }

  function chooseFile() {
    ui.clear('msg-choose');
    const path = ext.DTE_SelectMediaFile();
    if (!path) { ui.focus('btn-file'); return; }  // cancelled: nothing changes
    prepare({ kind: 'file', path: path, name: V.baseName(path) }, []);
  }

  // "Continue with this song": back to its part, or prepared again when
  // it never got that far.
  function continueWithLast() {
    if (made.work && made.source) toPart();
    else if (made.source) prepare(made.source, []);
  }

  // The chosen CD track copied into the working folder; the copy goes on
  // as a song does.
  function copyTrack() {
    const track = Road.cd.chosenTrack();
    if (!track) return undefined;   // nothing to copy: the CD screen says why
    const run = newRun();
    return busy(async function () {
      const o = await Road.cd.copy(track);
      if (made.run !== run) return null;  // another song meanwhile
      if (o && o.to === 'prepare') o.run = run;
      return o;
    });
  }

  const road = {
    chooseFile: chooseFile,
    openCd: function () { toCd(); },
    continueWithLast: continueWithLast,
    copyTrack: copyTrack,
    back: function () { leaveReading(); toChoose(); },
    // Cancel on the part screen while the song is still read: once its
    // jobs have stopped, the reading's outcome takes the road back.
    cancelReading: function () {
      $('btn-stream-cancel').disabled = true;
      // The part screen stays on its song until the reading has stopped,
      // and the reading's outcome then takes the road back (followStream).
      const work = made.work;
      if (work && work.streaming) Road.song.stop(work);
    },
    // The ringtone is made once the song is read.
    make: function () {
      return busy(async function () {
        const work = made.work;
        const o = await Road.song.untilRead(work);
        if (o) {
          if (made.work === work) made.work = null;
          return o;
        }
        return Road.ringtone.make();
      });
    },
    changePart: function () { toPart(); },
    send: function () { return busy(Road.send.send); }
  };

  // ---- the page ----

  function openTip() {
    const d = C.TIP_DIALOG;
    ext.DTE_ShowModalDialog(_(d.title), V.pageFolder() + '/' + d.page, '', d.left, d.top, d.width, d.height);
  }

  function wire() {
    $('btn-file').addEventListener('click', road.chooseFile);
    $('btn-cd').addEventListener('click', road.openCd);
    $('btn-last').addEventListener('click', road.continueWithLast);
    Road.cd.wire(road);
    $('btn-busy-cancel').addEventListener('click', Road.jobs.cancel);
    $('btn-stream-cancel').addEventListener('click', road.cancelReading);
    Road.segment.wire(road);
    Road.preview.wire();
    Road.send.wire(road);

    $('lnk-usage').addEventListener('click', function () { ext.DTE_ShowUsage(); });
    $('lnk-compat').addEventListener('click', Road.send.askPhone);
    $('lnk-contact').addEventListener('click', function () { ext.DTE_ShowContact(); });
    $('lnk-tip').addEventListener('click', openTip);
    $('lnk-about').addEventListener('click', function () { ext.DTE_ShowAboutBox(); });

    V.keepTabInside();
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape' && at === 'busy' && Road.jobs.running()) {
        ev.preventDefault();
        Road.jobs.cancel();
      }
    });
  }

  function start() {
    if (!V.requireProgram('main')) return;
    wire();
    const given = String(ext.DTE_clFileName || '');
    if (given) {
      prepare({ kind: 'file', path: given, name: V.baseName(given) }, []);
    } else {
      // The song the page had before it was started again, offered again
      // with its working files (resume.js).
      const back = Road.resume.found();
      if (back) {
        newRun();
        setSource(back.source);
        made.work = back.work;
      }
      toChoose(back ? back.say : undefined);
    }
  }

  start();
})();

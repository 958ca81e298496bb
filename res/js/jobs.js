/* Jobs of the program: every long step (reading a song, drawing its
   waveform, copying a CD track, making, evening out and sending the
   ringtone) is a job that the page starts and whose status it polls,
   showing its progress on the busy screen, where Cancel breaks it. */
Road.jobs = (function () {
  'use strict';

  const C = Road.C;
  const ui = Road.ui;
  const $ = ui.$;
  const ext = Velmora.ext();

  // The job that Cancel breaks, while one runs.
  let current = null;

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // Shows the progress screen with its list of stages.
  function showBusy(title, what, stages, step) {
    $('busy-title').textContent = title;
    $('busy-what').textContent = what || '';
    const list = $('busy-stages');
    list.innerHTML = '';
    stages.forEach(function (s, i) {
      const li = document.createElement('li');
      li.textContent = s;
      li.id = 'stage-' + i;
      list.appendChild(li);
    });
    setProgress(null, '');
    const cancel = $('btn-busy-cancel');
    cancel.disabled = false;
    cancel.textContent = _('Cancel');
    ui.showScreen('busy', step, 'btn-busy-cancel');
  }

  function setStage(index) {
    const items = $('busy-stages').children;
    if (items[index]) {
      ui.trace('stage ' + items[index].textContent);
      ui.setTitle(items[index].textContent);
    }
    for (let i = 0; i < items.length; i++) {
      items[i].classList.toggle('done', i < index);
      items[i].classList.toggle('active', i === index);
    }
  }

  // What the bar last showed, so that a poll that finds nothing new
  // changes nothing on the page (and has nothing repainted).
  let shown = '';

  // percent: a number 0..100, or null for work whose length is unknown;
  // then `step` (the seconds so far) moves the bar's stripes one step, so
  // the bar shows life without an animation running between polls.
  function setProgress(percent, figure, step) {
    const key = percent + '|' + (figure || '') + '|' + (step || 0);
    if (key === shown) return;
    shown = key;
    const bar = $('busy-progress');
    const fill = bar.firstElementChild;
    if (percent === null) {
      bar.classList.add('running');
      bar.removeAttribute('aria-valuenow');
      fill.style.width = '';
      fill.style.backgroundPosition = ((step || 0) % 4) * 8 + 'px 0';
    } else {
      bar.classList.remove('running');
      bar.setAttribute('aria-valuenow', String(percent));
      fill.style.width = percent + '%';
      fill.style.backgroundPosition = '';
    }
    $('busy-figure').textContent = figure || '';
  }

  // Runs one job of the program.
  //   start():     starts the job, true when it was started
  //   status():    reads its status
  //   isFinal(s):  whether s is a final status
  //   percent(s):  progress figure for s, or null
  //   cancellable: whether Cancel may break it
  //   onCancel():  (optional) told first when Cancel breaks it
  //   current():   (optional) whether the run the job belongs to is still
  //                the person's; once it is not, the job is left at once
  //                and its answers are dropped
  // Resolves to {started, status, cancelled, left}.
  async function run(job) {
    const begun = Date.now();
    const cancelButton = $('btn-busy-cancel');
    cancelButton.disabled = !job.cancellable;
    cancelButton.textContent = _('Cancel');
    let started = false;
    try {
      started = !!job.start();
    } catch (e) {
      ui.trace('start failed: ' + e);
    }
    if (!started) return { started: false, status: null, cancelled: false };

    let cancelledAt = 0;
    const mine = {
      cancel: function () {
        if (cancelledAt || !job.cancellable) return;
        cancelledAt = Date.now();
        if (job.onCancel) job.onCancel();
        ext.DTE_BreakAsyncOperation();
        cancelButton.disabled = true;
        cancelButton.textContent = _('Cancelling…');
        setProgress(null, _('Stopping…'));
      }
    };
    current = mine;
    try {
      for (;;) {
        await sleep(C.POLL_MS);
        if (job.current && !job.current()) return { started: true, status: null, cancelled: false, left: true };
        let s;
        try {
          s = job.status();
        } catch (e) {
          // The program no longer answers for this job: count it as failed.
          ui.trace('status failed: ' + e);
          return { started: true, status: null, cancelled: !!cancelledAt };
        }
        if (job.isFinal(s)) return { started: true, status: s, cancelled: !!cancelledAt };
        if (cancelledAt) {
          // Wait for the job to notice the break so that the next job does
          // not share its files or status, but never keep the person waiting
          // for a job that does not stop.
          if (Date.now() - cancelledAt > C.CANCEL_WAIT_MS) return { started: true, status: s, cancelled: true };
          continue;
        }
        const p = job.percent ? job.percent(s) : null;
        const secs = Math.floor((Date.now() - begun) / 1000);
        if (p === null) setProgress(null, secs >= 2 ? secs + ' s' : '', secs);
        else setProgress(p, p + ' %');
      }
    } finally {
      // A newer job may have taken Cancel over meanwhile.
      if (current === mine) current = null;
    }
  }

  // A job of one outside tool: its status is 0 while it runs, then 1 for
  // success or another value for a failure.  `percent`, when given, reads
  // how far it is; without it the bar just moves.
  function tool(startFn, statusName, cancellable, percent) {
    return {
      start: startFn,
      status: function () { return ext[statusName]; },
      isFinal: function (s) { return s !== C.JOB.RUNNING; },
      percent: percent || null,
      cancellable: cancellable
    };
  }

  // A job that reports a percentage and ends at a status of at least `done`.
  function counted(startFn, statusName, done, cancellable, percent) {
    return {
      start: startFn,
      status: function () { return ext[statusName]; },
      isFinal: function (s) { return s >= done; },
      percent: percent || function (s) { return s; },
      cancellable: cancellable
    };
  }

  // Why the last job of a kind ('ts', 'wf', 'rt' or 'nor') failed, as the
  // program tells it: {cause, path}, with an empty cause when it does not
  // know (or is too old to say).
  function failure(job) {
    let text = '';
    try {
      text = String(ext.DTE_GetFailureInfo(job) || '');
    } catch (e) {
      ui.trace('no failure info: ' + e);
    }
    const sep = text.indexOf(C.LIST_SEPARATOR);
    const f = sep < 0 ? { cause: text, path: '' } : { cause: text.slice(0, sep), path: text.slice(sep + C.LIST_SEPARATOR.length) };
    if (f.cause) ui.trace('failure ' + job + ' ' + f.cause + ' ' + f.path);
    return f;
  }

  // The message for a failure whose cause is not the job's own: a full or
  // closed folder, a file gone, a tool missing.  [title, text], or null
  // when the cause is the job's own to tell.
  function causeMessage(f) {
    switch (f.cause) {
      case C.CAUSE.NO_ROOM:
        return [_f('There is no room left in {0}.', f.path),
          _(' Free some space there (or on the disk that holds it), then try again.')];
      case C.CAUSE.CANNOT_WRITE:
        return [_f('Velmora could not write to {0}.', f.path),
          _(' The folder may be read-only, or the disk may have failed. Please check it and try again.')];
      case C.CAUSE.SONG_MISSING:
        return [_f('\u201c{0}\u201d is no longer there.', Velmora.baseName(f.path)),
          _f(' It was moved, renamed or deleted ({0}). Choose the song again.', f.path)];
      case C.CAUSE.TOOL_MISSING:
        return [_f('Velmora could not start {0}.', Velmora.baseName(f.path)),
          _f(' The program {0} is missing or cannot be run: please install Velmora again.', f.path)];
      default:
        return null;
    }
  }

  // Cancel (the button or Esc) breaks the running job, if it may be broken.
  function cancel() {
    if (current) current.cancel();
  }

  // The person has gone on to another song: whatever still runs for the
  // last one is broken, without waiting for it.
  function leave() {
    current = null;
    ext.DTE_BreakAsyncOperation();
  }

  return {
    showBusy: showBusy,
    setStage: setStage,
    setProgress: setProgress,
    run: run,
    tool: tool,
    counted: counted,
    cancel: cancel,
    leave: leave,
    failure: failure,
    causeMessage: causeMessage,
    running: function () { return current !== null; }
  };
})();

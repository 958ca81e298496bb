/* Runs one row of a table (tables.js) against the start page as shipped:
   injected before the page's own scripts, it stands in for the program's
   window.external, answering each DTE_ name from the row, then presses what
   the row presses and reports where the page ended up and what it said.

   `PAGE_RUN` ({table, row}) is set by the test before this script.  The
   page's working files get the same names on every run (its random ids
   come out as "aaa…"), and the waveform pictures the page loads are
   written by the test when the fake waveform job asks for them: the job
   runs until the test says they are there.

   The report goes to the test through the "pageTest" message handler:
     "images\n<path>\n<path>…"    the pictures to write (then imagesReady())
     "row\n<count>\n<PASS|FAIL> <name>\n<details>…" */
(function () {
  'use strict';

  const run = window.PAGE_RUN;
  const post = function (text) { window.webkit.messageHandlers.pageTest.postMessage(text); };

  window.crypto.getRandomValues = function (a) { a.fill(0); return a; };

  // The page's globals are lexical (const Road, const Velmora): reached by
  // name once the page's scripts have run.
  function road() { return typeof Road === 'undefined' ? null : Road; }

  let rows = null;
  function currentRow() {
    if (!rows && road() && road().C) rows = PageTables[run.table](road().C);
    return rows ? rows[run.row] : null;
  }

  // ---- the scripted program ----

  const calls = [];          // [name, args…] of the methods called
  const reads = {};          // how often each sequence was read
  let imagesPending = false;

  // Peaks of silence: the waveforms are drawn from them, not from the
  // pictures (a canvas drawn from a file picture could not be read back).
  function silence(wav, startCs, endCs, columns) {
    return btoa('\0'.repeat(Math.max(0, Number(columns) || 0) * 4));
  }

  // The pictures of every zoom of the WAV, under the names this stand-in
  // gives the page when it asks for them.
  function waveImage(wav, zoom) { return wav + '-' + zoom + '.jpg'; }
  function buildWaveforms(wav) {
    const R = road();
    const names = [];
    for (let zoom = 1; zoom <= R.C.WAVE.MAX_ZOOM; zoom++) names.push(waveImage(wav, zoom));
    imagesPending = true;
    post('images\n' + names.join('\n'));
    return true;
  }

  const DEFAULTS = {
    DTE_GetVersion: '300',
    DTE_GetPeaks: silence,
    DTE_BuildWaveforms: buildWaveforms,
    DTE_GetWaveformImage: waveImage,
    DTE_GetFailureInfo: ''
  };

  function answer(name, args) {
    const row = currentRow();
    let a = row && row.answers && Object.prototype.hasOwnProperty.call(row.answers, name)
      ? row.answers[name] : DEFAULTS[name];
    if (Array.isArray(a)) {
      const i = reads[name] || 0;
      reads[name] = i + 1;
      a = a[Math.min(i, a.length - 1)];
    }
    if (typeof a === 'function') return a.apply(null, args);
    return a === undefined ? '' : a;
  }

  // DTE_ names with a lower-case letter after the prefix are the program's
  // values (statuses, the song's length, messages); the others its calls.
  const fake = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== 'string' || name.indexOf('DTE_') !== 0) return undefined;
      if (/^DTE_[a-z]/.test(name)) {
        // The waveform job runs until its pictures are there.
        if (name === 'DTE_wfStatus' && imagesPending) return road().C.JOB.RUNNING;
        return answer(name, []);
      }
      return function () {
        const args = Array.prototype.slice.call(arguments);
        // The peaks are asked for on every redraw: left out of the record.
        if (name !== 'DTE_GetPeaks') calls.push([name].concat(args));
        return answer(name, args);
      };
    }
  });
  Object.defineProperty(window, 'external', { value: fake, configurable: true, writable: true });

  window.PageTest = {
    imagesReady: function () { imagesPending = false; }
  };

  // ---- pressing and waiting ----

  function sleep(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

  // Until the page has stopped working: off the busy screen, a poll or two
  // later.
  async function settle() {
    const until = Date.now() + 15000;
    await sleep(40);
    while (road().ui.current() === 'busy') {
      if (Date.now() > until) throw new Error('still busy: ' + document.getElementById('busy-title').textContent);
      await sleep(20);
    }
    await sleep(60);
  }

  async function act(step) {
    if (step.wait) { await settle(); return; }
    const el = document.getElementById(step.click || step.key || step.set);
    if (!el) throw new Error('no element ' + JSON.stringify(step));
    if (step.click) el.click();
    if (step.key) {
      el.focus();
      el.dispatchEvent(new KeyboardEvent('keydown', { key: step.name, bubbles: true, cancelable: true }));
    }
    if (step.set) {
      el.value = step.value;
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }
    // A press that starts a job the next step breaks: on once it runs.
    if (step.running) { await sleep(80); return; }
    await settle();
  }

  // ---- what the page shows ----

  function visible(el) { return el && !el.closest('.hidden'); }

  function shown() {
    const out = { screen: road().ui.current(), messages: {} };
    const boxes = document.querySelectorAll('.msg[id]');
    for (let i = 0; i < boxes.length; i++) {
      const box = boxes[i];
      if (!visible(box) || !box.textContent) continue;
      const kind = ['error', 'ok', 'info'].filter(function (k) { return box.classList.contains(k); })[0] || '';
      out.messages[box.id] = { kind: kind, text: box.textContent };
    }
    return out;
  }

  // want: {screen, say: [box, kind, fragment…], quiet: [box…],
  //        check(calls, $) answering what is wrong, or ''}
  function check(want, page) {
    const failed = [];
    if (want.screen && page.screen !== want.screen) failed.push('screen ' + page.screen + ', want ' + want.screen);
    if (want.say) {
      const box = want.say[0], kind = want.say[1];
      const m = page.messages[box];
      if (!m) {
        failed.push('no message in ' + box);
      } else {
        if (m.kind !== kind) failed.push(box + ' is ' + m.kind + ', want ' + kind);
        want.say.slice(2).forEach(function (fragment) {
          if (m.text.indexOf(fragment) < 0) failed.push(box + ' lacks "' + fragment + '"');
        });
      }
    }
    (want.quiet || []).forEach(function (box) {
      if (page.messages[box]) failed.push(box + ' says "' + page.messages[box].text + '"');
    });
    if (want.check) {
      const wrong = want.check(calls, function (id) { return document.getElementById(id); });
      if (wrong) failed.push(wrong);
    }
    return failed;
  }

  async function drive() {
    let row = null;
    let failed;
    let page = null;
    try {
      row = currentRow();
      if (!row) throw new Error('no row ' + run.row + ' in ' + run.table);
      for (const step of row.steps || []) await act(step);
      page = shown();
      failed = check(row.want, page);
    } catch (e) {
      failed = ['stopped: ' + e];
    }
    const lines = ['row', String(rows ? rows.length : 0), (failed.length ? 'FAIL ' : 'PASS ') + (row ? row.name : run.row)];
    if (failed.length) {
      lines.push.apply(lines, failed);
      if (page) lines.push('page: ' + JSON.stringify(page));
      lines.push('calls: ' + JSON.stringify(calls));
    }
    post(lines.join('\n'));
  }

  window.addEventListener('load', function () { setTimeout(drive, 0); });
})();

/* Making the ringtone: the chosen part is cut from the song into the
   first folder that takes it, and its loudness is evened out when the
   person asked for it. */
Road.ringtone = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const jobs = Road.jobs;
  const $ = ui.$;
  const ext = V.ext();

  const nameTime = Road.rules.nameTime;

  // The formats the program makes ringtones in, from its own table; the
  // first is the default.  The program names the format of the last
  // ringtone made in the page's address ("format=<id>") and remembers a new
  // one when a ringtone is made: the job learns the format from the name's
  // extension.
  const FORMATS = C.RINGTONE_FORMATS;
  // The phones of the format table (in the program, written into the
  // contract), named here so that they are translated too.
  const PHONES = { 'any phone': _('any phone'), iPhone: _('iPhone'), Android: _('Android') };
  function forPhones(f) { return _f('{0} for {1}', f.label, PHONES[f.phones] || f.phones); }
  function formatById(id) {
    return FORMATS.find(function (f) { return f.id === id; }) || FORMATS[0];
  }
  function offerFormats() {
    const select = $('sel-format');
    for (const f of FORMATS) {
      const option = document.createElement('option');
      option.value = f.id;
      option.textContent = f.label;
      option.title = forPhones(f);
      select.appendChild(option);
    }
    // The list stays narrow beside the other options; which phone each
    // format is for is told on hovering it.
    select.title = FORMATS.map(forPhones).join(', ');
    select.value = formatById(new URLSearchParams(window.location.search).get('format')).id;
  }
  function chosenFormat() { return formatById($('sel-format').value); }
  offerFormats();

  // Where the ringtone goes: next to the song the person chose, where they
  // will look for it; a CD track (or a song in a folder Velmora cannot write
  // to) goes into the Ringtones folder of the person's music folder, which
  // the program names in the page's address.  Each folder is offered with
  // further names ("… (2).m4r"): the program never replaces a file, and
  // does not start when the name is taken.
  const NAMES_PER_FOLDER = 99;
  function ringtoneTargets(format, s) {
    const state = Road.state;
    const suffix = ' - ringtone ' + nameTime(s.start) + '-' + nameTime(s.end);
    const title = state.source.kind === 'cd'
      ? state.source.name
      : V.stripExtension(V.baseName(state.source.path));
    const folders = [];
    if (state.source.kind === 'file' && state.source.path.charAt(0) === '/') {
      folders.push(V.dirName(state.source.path).replace(/\/$/, ''));
    }
    if (V.ringtonesFolder()) folders.push(V.ringtonesFolder().replace(/\/$/, ''));
    const targets = [];
    for (const folder of folders) {
      for (let n = 1; n <= NAMES_PER_FOLDER; n++) {
        targets.push(folder + '/' + title + suffix + (n > 1 ? ' (' + n + ')' : '') + format.extension);
      }
    }
    return targets;
  }

  // Cuts the part into the first of `targets` that takes it.  Resolves to
  // the job's result with the path tried last and whether it was a fallback.
  // `fades` holds the fade lengths, or nothing for a cut without fades.
  async function cut(s, targets, fades) {
    const state = Road.state;
    for (let i = 0; ; i++) {
      const out = targets[i];
      // Cut from the song itself (for a CD track, its copied WAV): the
      // ringtone is encoded once, from the best sound there is.
      const from = state.source.path;
      const r = await jobs.run(jobs.tool(function () {
        if (!fades.length) return ext.DTE_MakeRingtone(from, out, s.start, s.end);
        return ext.DTE_MakeRingtone(from, out, s.start, s.end, fades[0], fades[1]);
      }, 'DTE_rtStatus', true));
      // That name is taken: the next one.
      if (!r.started && i + 1 < targets.length) continue;
      r.failure = r.started && !r.cancelled && r.status !== C.JOB.OK ? jobs.failure('rt') : { cause: '', path: '' };
      // Taken while the part was cut: the next name.
      if (r.failure.cause === C.CAUSE.NAME_TAKEN && i + 1 < targets.length) continue;
      // That folder is full or may not take new files: on to the next
      // folder.  A fault that no folder mends (the song gone, ffmpeg
      // missing, no room in Velmora's working folder) ends the search.
      let next = i + 1;
      while (next < targets.length && V.dirName(targets[next]) === V.dirName(out)) next++;
      const folderFault = r.failure.cause === '' ||
        ((r.failure.cause === C.CAUSE.NO_ROOM || r.failure.cause === C.CAUSE.CANNOT_WRITE) &&
         r.failure.path.replace(/\/$/, '') === V.dirName(out).replace(/\/$/, ''));
      if (r.started && !r.cancelled && r.status !== C.JOB.OK && folderFault && next < targets.length) {
        i = next - 1;
        continue;
      }
      r.path = out;
      r.fallback = V.dirName(out) !== V.dirName(targets[0]);
      return r;
    }
  }

  // Which of the three loudness passes failed, in words, or ''.
  function failedPass(status) {
    switch (status) {
      case C.NORMALIZE.FIRST_FAILED: return _('first');
      case C.NORMALIZE.SECOND_FAILED: return _('second');
      case C.NORMALIZE.THIRD_FAILED: return _('third');
      default: return '';
    }
  }

  // Back to the part with why the ringtone was not made.
  function back(kind, title, text) { return { to: 'part', say: [kind, title, text] }; }

  // Makes the ringtone of the chosen part; answers where the road goes: the
  // finished ringtone (with a message when its loudness could not be evened
  // out), or back to the part with the reason.
  async function make() {
    const state = Road.state;
    Road.preview.stop();
    const s = Road.segment.part();
    const normalize = $('chk-normalize').checked;
    // A fade in and out, when chosen, goes to the job as two more arguments
    // (hundredths of a second); without one, the job is asked as before.
    const fade = Road.segment.fades();
    const fades = Road.rules.fadeArguments(fade.in, fade.out, s.end - s.start);
    const format = chosenFormat();
    const targets = ringtoneTargets(format, s);
    const stages = [_('Cutting the ringtone')];
    if (normalize) stages.push(_('Evening out the loudness'));
    jobs.showBusy(_('Making your ringtone'), _f('{0} · {1} to {2}', state.source.name, V.formatPosition(s.start),
      V.formatPosition(s.end)), stages, 3);
    jobs.setStage(0);

    const r = await cut(s, targets, fades);
    if (!r.started) return back('error', _('Velmora could not start making the ringtone.'), _(' Please try again.'));
    if (r.cancelled) return back('info', _('Cancelled.'), _(' The ringtone was not made. Your part is kept.'));
    if (r.status !== C.JOB.OK) {
      const f = r.failure || { cause: '', path: '' };
      const told = jobs.causeMessage(f);
      if (told) return back('error', told[0], told[1]);
      if (f.cause === C.CAUSE.UNREADABLE) {
        return back('error', _f('Velmora could not read \u201c{0}\u201d to cut the ringtone.', state.source.name),
          _(' The file may have changed since it was read. Choose the song again.'));
      }
      if (f.cause === C.CAUSE.BAD_PART) {
        return back('error', _('The part could not be cut.'), _(' Its end lies before its start. Please choose the part again.'));
      }
      if (f.cause === C.CAUSE.INCOMPLETE) {
        return back('error', _('The ringtone could not be made whole.'),
          _(' ffmpeg did not finish writing it. Please try again.'));
      }
      return back('error', _('The ringtone could not be made.'),
        _f(' Velmora could not write it to {0}. Please try again.', V.dirName(r.path)));
    }
    const ringtone = { path: r.path, format: format, start: s.start, end: s.end, normalized: false, fallback: r.fallback,
      fadeIn: fades.length ? fades[0] : 0, fadeOut: fades.length ? fades[1] : 0 };
    ui.trace('ringtone ' + s.start + ' ' + s.end + (fades.length ? ' fade ' + fades.join(' ') : '') + ' ' + r.path);
    if (!normalize) return { to: 'done', ringtone: ringtone };

    jobs.setStage(1);
    jobs.setProgress(0, '0 %');
    const n = await jobs.run(jobs.counted(function () {
      return ext.DTE_NormalizeAudio(r.path);
    }, 'DTE_norStatus', C.NORMALIZE.DONE, true, function (st) { return Math.min(99, st); }));
    ui.trace('normalized ' + n.status);
    if (n.started && n.status === C.NORMALIZE.DONE) {
      ringtone.normalized = true;
      return { to: 'done', ringtone: ringtone };
    }
    // Cancelled: the loudness is evened out on a copy, so the ringtone
    // stays whole as it was cut.
    if (n.cancelled) {
      return { to: 'done', ringtone: ringtone, say: ['info', _('Cancelled.'),
        _(' The ringtone is saved as it was cut. You can try again from “Change the part”.')] };
    }
    const which = failedPass(n.status);
    const told = n.started && !n.cancelled ? jobs.causeMessage(jobs.failure('nor')) : null;
    if (told) {
      return { to: 'done', ringtone: ringtone, say: ['error', told[0],
        _(' The loudness could not be evened out; the ringtone is saved as it was cut.') + told[1]] };
    }
    return { to: 'done', ringtone: ringtone, say: ['error',
      which ? _f('The loudness could not be evened out (the {0} of three passes failed).', which)
        : _('The loudness could not be evened out.'),
      _(' The ringtone is saved as it was cut. You can try again from “Change the part”.')] };
  }

  return { make: make };
})();

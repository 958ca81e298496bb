/* The start page: from a song or a CD track to a ringtone on the phone.
   Every long step is a job of the program; the page starts it and polls its
   status.  A failure sends the person back one step with a message, and
   nothing they chose (song, part, settings) is forgotten.  This file holds
   what was chosen, wires the controls of the parts that have none of their
   own, and starts the page. */

// What the person has chosen so far; the parts read and change it.
Road.state = {
  source: null,    // {path, name, kind: 'file'|'cd'}
  work: null,      // {wav, base, length, zoom, overview, closeup}
  segment: null,   // {start, end}
  ringtone: null,  // {path, start, end, normalized, fallback}
  phone: '',
  network: '',
  normalize: false,
  fade: { in: 0, out: 0 }  // fade lengths chosen on the part screen (0: none)
};

(function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const $ = ui.$;
  const ext = V.ext();

  function openTip() {
    const d = C.TIP_DIALOG;
    ext.DTE_ShowModalDialog(d.title, V.pageFolder() + '/' + d.page, '', d.left, d.top, d.width, d.height);
  }

  function wire() {
    $('btn-file').addEventListener('click', Road.song.chooseFile);
    $('btn-cd').addEventListener('click', Road.cd.open);
    $('btn-last').addEventListener('click', Road.song.continueWithLast);
    Road.cd.wire();
    $('btn-busy-cancel').addEventListener('click', Road.jobs.cancel);
    Road.segment.wire();
    Road.preview.wire();
    Road.send.wire();

    $('lnk-usage').addEventListener('click', function () { ext.DTE_ShowUsage(); });
    $('lnk-compat').addEventListener('click', Road.send.askPhone);
    $('lnk-contact').addEventListener('click', function () { ext.DTE_ShowContact(); });
    $('lnk-tip').addEventListener('click', openTip);
    $('lnk-about').addEventListener('click', function () { ext.DTE_ShowAboutBox(); });

    V.keepTabInside();
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape' && ui.current() === 'busy' && Road.jobs.running()) {
        ev.preventDefault();
        Road.jobs.cancel();
      }
    });
  }

  function start() {
    if (!V.requireProgram('main')) return;
    const state = Road.state;
    wire();
    state.phone = String(ext.DTE_GetTEPhone() || '');
    state.network = String(ext.DTE_GetTENetwork() || '');
    state.normalize = String(ext.DTE_GetTENVCheck() || '') === '1';
    $('in-phone').value = state.phone;
    $('in-network').value = state.network;
    $('chk-normalize').checked = state.normalize;

    const given = String(ext.DTE_clFileName || '');
    if (given) {
      Road.song.useSource({ kind: 'file', path: given, name: V.baseName(given) });
    } else {
      ui.showScreen('choose', 1, 'btn-file');
    }
  }

  start();
})();

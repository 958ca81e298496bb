/* The finished ringtone: where it was saved, playing it, saving a copy
   elsewhere, and sending it to the phone through the service's server. */
Road.send = (function () {
  'use strict';

  const V = Velmora;
  const C = Road.C;
  const ui = Road.ui;
  const jobs = Road.jobs;
  const $ = ui.$;
  const ext = V.ext();

  // The length of the code that names an upload on the server.
  const UPLOAD_ID_LENGTH = 16;
  // What the program answers for a send that was cancelled.
  const CANCELLED = 'Cancelled.';

  let rtPlaying = false;
  // The person's phone and network as last saved, changed only here.
  const saved = { phone: '', network: '' };

  function showDone() {
    const state = Road.state;
    const rt = state.ringtone;
    $('done-path').textContent = rt.path;
    let facts = _f('{0} from {1} to {2} of {3}, {4}', V.formatLength(rt.end - rt.start), V.formatPosition(rt.start),
      V.formatPosition(rt.end), state.source.name, rt.format.label) +
      (rt.fadeIn ? _f(', fading in over {0}', V.formatLength(rt.fadeIn)) : '') +
      (rt.fadeOut ? _f(', fading out over {0}', V.formatLength(rt.fadeOut)) : '') +
      (rt.normalized ? _(', loudness evened out') : '') + '.';
    if (rt.fallback && state.source.kind === 'file') {
      facts += _(' The song’s folder does not take new files, so it is in the Ringtones folder of your music folder.');
    }
    $('done-facts').textContent = facts;
    // "Save a copy as…" is a download link.  It asks for a new window, which
    // the program answers with a download and its save dialog; were that
    // ever missing, the click would do nothing rather than replace this page
    // with the ringtone file.
    const link = $('lnk-saveas');
    link.href = V.fileUrl(rt.path);
    link.setAttribute('download', V.baseName(rt.path));
    $('rt-player').src = V.fileUrl(rt.path);
    stopRingtone();
    Road.share.stop();  // a new ringtone is not offered under the old one's code
    ui.clear('msg-done');
    ui.clear('msg-send');
    ui.showScreen('done', 3, 'btn-send');
  }

  function toggleRingtone() {
    const p = $('rt-player');
    if (rtPlaying) { stopRingtone(); return; }
    p.currentTime = 0;
    const played = p.play();
    rtPlaying = true;
    $('btn-play-rt').textContent = _('■ Stop');
    if (played && played.catch) {
      played.catch(function (err) {
        stopRingtone();
        ui.say('msg-done', 'error', _('The ringtone cannot be played here.'),
          _f(' No sound output is available ({0}).', err && err.name ? err.name : 'error'));
      });
    }
  }

  function stopRingtone() {
    rtPlaying = false;
    try { $('rt-player').pause(); } catch (e) { /* nothing to stop */ }
    $('btn-play-rt').textContent = _('▶ Play ringtone');
  }

  // The phone kind from the compatibility test, kept as the person's phone.
  function askPhone() {
    const answer = ext.DTE_ShowCompatibility();
    if (answer) {
      $('in-phone').value = answer;
      savePhone();
    }
  }

  function savePhone() {
    const v = $('in-phone').value.trim();
    if (v !== saved.phone) { saved.phone = v; ext.DTE_SetTEPhone(v); }
  }

  function saveNetwork() {
    const v = $('in-network').value.trim();
    if (v !== saved.network) { saved.network = v; ext.DTE_SetTENetwork(v); }
  }

  function say(kind, title, text) { return { to: 'sent', say: [kind, title, text] }; }

  // Sends the finished ringtone; answers the send's message for the
  // finished ringtone's screen.
  async function send() {
    const state = Road.state;
    savePhone();
    saveNetwork();
    stopRingtone();
    const rt = state.ringtone;
    const sid = V.randomId(UPLOAD_ID_LENGTH);
    jobs.showBusy(_('Sending your ringtone'), V.baseName(rt.path), [_('Sending to the Velmora server')], 4);
    jobs.setStage(0);
    jobs.setProgress(0, '0 %');
    const r = await jobs.run(jobs.counted(function () {
      return ext.DTE_UploadRingtone(rt.path, sid);
    }, 'DTE_upStatus', C.UPLOAD.DONE, true));
    ui.trace('sent ' + r.status + ' ' + sid);
    if (!r.started) return say('error', _('Velmora could not start sending.'), _(' Please try again.'));
    // Cancel stops a send at once while the server has not yet taken every
    // byte; once it has, the server's answer still decides.
    if (r.status === C.UPLOAD.DONE) {
      return say('ok', _('Sent.'), (r.cancelled ? _(' Cancel came too late to stop it.') : '') +
        (saved.phone ? _f(' The whole ringtone was sent to the Velmora server for your {0}, and the server took it.', saved.phone)
          : _(' The whole ringtone was sent to the Velmora server, and the server took it.')) +
        _f(' Your upload code is {0}.', sid));
    }
    if (r.cancelled && r.status !== C.UPLOAD.FAILED) {
      return say('info', _('The ringtone may have arrived.'), _(' All of it had reached the Velmora server ' +
        'when you cancelled, and the server has not answered yet.') + _f(' Your upload code is {0}.', sid));
    }
    const reason = uploadReason();
    if (r.cancelled && (reason === CANCELLED || !reason)) {
      return say('info', _(CANCELLED), _(' The Velmora server did not get the whole ringtone. ' +
        'Press “Send to my phone” to try again.'));
    }
    return say('error', _('The ringtone was not sent.'), ' ' +
      (reason || _('The connection to the Velmora server failed or was interrupted.')) +
      _(' Press “Send to my phone” to try again; your ringtone stays saved.'));
  }

  // Why the last send failed, as the program tells it.
  function uploadReason() {
    try {
      const text = ext.DTE_upMessage;
      return typeof text === 'string' ? text : '';
    } catch (e) {
      return '';
    }
  }

  // `road` goes on from this screen.
  function wire(road) {
    saved.phone = String(ext.DTE_GetTEPhone() || '');
    saved.network = String(ext.DTE_GetTENetwork() || '');
    $('in-phone').value = saved.phone;
    $('in-network').value = saved.network;
    $('btn-play-rt').addEventListener('click', toggleRingtone);
    $('rt-player').addEventListener('ended', stopRingtone);
    $('btn-phone-check').addEventListener('click', function () { askPhone(); ui.focus('in-phone'); });
    $('in-phone').addEventListener('change', savePhone);
    $('in-network').addEventListener('change', saveNetwork);
    ['in-phone', 'in-network'].forEach(function (id) {
      $(id).addEventListener('keydown', function (ev) {
        if (ev.key === 'Enter') { ev.preventDefault(); road.send(); }
      });
    });
    $('btn-send').addEventListener('click', function () { road.send(); });
    Road.share.wire();
    $('btn-done-segment').addEventListener('click', function () { stopRingtone(); road.changePart(); });
    $('btn-done-new').addEventListener('click', function () {
      stopRingtone();
      road.back();
    });
  }

  return { showDone: showDone, send: send, askPhone: askPhone, wire: wire, stopPlaying: stopRingtone };
})();

/* Listening to the chosen part in the page, with a playhead on the
   waveforms. */
Road.preview = (function () {
  'use strict';

  const ui = Road.ui;
  const $ = ui.$;

  let playing = false;
  let frame = 0;

  function toggle() {
    if (playing) stop(); else start();
  }

  function start() {
    const player = $('player');
    const s = Road.state.segment;
    ui.clear('msg-segment');
    try {
      player.currentTime = s.start / 100;
    } catch (e) { /* not loaded yet; play() seeks once it can */ }
    const played = player.play();
    playing = true;
    $('btn-play').textContent = '■ Stop';
    const from = s.start / 100;
    let seeked = false;
    function tick() {
      if (!playing) return;
      if (!seeked && player.readyState >= 1 && Math.abs(player.currentTime - from) > 1) {
        player.currentTime = from;
      }
      seeked = true;
      const t = player.currentTime * 100;
      Road.segment.showPlayhead(t);
      if (t >= Road.state.segment.end || player.ended) { stop(); return; }
      frame = requestAnimationFrame(tick);
    }
    frame = requestAnimationFrame(tick);
    if (played && played.catch) {
      played.catch(function (err) {
        stop();
        ui.say('msg-segment', 'error', 'The part cannot be played here.',
          ' No sound output is available (' + (err && err.name ? err.name : 'error') + '). You can still make the ringtone.');
      });
    }
  }

  function stop() {
    if (!playing) return;
    playing = false;
    cancelAnimationFrame(frame);
    try { $('player').pause(); } catch (e) { /* nothing to stop */ }
    $('btn-play').textContent = '▶ Play';
    Road.segment.showPlayhead(null);
  }

  function wire() {
    $('btn-play').addEventListener('click', toggle);
    $('player').addEventListener('error', function () {
      if (playing) {
        stop();
        ui.say('msg-segment', 'error', 'The part cannot be played here.', ' You can still make the ringtone.');
      }
    });
  }

  return { toggle: toggle, stop: stop, wire: wire };
})();

/* Listening in the page: the part, from the cursor ("From here"), or the
   part's last seconds, once or in a loop, with a playhead on the waveforms
   and a time readout.  The chosen fades are heard as the ringtone will have
   them: the player's volume follows the fade at every frame. */
Road.preview = (function () {
  'use strict';

  const V = Velmora;
  const rules = Road.rules;
  const ui = Road.ui;
  const waveform = Road.waveform;
  const $ = ui.$;

  let playing = null;   // {from, to} while playing
  let frame = 0;
  let at = null;        // the playhead, while playing

  // The ringtone's gain at the time `cs`: the fades of the part.
  function followFades(player, cs) {
    const g = waveform.gainAt(cs, Road.segment.part(), Road.segment.fades());
    try { player.volume = g; } catch (e) { /* no volume control: heard plain */ }
  }

  let pausedAt = null;  // where Space paused the part, until anything else moves

  function toggle() {
    if (playing) stop(true); else play('part');
  }

  // Space: pauses, and goes on from there, as long as neither the cursor
  // nor the part moved meanwhile; otherwise plays the part.
  function playPause() {
    if (playing) {
      stop(true);
      pausedAt = Road.segment.cursor();
      return;
    }
    const s = Road.segment.part();
    const resume = pausedAt !== null && pausedAt === Road.segment.cursor() && pausedAt >= s.start && pausedAt < s.end;
    play(resume ? 'here' : 'part');
  }

  // Plays `kind` (see rules.playRange); a play while one runs starts over.
  function play(kind) {
    stop(false);
    pausedAt = null;
    const player = $('player');
    const state = Road.state;
    const range = rules.playRange(kind, Road.segment.part(), Road.segment.cursor(), state.work.length);
    if (range.to - range.from <= 0) return;
    clearError();
    // The player loads the song on the first play, not before: until then
    // the part screen has nothing to wait for.  It plays the song itself (a
    // CD track: its copied WAV).
    const url = V.fileUrl(state.source.path);
    if (player.getAttribute('src') !== url) {
      ui.trace('player loads ' + state.source.path);
      player.src = url;
    }
    try {
      player.currentTime = range.from / 100;
    } catch (e) { /* not loaded yet; play() seeks once it can */ }
    followFades(player, range.from);
    const played = player.play();
    playing = range;
    at = range.from;
    $('btn-play').textContent = _('■ Stop');
    let seeked = false;
    function tick() {
      if (playing !== range) return;
      if (!seeked && player.readyState >= 1 && Math.abs(player.currentTime - range.from / 100) > 1) {
        player.currentTime = range.from / 100;
      }
      seeked = true;
      at = player.currentTime * 100;
      if (at >= range.to || player.ended) {
        if (!$('chk-loop').checked) { stop(false); return; }
        player.currentTime = range.from / 100;
        at = range.from;
        if (player.paused) player.play();
      }
      followFades(player, at);
      Road.segment.showPlayhead(at);
      drawTime();
      frame = requestAnimationFrame(tick);
    }
    frame = requestAnimationFrame(tick);
    drawTime();
    if (played && played.catch) {
      played.catch(function (err) {
        stop(false);
        ui.say('msg-segment', 'error', _('The part cannot be played here.'),
          _f(' No sound output is available ({0}). You can still make the ringtone.', err && err.name ? err.name : 'error'));
      });
    }
  }

  // A message of the part screen that a new play makes stale.
  function clearError() {
    if ($('msg-segment').classList.contains('error')) ui.clear('msg-segment');
  }

  // Stops playing; `keep` leaves the cursor where the playhead was, so
  // "From here" goes on from there.
  function stop(keep) {
    if (!playing) return;
    const stoppedAt = at;
    playing = null;
    at = null;
    cancelAnimationFrame(frame);
    try {
      $('player').pause();
      $('player').volume = 1;
    } catch (e) { /* nothing to stop */ }
    $('btn-play').textContent = _('▶ Play');
    Road.segment.showPlayhead(null);
    if (keep === true && stoppedAt !== null) Road.segment.setCursor(Math.round(stoppedAt));
    else drawTime();
  }

  // The readout: the playhead while playing, else the cursor.
  function drawTime() {
    const out = $('play-time');
    if (at !== null) out.textContent = '▶ ' + V.formatPosition(at);
    else out.textContent = _f('Cursor {0}', V.formatPosition(Road.segment.cursor()));
  }

  function wire() {
    $('btn-play').addEventListener('click', toggle);
    $('btn-from-here').addEventListener('click', function () { play('here'); });
    $('btn-last3').addEventListener('click', function () { play('last'); });
    $('player').addEventListener('error', function () {
      if (playing) {
        stop(false);
        ui.say('msg-segment', 'error', _('The part cannot be played here.'), _(' You can still make the ringtone.'));
      }
    });
  }

  return {
    toggle: toggle,
    playPause: playPause,
    play: play,
    stop: function () { stop(false); },
    drawTime: drawTime,
    // The playhead while playing, else null.
    position: function () { return at; },
    // A click placed the cursor: while playing, the play jumps there.
    cursorMoved: function () {
      if (playing) play('here'); else drawTime();
    },
    wire: wire
  };
})();

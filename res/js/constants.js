/* The start page's script: the facts its parts share, named once.
   The page's script is a set of plain files loaded in order by
   selectSong.html; each adds its part to the `Road` object:
     contract.js   what the page shares with the program: status codes, the
                   tip dialog, waveform picture names, CD texts (written by
                   the build from the program's common/page_contract.h)
     constants.js  the page's own sizes and limits, and the contract's
                   values, as Road.C (this file)
     rules.js      pure rules: part limits, clamping, zoom, ruler, names
     ui.js         screens, messages, the document title, the trace
     jobs.js       running a job of the program: start, poll, cancel
     song.js       choosing a song and preparing it (transcode, waveform)
     cd.js         choosing and copying a CD track
     segment.js    the part screen: waveforms, handles, time fields
     preview.js    listening to the part in the page
     ringtone.js   making the ringtone
     send.js       the finished ringtone: play, save a copy, send
     share.js      the ringtone fetched by a phone on the same network; show in folder
     main.js       the road from screen to screen, what it made, the start */
const Road = {};

Road.C = Object.freeze(Object.assign({}, VelmoraContract, {
  // ---- ringtone limits, in hundredths of a second ----
  DEFAULT_LENGTH: 3000,   // 30 s: long enough to be recognised
  MAX_LENGTH: 4000,       // 40 s: what phones and networks accept well
  MIN_LENGTH: 100,        // 1 s
  // The default part starts this far into the song, past most intros.
  DEFAULT_START_FRACTION: 0.25,

  // ---- the waveform pictures (VelmoraContract.WAVE) ----
  // The overview is the zoom-1 picture, shown at its own size.
  WAVE_WIDTH: VelmoraContract.WAVE.COLUMNS_PER_ZOOM,
  WAVE_MAX_ZOOM: VelmoraContract.WAVE.MAX_ZOOM,

  // ---- the close-up ----
  MIN_VIEW_SPAN: 5,       // zoomed in furthest, the close-up shows 0.05 s (single samples)
  ZOOM_STEP: 2,           // each zoom step halves or doubles what it shows
  FIT_MARGIN: 1.5,        // "Fit" shows the part and a quarter of it each side
  RULER_LABEL_GAP: 64,    // pixels between labels of a ruler, at least

  // ---- listening ----
  LAST_SECONDS: 300,      // "Last 3 s" plays this much of the part's end
  // The fade lengths the person can choose (0: no fade).
  FADE_CHOICES: Object.freeze([0, 50, 100, 150, 200, 300, 500]),

  // ---- polling the program's jobs, in milliseconds ----
  POLL_MS: 20,            // while a job runs: a change shows within a frame or two
  // How long Cancel waits for a broken job to stop before the road goes on:
  // each launch has its own status and files, so nothing of a job that
  // stops later reaches the next one.
  CANCEL_WAIT_MS: 500,

  // The jobs' status values (JOB, REQUEST, NORMALIZE, UPLOAD, RIP), the tip
  // dialog (TIP_DIALOG), the working WAV's extension and the CD listings'
  // texts come from VelmoraContract as they are.
}));

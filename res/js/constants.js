/* The start page's script: the facts its parts share, named once.
   The page's script is a set of plain files loaded in order by
   selectSong.html; each adds its part to the `Road` object:
     constants.js  status codes, sizes and limits (this file)
     rules.js      pure rules: part limits, clamping, zoom, ruler, names
     ui.js         screens, messages, the document title, the trace
     jobs.js       running a job of the program: start, poll, cancel
     song.js       choosing a song and preparing it (transcode, waveform)
     cd.js         choosing and copying a CD track
     segment.js    the part screen: waveforms, handles, time fields
     preview.js    listening to the part in the page
     ringtone.js   making the ringtone
     send.js       the finished ringtone: play, save a copy, send
     main.js       what the person has chosen, the wiring, the start */
var Road = {};

Road.C = Object.freeze({
  // ---- ringtone limits, in hundredths of a second ----
  DEFAULT_LENGTH: 3000,   // 30 s: long enough to be recognised
  MAX_LENGTH: 4000,       // 40 s: what phones and networks accept well
  MIN_LENGTH: 100,        // 1 s
  // The default part starts this far into the song, past most intros.
  DEFAULT_START_FRACTION: 0.25,

  // ---- the waveform pictures ----
  // The renderer draws 680 columns per zoom step and 80 rows; the overview
  // is the zoom-1 picture, shown at its own size.
  WAVE_WIDTH: 680,
  WAVE_MAX_ZOOM: 7,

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
  POLL_MS: 150,
  CANCEL_WAIT_MS: 15000,  // how long a cancelled job may take to stop

  // ---- job status values, as the program reports them ----
  // Transcode, waveform and ringtone jobs (DTE_tsStatus, DTE_wfStatus,
  // DTE_rtStatus): running, then OK or any other value for a failure.
  JOB: Object.freeze({ RUNNING: 0, OK: 1 }),
  // Evening out the loudness (DTE_norStatus): a percentage while it runs,
  // DONE at the end, or the pass that failed.
  NORMALIZE: Object.freeze({ DONE: 100, FIRST_FAILED: 201, SECOND_FAILED: 202, THIRD_FAILED: 203 }),
  // Sending (DTE_upStatus): a percentage while it runs.
  UPLOAD: Object.freeze({ DONE: 100, FAILED: 101 }),
  // Copying a CD track (DTE_ripStatus): a percentage while it runs.
  RIP: Object.freeze({
    DONE: 100,
    BAD_DRIVE: 201,
    NO_HANDLE: 202,
    NO_DISC: 203,
    BAD_TRACK: 204,
    SINGLE_TRACK: 205,
    DATA_TRACK: 206,
    NO_BUFFER: 207,
    FILE_ERROR: 208,
    READ_ERROR: 209,
    BROKEN: 210           // the copy was broken off (cancelled)
  }),

  // ---- page dialogs ----
  TIP_DIALOG: Object.freeze({ left: 100, top: 100, width: 476, height: 284 })
});

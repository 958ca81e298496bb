/* Walks of the start page kept as cases (walk.js replays them): each is a
   seed (the session: songs, drives, the command line) and the steps that
   once led the page astray, shrunk to what it takes.
     known   the fault is not mended yet: the case reports whether it still
             fails and does not fail the test; `match` (the failure's kind
             and a pattern of its detail) lets a random walk that meets the
             same fault tell it instead of failing, and with `goOn` walk on
             once the page has got over it.
   A case without `known` must pass; the comment above each tells what
   the page once did on its steps. */
const WalkCases = [
  // Cancel while a song is read, its tool slow to stop: the busy screen
  // waits for the broken job's final status (up to 15 s) instead of
  // leaving it at once.
  { name: 'Cancel of a song being read waits for its tool', seed: 6,
    steps: [
      { a: 'click', id: 'btn-file', song: 1, ms: 0 },
      { a: 'key', id: null, key: 'Escape', ms: 80 }] },
  // The same while a CD track is copied (Esc is Cancel there).
  { name: 'Cancel of a CD copy waits for the copy to stop', seed: 5,
    steps: [
      { a: 'key', id: null, key: 'Escape', ms: 40 },
      { a: 'click', id: 'btn-cd', ms: 2010 },
      { a: 'click', id: 'btn-cd-copy', fates: { rip: [{ start: true, ms: 4000, never: false, end: 'ok', brk: 1277 }],
        cdsong: { len: 15000, reported: 15000, lenAt: 0, ts: [{ start: true, ms: 0, never: false, end: 'ok', brk: 541 }],
          wf: [{ start: true, ms: 900, never: false, end: 'ok', brk: null }] } }, ms: 359 },
      { a: 'key', id: null, key: 'Escape', ms: 2131 }] },
  // Make while the song is still read behind the part screen, then Cancel:
  // the wait for the reading goes on until the reading's tool stops.
  { name: 'Cancel while Make waits for the reading', seed: 11,
    steps: [
      { a: 'click', id: 'btn-busy-cancel', ms: 300 },
      { a: 'click', id: 'btn-cd', ms: 1149 },
      { a: 'click', id: 'btn-cd-copy', fates: { rip: [{ start: true, ms: 900, never: false, end: 'ok', brk: 1951 }],
        cdsong: { len: 15000, reported: 15000, lenAt: 0, ts: [{ start: true, ms: 0, never: false, end: 'ok', brk: 43 }],
          wf: [{ start: true, ms: 4000, never: false, end: 'ok', brk: 1494 }] } }, ms: 3300 },
      { a: 'click', id: 'btn-make', fates: { rt: [{ start: true, ms: 4000, never: false, end: 'ok', brk: 25, cause: '' }],
        nor: [{ start: true, ms: 900, never: false, end: 'ok', brk: 17 }] }, ms: 24 },
      { a: 'click', id: 'btn-busy-cancel', ms: 170 }] },
  // The part screen's Cancel of the reading behind it: the screen stays on
  // the cancelled song until the reading's tool has stopped; one that does
  // not stop leaves the part screen with no run behind it.
  { name: 'Cancel of the reading behind the part screen waits for its tool', seed: 7,
    steps: [
      { a: 'click', id: 'btn-file', song: 0, ms: 2410 },
      { a: 'click', id: 'btn-stream-cancel', ms: 2236 }] },
  // Evening out the loudness cannot be cancelled: a loudness pass that
  // never ends keeps the busy screen for ever.
  { name: 'A loudness pass that never ends cannot be cancelled', seed: 9,
    steps: [
      { a: 'key', id: null, key: 'Escape', ms: 27 },
      { a: 'click', id: 'lnk-usage', dialog: 50, ms: 151 },
      { a: 'click', id: 'btn-file', song: 2, ms: 18 },
      { a: 'click', id: 'btn-busy-cancel', ms: 185 },
      { a: 'click', id: 'lnk-about', dialog: 3000, ms: 189 },
      { a: 'click', id: 'btn-file', song: 2, ms: 36 },
      { a: 'key', id: 'ov-start', key: 'z', ctrl: true, shift: false, ms: 5151 },
      { a: 'click', id: 'btn-make', fates: { rt: [{ start: true, ms: 60, never: false, end: 'ok', brk: 38, cause: 'cannot-write' }],
        nor: [{ start: true, ms: 150, never: true, end: 'ok', brk: 11 }] }, ms: 542 },
      { a: 'rest' }] },
  // After the reading's Cancel with a tool slow to stop, the part screen
  // stays with no run behind it (the road has let go of the song's work),
  // and the next change of the part screen throws (a fade in: the part
  // screen reads the song's length from the work that is gone).
  { name: 'The part screen without its run throws at the next change', seed: 2,
    steps: [
      { a: 'key', id: null, key: 'Escape', ms: 257 },
      { a: 'click', id: 'btn-file', song: 4, ms: 170 },
      { a: 'click', id: 'btn-stream-cancel', ms: 1421 },
      { a: 'select', id: 'sel-fade-in', index: 4, ms: 14 }] }
];

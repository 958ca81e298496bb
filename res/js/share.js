/* The finished ringtone, handed to a phone on the same network: the
   program serves the file at a private address for a while, and the page
   shows that address as text and as a QR code, one per network.  Also
   "Show in folder". */
Road.share = (function () {
  'use strict';

  const V = Velmora;
  const ui = Road.ui;
  const $ = ui.$;
  const ext = V.ext();

  const POLL_MS = 1000;
  // The code's side in pixels at most; each module is a whole number of
  // pixels, so the code stays sharp.
  const CODE_SIZE = 176;
  const QUIET_MODULES = 4;
  const SVG_NS = 'http://www.w3.org/2000/svg';

  let pollTimer = 0;
  let sharing = false;
  let downloadsShown = 0;

  function parse(text) {
    try {
      return JSON.parse(String(text || ''));
    } catch (e) {
      return null;
    }
  }

  // The QR code from the program's rows of modules ('1' dark), drawn as
  // one path of whole-pixel squares on a white field with its quiet zone.
  function codeSvg(rows) {
    const n = rows.length;
    const side = n + 2 * QUIET_MODULES;
    const scale = Math.max(2, Math.floor(CODE_SIZE / side));
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('width', String(side * scale));
    svg.setAttribute('height', String(side * scale));
    svg.setAttribute('viewBox', '0 0 ' + side + ' ' + side);
    svg.setAttribute('shape-rendering', 'crispEdges');
    svg.setAttribute('role', 'img');
    const field = document.createElementNS(SVG_NS, 'rect');
    field.setAttribute('width', String(side));
    field.setAttribute('height', String(side));
    field.setAttribute('fill', '#fff');
    svg.appendChild(field);
    let d = '';
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) {
        if (rows[y].charAt(x) === '1') d += 'M' + (x + QUIET_MODULES) + ' ' + (y + QUIET_MODULES) + 'h1v1h-1z';
      }
    }
    const dark = document.createElementNS(SVG_NS, 'path');
    dark.setAttribute('d', d);
    dark.setAttribute('fill', '#000');
    svg.appendChild(dark);
    return svg;
  }

  function showLinks(links) {
    const box = $('share-codes');
    box.innerHTML = '';
    for (const link of links) {
      const figure = document.createElement('figure');
      figure.className = 'share-code';
      figure.style.margin = '0';
      figure.style.maxWidth = CODE_SIZE + 'px';
      const label = document.createElement('figcaption');
      label.textContent = link.label;
      figure.appendChild(label);
      const svg = codeSvg(link.qr || []);
      svg.setAttribute('aria-label', _f('QR code of {0}', link.url));
      figure.appendChild(svg);
      const url = document.createElement('div');
      url.className = 'share-url path';
      url.style.wordBreak = 'break-all';
      url.style.fontSize = '11px';
      url.textContent = link.url;
      figure.appendChild(url);
      box.appendChild(figure);
    }
  }

  function clock(seconds) {
    const s = Math.max(0, seconds);
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  async function start() {
    const rt = Road.state.ringtone;
    if (!rt) return;
    const began = performance.now();
    Road.send.stopPlaying();
    const answer = parse(ext.DTE_StartSharing(rt.path));
    if (!answer || !answer.ok) {
      ui.say('msg-done', 'error', _('The ringtone cannot be offered to your phone.'),
        ' ' + (answer && answer.error ? answer.error : _('Velmora could not start sharing it.')));
      return;
    }
    sharing = true;
    downloadsShown = 0;
    showLinks(answer.links);
    $('share-left').textContent = _f('Stops in {0}.', clock(answer.left));
    $('share-fetched').textContent = '';
    $('share-panel').classList.remove('hidden');
    ui.focus('btn-share-stop');
    ui.setTitle(_('On your phone'));
    // Once the code has been painted: how long it took from the press.
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        ui.trace('share shown ' + answer.links.length + ' ' + Math.round(performance.now() - began) + ' ms');
      });
    });
    schedule();
  }

  function schedule() {
    clearTimeout(pollTimer);
    pollTimer = setTimeout(poll, POLL_MS);
  }

  function poll() {
    pollTimer = 0;
    if (!sharing) return;
    // Leaving the last screen ends sharing, whichever way it was left.
    if (ui.current() !== 'done') { stop(); return; }
    const st = parse(ext.DTE_shareStatus) || { sharing: false, left: 0, ended: '', downloads: [] };
    const downloads = st.downloads || [];
    if (downloads.length > downloadsShown) {
      downloadsShown = downloads.length;
      $('share-fetched').textContent = (downloads.length > 1
        ? _f('Downloaded by {0} ({1} downloads).', downloads[downloads.length - 1], downloads.length)
        : _f('Downloaded by {0}.', downloads[downloads.length - 1]));
      ui.setTitle(_f('Downloaded by {0}', downloads[downloads.length - 1]));
    }
    if (st.sharing) {
      $('share-left').textContent = _f('Stops in {0}.', clock(st.left));
      schedule();
      return;
    }
    sharing = false;
    $('share-panel').classList.add('hidden');
    ui.say('msg-done', 'info', _('Your phone can no longer fetch the ringtone.'),
      st.ended === 'time' ? _(' Ten minutes are up. Press “On my phone (same network)” to offer it again.') : '');
  }

  // Ends sharing and closes the codes (leaving the screen, a new ringtone,
  // "Stop sharing").
  function stop() {
    clearTimeout(pollTimer);
    pollTimer = 0;
    if (sharing) {
      sharing = false;
      try { ext.DTE_StopSharing(); } catch (e) { /* the program is gone */ }
      ui.trace('share stopped');
    }
    $('share-panel').classList.add('hidden');
  }

  // "Show in folder".  When nothing on this computer shows folders (no file
  // manager answers), the screen says where the ringtone is instead: its
  // folder in a read-only field, selected and focused for Ctrl+C, with a
  // button that copies it.  The box is the screen's own, not a message
  // that the next key press clears.
  function folderBox() {
    let box = $('folder-info');
    if (box) return box;
    box = document.createElement('div');
    box.id = 'folder-info';
    box.className = 'msg info hidden';
    box.setAttribute('role', 'group');
    box.setAttribute('aria-labelledby', 'folder-info-title');
    const title = document.createElement('strong');
    title.id = 'folder-info-title';
    const text = document.createElement('span');
    text.id = 'folder-info-text';
    const row = document.createElement('div');
    row.className = 'row';
    row.style.margin = '4px 0 0';
    const field = document.createElement('input');
    field.id = 'folder-path';
    field.type = 'text';
    field.readOnly = true;
    field.spellcheck = false;
    field.className = 'path grow';
    field.setAttribute('aria-labelledby', 'folder-info-title folder-info-text');
    field.addEventListener('focus', function () { field.select(); });
    const copy = document.createElement('button');
    copy.id = 'btn-copy-folder';
    copy.addEventListener('click', copyFolder);
    const said = document.createElement('span');
    said.id = 'folder-copied';
    said.className = 'small';
    said.setAttribute('role', 'status');
    row.appendChild(field);
    row.appendChild(copy);
    row.appendChild(said);
    box.appendChild(title);
    box.appendChild(text);
    box.appendChild(row);
    const after = $('msg-done');
    after.parentNode.insertBefore(box, after.nextSibling);
    return box;
  }

  function sayWhereItIs(path) {
    const box = folderBox();
    const title = _('The ringtone could not be shown in a file manager.');
    $('folder-info-title').textContent = title;
    $('folder-info-text').textContent = _('It was saved in this folder:');
    $('btn-copy-folder').textContent = _('Copy');
    $('folder-copied').textContent = '';
    const field = $('folder-path');
    field.value = V.dirName(path);
    box.classList.remove('hidden');
    ui.clear('msg-done');
    ui.trace('info folder-info: ' + title + ' ' + field.value);
    ui.setTitle(title.replace(/\.$/, ''));
    field.focus();
    field.select();
  }

  function hideFolderBox() {
    const box = $('folder-info');
    if (box) box.classList.add('hidden');
  }

  // The folder's path to the clipboard: the selected field copied, or,
  // where the engine refuses that, through the clipboard interface.
  function copyFolder() {
    const field = $('folder-path');
    const button = $('btn-copy-folder');
    const told = function (ok) {
      $('folder-copied').textContent = ok ? _('Copied.') : _('Select the path and press Ctrl+C.');
    };
    field.focus();
    field.select();
    let copied = false;
    try { copied = document.execCommand('copy'); } catch (e) { copied = false; }
    button.focus();
    if (copied) { told(true); return; }
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(field.value).then(function () { told(true); }, function () { told(false); });
    } else {
      told(false);
    }
  }

  function showInFolder() {
    const rt = Road.state.ringtone;
    if (!rt) return;
    if (ext.DTE_ShowInFolder(rt.path)) hideFolderBox();
    else sayWhereItIs(rt.path);
  }

  function wire() {
    $('btn-share').addEventListener('click', start);
    $('btn-share-stop').addEventListener('click', function () { stop(); ui.focus('btn-share'); });
    $('btn-show-folder').addEventListener('click', showInFolder);
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape' && sharing) {
        ev.preventDefault();
        stop();
        ui.focus('btn-share');
      }
    });
    // A page that was loaded again leaves nothing shared behind.
    try { ext.DTE_StopSharing(); } catch (e) { /* not inside the program */ }
  }

  // Leaving the screen or a new ringtone: nothing shared, and no folder of
  // an earlier ringtone shown.
  function leave() {
    stop();
    hideFolderBox();
  }

  return { wire: wire, stop: leave };
})();

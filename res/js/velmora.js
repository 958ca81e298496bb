/* Helpers shared by Velmora's pages: the program object, times, paths.
   The pages reach the program only through window.external, which the
   program defines for its own pages; opened anywhere else they say so. */
const Velmora = (function () {
  'use strict';

  // The program's script object, or null outside the program.
  function ext() {
    const e = window.external;
    if (e && typeof e.DTE_GetVersion === 'function') return e;
    return null;
  }

  // Shows a notice instead of the page's content when the page is opened
  // outside the program (in an ordinary browser, for instance).
  function requireProgram(contentId) {
    if (ext()) return true;
    const box = document.getElementById(contentId) || document.body;
    box.innerHTML = '';
    const p = document.createElement('div');
    p.className = 'msg error';
    p.setAttribute('role', 'alert');
    p.textContent = _('This page is part of Velmora and works only inside the Velmora program.');
    box.appendChild(p);
    return false;
  }

  // ---- times: integers in hundredths of a second ----

  function pad2(n) { return (n < 10 ? '0' : '') + n; }

  // 6530 -> "1:05.30"; 360000 -> "1:00:00.00"
  function formatPosition(cs) {
    cs = Math.max(0, Math.round(cs));
    const h = Math.floor(cs / 360000);
    const m = Math.floor((cs % 360000) / 6000);
    const s = Math.floor((cs % 6000) / 100);
    const c = cs % 100;
    const tail = pad2(s) + '.' + pad2(c);
    return h > 0 ? h + ':' + pad2(m) + ':' + tail : m + ':' + tail;
  }

  // 3000 -> "30.00 s"; 9050 -> "1:30.50"
  function formatLength(cs) {
    cs = Math.max(0, Math.round(cs));
    if (cs < 6000) return Math.floor(cs / 100) + '.' + pad2(cs % 100) + ' s';
    return formatPosition(cs);
  }

  // Spoken form for screen readers: "1 minute 5.30 seconds"
  function spokenPosition(cs) {
    cs = Math.max(0, Math.round(cs));
    const m = Math.floor(cs / 6000);
    const rest = cs % 6000;
    const sec = _f('{0} seconds', Math.floor(rest / 100) + '.' + pad2(rest % 100));
    if (m === 0) return sec;
    return m === 1 ? _f('1 minute {0}', sec) : _f('{0} minutes {1}', m, sec);
  }

  // "1:05.3", "65.3", "0:01:05.30", "65" -> hundredths; NaN when unreadable.
  function parseTime(text) {
    const t = String(text).trim().replace(/\s*s$/i, '').replace(',', '.');
    if (!/^\d+(:\d{1,2}){0,2}(\.\d{0,2})?$/.test(t)) return NaN;
    const parts = t.split(':');
    const secPart = parts.pop();
    const dot = secPart.indexOf('.');
    const whole = dot < 0 ? secPart : secPart.slice(0, dot);
    let frac = dot < 0 ? '' : secPart.slice(dot + 1);
    frac = (frac + '00').slice(0, 2);
    let cs = parseInt(whole || '0', 10) * 100 + parseInt(frac, 10);
    let mult = 6000;
    while (parts.length) {
      cs += parseInt(parts.pop(), 10) * mult;
      mult *= 60;
    }
    return cs;
  }

  // CD frames (1/75 s) -> "3:25"
  function formatFrames(frames) {
    const sec = Math.round(frames / 75);
    return Math.floor(sec / 60) + ':' + pad2(sec % 60);
  }

  // ---- paths ----

  // The folder of the page itself, as a file path: the page is
  // file://<program folder>/res/<page>.html.
  function pageFolder() {
    const p = decodeURIComponent(window.location.pathname);
    return p.slice(0, p.lastIndexOf('/'));
  }
  // A value of the page's own address: the program opens the start page as
  // selectSong.html?tmp=<working folder/>&ringtones=<ringtones folder>.
  function addressValue(name) {
    const pairs = window.location.search.replace(/^\?/, '').split('&');
    for (let i = 0; i < pairs.length; i++) {
      const eq = pairs[i].indexOf('=');
      if (eq > 0 && pairs[i].slice(0, eq) === name) {
        return decodeURIComponent(pairs[i].slice(eq + 1).replace(/\+/g, ' '));
      }
    }
    return '';
  }
  // The running copy's private working folder, with its trailing '/'; the
  // program folder itself is never written.
  function tempFolder() { return addressValue('tmp'); }
  // Where ringtones go when the song's own folder will not do: Ringtones in
  // the person's music folder.  Empty when the program did not say.
  function ringtonesFolder() { return addressValue('ringtones'); }
  function programFolder() {
    const res = pageFolder();
    return res.slice(0, res.lastIndexOf('/'));
  }

  // A file name that is not UTF-8 reaches the page with each such byte as a
  // lone surrogate U+DC80..U+DCFF; in an address it is that byte, %80..%FF.
  // Characters (surrogate pairs too) are escaped as usual; any other lone
  // surrogate, which no file name holds, becomes "?".
  function encodePathPart(part) {
    return part.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[^\uD800-\uDFFF]+|[\uD800-\uDFFF]/g, function (m) {
      const c = m.charCodeAt(0);
      if (m.length > 1 || c < 0xD800 || c > 0xDFFF) return encodeURIComponent(m);
      if (c >= 0xDC80 && c <= 0xDCFF) return '%' + (c - 0xDC00).toString(16).toUpperCase();
      return '%3F';
    });
  }
  function fileUrl(path) {
    return 'file://' + path.split('/').map(encodePathPart).join('/');
  }
  function baseName(path) { return path.slice(path.lastIndexOf('/') + 1); }
  function dirName(path) {
    const i = path.lastIndexOf('/');
    return i <= 0 ? '/' : path.slice(0, i);
  }
  function stripExtension(name) {
    const i = name.lastIndexOf('.');
    return i > 0 ? name.slice(0, i) : name;
  }

  // A short identifier made of lower-case letters and digits only, safe to
  // put into an address unescaped.
  function randomId(length) {
    const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
    const bytes = new Uint8Array(length);
    if (window.crypto && window.crypto.getRandomValues) {
      window.crypto.getRandomValues(bytes);
    } else {
      for (let i = 0; i < length; i++) bytes[i] = Math.floor(Math.random() * 256);
    }
    let out = '';
    for (let j = 0; j < length; j++) out += alphabet.charAt(bytes[j] % alphabet.length);
    return out;
  }

  // ---- page dialogs ----

  // Close buttons and Esc end the page dialog; Tab goes round inside it.
  function wireDialogClose() {
    keepTabInside();
    const buttons = document.querySelectorAll('[data-close]');
    for (let i = 0; i < buttons.length; i++) {
      buttons[i].addEventListener('click', closeWindow);
    }
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape') { ev.preventDefault(); closeWindow(); }
    });
  }
  function closeWindow() {
    const e = ext();
    if (e) e.DTE_CloseWindow(); else window.close();
  }

  // Opens a page of the service's web site in the person's web browser.
  function wireWebLinks() {
    const links = document.querySelectorAll('[data-where]');
    for (let i = 0; i < links.length; i++) {
      links[i].addEventListener('click', function (ev) {
        ev.preventDefault();
        const e = ext();
        if (e) e.DTE_NavigateURL(this.getAttribute('data-where'));
      });
    }
  }

  // Tab past the last control comes back to the first, and Shift+Tab before
  // the first goes to the last: the focus never leaves the page for the
  // window around it, where a keyboard user could not see it.
  function keepTabInside() {
    document.addEventListener('keydown', function (ev) {
      if ((ev.key !== 'Tab' && ev.keyCode !== 9) || ev.ctrlKey || ev.altKey || ev.metaKey) return;
      const all = document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]');
      const stops = [];
      for (let i = 0; i < all.length; i++) {
        const el = all[i];
        if (el.tabIndex < 0 || el.disabled || el.closest('.hidden') || !el.getClientRects().length) continue;
        // Of a group of radio buttons only the checked one is a stop.
        if (el.type === 'radio' && !el.checked && el.name &&
            document.querySelector('input[type=radio][name="' + el.name + '"]:checked')) continue;
        stops.push(el);
      }
      if (!stops.length) return;
      const first = stops[0], last = stops[stops.length - 1];
      const at = document.activeElement;
      const outside = !at || at === document.body;
      if (ev.shiftKey && (at === first || outside)) {
        ev.preventDefault();
        last.focus();
      } else if (!ev.shiftKey && (at === last || outside)) {
        ev.preventDefault();
        first.focus();
      }
    });
  }

  // "300" -> "3.0.0"
  function dottedVersion(v) {
    v = String(v || '');
    return /^\d{3}$/.test(v) ? v.split('').join('.') : v;
  }

  return {
    ext: ext,
    requireProgram: requireProgram,
    formatPosition: formatPosition,
    formatLength: formatLength,
    spokenPosition: spokenPosition,
    parseTime: parseTime,
    formatFrames: formatFrames,
    pageFolder: pageFolder,
    tempFolder: tempFolder,
    ringtonesFolder: ringtonesFolder,
    programFolder: programFolder,
    fileUrl: fileUrl,
    baseName: baseName,
    dirName: dirName,
    stripExtension: stripExtension,
    randomId: randomId,
    wireDialogClose: wireDialogClose,
    wireWebLinks: wireWebLinks,
    keepTabInside: keepTabInside,
    closeWindow: closeWindow,
    dottedVersion: dottedVersion
  };
})();

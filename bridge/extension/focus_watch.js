/* The program's key filter lets the editing keys through only while the
   keyboard focus is in an editable field; this tells the view where the
   focus is whenever it moves.  The extension evaluates this file in every
   frame and calls the function it yields with the reporting function, which
   is handed to the listeners and never put where page script could reach
   it. */
(function (report) {
  function editable(t) {
    if (!t || t.disabled || t.readOnly) return false;
    if (t.isContentEditable || t.nodeName === 'TEXTAREA') return true;
    return t.nodeName === 'INPUT' &&
      /^(text|search|tel|url|email|password|number|date|time|datetime-local|month|week)$/.test(t.type);
  }
  addEventListener('focusin', function (e) { report(editable(e.target)); }, true);
  addEventListener('focusout', function () { report(false); }, true);
})

/* The page's half of the text escape on the way to the program (see
   script_text in bridge/variant.h): any value becomes a string that the
   engine's UTF-8 conversion carries whole.  A lone surrogate U+D800+n
   becomes U+FDD0 followed by U+0100+n; U+FDD0 itself is doubled.  The
   extension evaluates this file once per script context and calls the
   function it yields. */
(function (v) {
  const s = String(v);
  if (!/[\uD800-\uDFFF\uFDD0]/.test(s)) return s;
  return s.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF\uFDD0]/g, function (m) {
    if (m.length === 2) return m;
    const c = m.charCodeAt(0);
    return c === 0xFDD0 ? '\uFDD0\uFDD0' : '\uFDD0' + String.fromCharCode(c - 0xD800 + 0x100);
  });
})

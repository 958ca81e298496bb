/* The page's half of the text escape on the way back: undoes the program's
   escape of bytes that are not UTF-8 (U+FDD0 followed by U+0100+n stands for
   the lone surrogate U+D800+n; a doubled U+FDD0 for U+FDD0 itself).  The
   extension evaluates this file once per script context and calls the
   function it yields. */
(function (s) {
  return s.replace(/\uFDD0([\s\S])/g, function (m, c) {
    const k = c.charCodeAt(0);
    return k === 0xFDD0 ? '\uFDD0' : String.fromCharCode(k - 0x100 + 0xD800);
  });
})

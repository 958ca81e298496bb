#pragma once
// The steps that the listings and the rip share: find the drive, open it and
// read its table of contents with logical block addresses.
#include "cd/akrip.h"

namespace velmora {

enum class DiscOpen { Ok, BadDrive, NoHandle, NoDisc };

// On Ok, `*handle` is open and the caller closes it; on every other answer
// no handle is left open.
DiscOpen OpenDisc(CdAudioLibrary& library, int drive, TOC* toc, HCDROM* handle);

}  // namespace velmora

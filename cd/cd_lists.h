#pragma once
// The drive list and the track list that pages show.
#include <string>

#include "cd/akrip.h"

namespace velmora {

// The drives' product identifications joined by ":::", or an "ERROR: " text.
std::string GetDrivesInfoText();
std::string GetDrivesInfoText(CdAudioLibrary& library);

// One item per track of the disc in drive `drive` ("DATA" or the length in
// frames) joined by ":::", or an "ERROR: " text.
std::string GetTracksInfoText(int drive);
std::string GetTracksInfoText(CdAudioLibrary& library, int drive);

}  // namespace velmora

#pragma once
// The part screen's controls in keyboard order, from the start handle,
// which has the focus when the screen opens: a test reaches a control with
// that many presses of Tab.
namespace velmora::e2e {

enum PartControl {
    kStartHandle, kEndHandle, kStartField, kEndField, kLengthField, kZoomOut, kZoomIn, kZoomFit, kGoTo,
    kPlay, kFromHere, kLastSeconds, kLoop, kFadeIn, kFadeOut, kFormat, kNormalize, kOtherSong, kMake
};

}  // namespace velmora::e2e

#pragma once
// "Save a copy as...": our pages offer their files (a finished ringtone) as
// links that ask for a new window.  Such a request from one of our own pages
// for a local file that is not a page becomes a download (navigation_policy),
// and the download asks the person where to put the copy and confirms where
// it went.
#include <webkit2/webkit2.h>

#include <string>

namespace velmora {

// Whether `uri` is a local file that is not a page (and so may be saved).
bool IsDownloadableFile(const std::string& uri);
// Downloads `uri` from `view`, asking the person where the copy goes and
// telling where it went (or why it could not be saved).
void StartDownload(WebKitWebView* view, const std::string& uri);

}  // namespace velmora

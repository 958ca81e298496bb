#pragma once
// "Show in folder": the file manager opens the file's folder with the file
// selected, through the desktop's file-manager interface on the session bus
// (org.freedesktop.FileManager1.ShowItems).  Where no file manager answers
// there, the folder is opened with the default handler for folders.
#include <functional>
#include <string>

namespace velmora {

// Opens a folder (a file:// address) with the default handler; true when
// one was started.
using FolderOpener = std::function<bool(const std::string& folderUri)>;
bool OpenWithDefaultHandler(const std::string& folderUri);

// Asks for `path` to be shown; the answer comes later on the calling
// thread's main context.  False, and nothing asked, when `path` is not an
// absolute path of an existing file.  `done` (optional) hears whether the
// file manager took the request (true) or the folder was opened instead
// (false), once it is known.
bool ShowInFolder(const std::string& path, FolderOpener fallback = OpenWithDefaultHandler,
                  std::function<void(bool shownByFileManager)> done = {});

}  // namespace velmora

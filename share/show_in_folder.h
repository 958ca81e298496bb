#pragma once
// "Show in folder": the file manager opens the file's folder with the file
// selected, through the desktop's file-manager interface on the session bus
// (org.freedesktop.FileManager1.ShowItems).  Where no file manager is on
// the bus, the folder is opened with the default handler for folders.
// Where neither is there, the caller hears so at once and tells the person
// where the file is instead.
#include <functional>
#include <string>

namespace velmora {

// Opens a folder (a file:// address) with the default handler; true when
// one was started.
using FolderOpener = std::function<bool(const std::string& folderUri)>;
bool OpenWithDefaultHandler(const std::string& folderUri);

// Asks for `path` to be shown.  True when it is being shown: a file manager
// owns the bus name (or the bus starts one for it), and its answer comes
// later on the calling thread's main context; or there is none, and
// `fallback` opened the folder.  False, and nothing shown, when `path` is
// not an absolute path of an existing file, or nothing can show it.
// `done` (optional), after a true, hears whether the file manager took
// the request (true) or the folder was opened instead (false), once it is
// known; a file manager that fails to answer is followed by `fallback` then.
bool ShowInFolder(const std::string& path, FolderOpener fallback = OpenWithDefaultHandler,
                  std::function<void(bool shownByFileManager)> done = {});

}  // namespace velmora

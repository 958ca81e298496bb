#pragma once
// The per-user key/value store under the settings: a small stand-in for the
// four registry calls the store makes (create/open a key, query a value,
// set a value, close the key).
//
// Layout: $XDG_CONFIG_HOME/velmora/registry/<root key name>/<key path>/<value
// name>, XDG_CONFIG_HOME defaulting to ~/.config.  Every '\' in a key path
// starts a new folder; every value is one file holding exactly its bytes.
// Folders are created with mode 0700, value files with 0600.  A value is
// replaced atomically (temporary file in the same folder, write, fsync,
// rename), so it is always either the old bytes or the new ones.
//
// These are the only functions of the settings store that touch the file
// system; everything above them is plain logic.
#include <cstdint>
#include <string>

namespace velmora::regos {

struct Key;              // an open key: the folder it lives in
using KeyHandle = Key*;  // nullptr: no key (opening failed)

// Name of the root key for a root selector: 0 HKEY_CLASSES_ROOT,
// 1 HKEY_CURRENT_CONFIG, 2 HKEY_CURRENT_USER, 3 HKEY_LOCAL_MACHINE,
// 4 HKEY_USERS, 5 HKEY_DYN_DATA; any other selector HKEY_CURRENT_USER.
const char* RootKeyName(int rootSelector);

// The folder that holds the root keys: $XDG_CONFIG_HOME/velmora/registry, or
// ~/.config/velmora/registry when XDG_CONFIG_HOME is unset, empty or not an
// absolute path.  Empty when no home folder can be found.
std::string StoreFolder();

// Opens the key `subkey` (components separated by '\') under the root key
// `rootName`, creating missing folders.  The key is opened for reading and
// writing: a folder this user cannot write counts as a failure, as does a
// key path with an empty, "." or ".." component or one holding '/'.
// On success *key is a handle for the calls below; on failure it is nullptr.
bool CreateKey(const std::string& rootName, const std::string& subkey, KeyHandle* key);

// Reads value `name` into `buffer`, whose size in bytes *size gives on entry.
// On success *size is the number of bytes read.  Fails when the key handle is
// null, the value is absent or not a plain file, it holds more bytes than the
// buffer, or it cannot be read; the buffer's content is then unspecified.
bool QueryValue(KeyHandle key, const std::string& name, void* buffer, uint32_t* size);

// Replaces value `name` with exactly `size` bytes.  On failure the previous
// value (or its absence) is left as it was and no temporary file remains.
bool SetValue(KeyHandle key, const std::string& name, const void* data, uint32_t size);

// Closes the key.  A null handle is ignored.
void CloseKey(KeyHandle key);

}  // namespace velmora::regos

#pragma once
// The person's folders the program writes to, after the XDG base-directory
// and user-directory conventions.  Each takes its inputs as arguments so it
// can be checked without touching the real environment; the *FromEnv forms
// read $HOME, $XDG_CACHE_HOME, $XDG_CONFIG_HOME and $XDG_RUNTIME_DIR.
#include <string>

namespace velmora {

struct UserEnv {
    std::string home;        // $HOME, or the password entry's home
    std::string cacheHome;   // $XDG_CACHE_HOME (may be empty)
    std::string configHome;  // $XDG_CONFIG_HOME (may be empty)
    std::string runtimeDir;  // $XDG_RUNTIME_DIR (may be empty)
};

UserEnv UserEnvFromProcess();

// "<cache home>/velmora": holds one working folder per running copy.
std::string WorkingFoldersBase(const UserEnv& env);

// The person's music folder: XDG_MUSIC_DIR of "<config home>/user-dirs.dirs"
// when it names a folder other than the home itself, else "<home>/Music".
std::string MusicFolder(const UserEnv& env);

// Where ringtones go when the song's own folder will not do.
std::string RingtonesFolder(const UserEnv& env);

// Where the song chooser and "Save a copy" open when they know no better
// place: the music folder (the same folder the ringtones folder is in) when
// it is a folder, else the home folder.
std::string MusicFolderOrHome(const UserEnv& env);

// The value of XDG_MUSIC_DIR in the text of a user-dirs.dirs file, with
// "$HOME" expanded; empty when absent, unreadable or the home itself.
std::string MusicDirFromUserDirs(const std::string& text, const std::string& home);

}  // namespace velmora

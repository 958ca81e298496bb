/*
 * Works out the user's cache and music folders from a UserEnv that is filled once from the
 * process. MusicFolder reads the user-dirs file, lets MusicDirFromUserDirs parse it and falls back
 * to a fixed name under the home; the ringtones folder and the chooser's starting folder build on
 * that result. Nothing here creates a folder.
 */
#include "common/user_folders.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace velmora {
namespace {

std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG variables count only when they hold an absolute path.
std::string AbsoluteOr(const std::string& value, const std::string& fallback) {
    return !value.empty() && value[0] == '/' ? value : fallback;
}

// A lone "/" is kept, since stripping it would leave an empty path.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

UserEnv UserEnvFromProcess() {
    UserEnv env;
    env.home = Env("HOME");
    if (env.home.empty() || env.home[0] != '/') {
        // The password entry is consulted only when HOME is unset, empty or relative; if there is
        // no entry, home keeps that value.
        if (const passwd* pw = getpwuid(getuid())) env.home = pw->pw_dir ? pw->pw_dir : "";
    }
    env.cacheHome = Env("XDG_CACHE_HOME");
    env.configHome = Env("XDG_CONFIG_HOME");
    env.runtimeDir = Env("XDG_RUNTIME_DIR");
    return env;
}

std::string WorkingFoldersBase(const UserEnv& env) {
    return WithoutTrailingSlashes(AbsoluteOr(env.cacheHome, env.home + "/.cache")) + "/velmora";
}

std::string MusicDirFromUserDirs(const std::string& text, const std::string& home) {
    std::istringstream lines(text);
    std::string line, found;
    while (std::getline(lines, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 14, "XDG_MUSIC_DIR=") != 0) continue;
        std::string value = line.substr(start + 14);
        // The value is one double-quoted path, "$HOME/..." or absolute, in
        // which a backslash takes the next character as it is.
        if (value.empty() || value[0] != '"') continue;
        std::string path;
        bool closed = false;
        for (size_t i = 1; i < value.size() && !closed; ++i) {
            // The escaped character is added here and skipped by the loop, so \" does not close
            // the value.
            if (value[i] == '\\' && i + 1 < value.size()) {
                path += value[++i];
            } else if (value[i] == '"') {
                closed = true;
            } else {
                path += value[i];
            }
        }
        if (!closed) continue;
        // The check on path[5] keeps "$HOMEWORK/x" from being expanded. With home "/home/u/",
        // "$HOME/Songs" becomes "/home/u/Songs".
        if (path.compare(0, 5, "$HOME") == 0 && (path.size() == 5 || path[5] == '/')) {
            path = WithoutTrailingSlashes(home) + path.substr(5);
        } else if (path.empty() || path[0] != '/') {
            continue;
        }
        // A later line that is malformed or relative is skipped and leaves an earlier good value
        // in place.
        found = WithoutTrailingSlashes(path);  // the last line wins
    }
    // A directory set to the home itself means "none".
    return found == WithoutTrailingSlashes(home) ? std::string() : found;
}

std::string MusicFolder(const UserEnv& env) {
    std::string config = WithoutTrailingSlashes(AbsoluteOr(env.configHome, env.home + "/.config"));
    std::ifstream in(config + "/user-dirs.dirs");
    std::stringstream text;
    // A file that cannot be opened leaves the text empty, which leads to the same fallback as a
    // missing entry.
    if (in) text << in.rdbuf();
    std::string music = MusicDirFromUserDirs(text.str(), env.home);
    return music.empty() ? WithoutTrailingSlashes(env.home) + "/Music" : music;
}

std::string RingtonesFolder(const UserEnv& env) { return MusicFolder(env) + "/Ringtones"; }

std::string MusicFolderOrHome(const UserEnv& env) {
    const std::string music = MusicFolder(env);
    struct stat st{};
    // stat follows symbolic links, so a link to a folder counts as one.
    if (::stat(music.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return music;
    return WithoutTrailingSlashes(env.home);
}

}  // namespace velmora

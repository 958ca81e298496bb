#pragma once
// Which pages get window.external: only documents loaded from file:// that
// lie inside the program folder's res/ folder, where nobody but their owner
// (this user or root) can write.  Both sides are resolved to real paths, so
// "..", symbolic links and look-alike folder names cannot widen the set.
#include <string>

namespace velmora {

// The local path of a file:// address ("file:///a%20b/c.html?x#y" ->
// "/a b/c.html"); empty for any other scheme, a remote host, or a path that
// decodes to a zero byte.
std::string FileUriToPath(const std::string& uri);

// The file:// address of `path`: each byte outside the unreserved set and
// '/' written as %XX, so spaces, '#', '?' and bytes that are not UTF-8 in a
// name stay part of the path.
std::string PathToFileUri(const std::string& path);

// `value` with each byte outside the unreserved set written as %XX: one
// value of an address's query.
std::string QueryValue(const std::string& value);

// True when `uri` is a file:// address whose real path lies inside the real
// path of `folder`, and that page and the folders above it up to `folder`
// are writable by their owner (this user or root) alone.
bool IsPageInside(const std::string& uri, const std::string& folder);

// Something under a folder that people other than its owner could change.
struct OpenEntry {
    enum class Why { None, Unreadable, Owner, GroupWritable, OthersWritable, LinkOut };
    Why why = Why::None;
    std::string path;  // the file or folder; empty with Why::None
    unsigned long owner = 0;  // its owner's user id, with Why::Owner

    explicit operator bool() const { return why != Why::None; }
    // "… is writable by its group", in words for a person.
    std::string Describe() const;
};

// The first file or folder in `folder` (itself included, the whole tree
// below it, and what its symbolic links point to) that is not owned by this
// user or root, or that its group or others may write to.  A page loads
// scripts, styles and images by name from anywhere in the tree, so one such
// file is enough to make every page of the tree somebody else's.
OpenEntry FindOpenEntry(const std::string& folder);

// Empty when the pages in "<programFolder>/res" can have the bridge;
// otherwise a text for the person: which file or folder, why, and how to
// mend it.
std::string PagesRefusal(const std::string& programFolder);

// The pages that get window.external: IsPageInside "<programFolder>/res",
// while nothing in res/ is open to others (FindOpenEntry).
bool IsOwnPage(const std::string& uri, const std::string& programFolder);

}  // namespace velmora

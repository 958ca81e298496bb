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

// The pages that get window.external: IsPageInside "<programFolder>/res".
bool IsOwnPage(const std::string& uri, const std::string& programFolder);

}  // namespace velmora

// Names of output files: the other extension, made unique when asked.
#pragma once
#include <string>

namespace tessary::cli {

// @return `name` with the extension of its last path component (from the
// last "." after the last "/") replaced by "." + ext, or with "." + ext
// appended when that component has no ".". A dot in a folder name never
// counts: photos.2024/IMG0001 gives photos.2024/IMG0001.tsy.
std::string replace_extension(const std::string& name, const std::string& ext);

// @return true when something of any kind stands at `name` (a dangling or
// unreadable entry included), so a unique name never lands on it.
bool name_taken(const std::string& name);

// @return replace_extension(name, ext) with "_" inserted before the
// extension (or appended to a name without one) until it names nothing.
std::string make_unique_name(const std::string& name, const std::string& ext);

// @return true when `a` and `b` name the same file (links followed).
bool same_file(const std::string& a, const std::string& b);

// @return the folder part of `name` ("." when it has none), for opening
// files beside it.
std::string folder_of(const std::string& name);

// @return the stem of the last path component of `name`, without its
// extension and without trailing underscores: every name that
// make_unique_name can give for `name` has the same stem.
std::string name_stem(const std::string& name);

}  // namespace tessary::cli

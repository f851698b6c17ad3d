/*
 * Derives output names and comparison keys from file names, partly by text alone and partly by
 * asking the file system. extension_dot is the shared rule for where an extension begins;
 * make_unique_name builds on replace_extension and probes with name_taken.
 */
#include "driver/output_names.h"

#include <sys/stat.h>
#include <cerrno>

namespace tessary::cli {

namespace {

// @return the position of the extension's dot in the last path component, or npos.
std::size_t extension_dot(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
    // 3, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

}  // namespace

std::string replace_extension(const std::string& name, const std::string& ext) {
    const std::size_t dot = extension_dot(name);
    return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + ext;
}

bool name_taken(const std::string& name) {
    struct stat status;
    // lstat looks at the link itself; stat would report a dangling link as absent.
    if (lstat(name.c_str(), &status) == 0) return true;
    // A name that cannot exist is not taken; the open will fail and say so.
    return errno != ENOENT && errno != ENAMETOOLONG && errno != ENOTDIR;
}

std::string make_unique_name(const std::string& name, const std::string& ext) {
    std::string candidate = replace_extension(name, ext);
    // For "a.jpg" and "tsy" this tries a.tsy, a_.tsy, then a__.tsy. Nothing is reserved, so the
    // name is free only as of the check.
    while (name_taken(candidate)) {
        const std::size_t dot = extension_dot(candidate);
        if (dot == std::string::npos)
            candidate += '_';
        else
            candidate.insert(dot, "_");
    }
    return candidate;
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat first, second;
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    // Inode numbers are unique only within a device, so both must agree.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string folder_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

std::string name_stem(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = extension_dot(name);
    // For "dir/a_b_.jpg", start is 4 and dot is 8, giving "a_b_"; the loop then leaves "a_b".
    std::string stem = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    while (!stem.empty() && stem.back() == '_') stem.pop_back();
    return stem;
}

}  // namespace tessary::cli

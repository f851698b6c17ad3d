#include "driver/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>

#include "driver/output_file.h"
#include "driver/output_names.h"
#include "tessary/tessary.h"

namespace tessary::cli {

namespace {

enum class Kind { folder, jpeg, tsy, unreadable };

struct Entry {
    std::string path;
    Kind kind;
    dev_t device = 0;  // of a folder
    ino_t inode = 0;
};

std::string join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// @return false when the file cannot be opened or read; else `type` is what
// its first two bytes make it.
bool read_type(const std::string& path, FileType& type) {
    // Never blocks, should the file have been swapped for a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t start[2];
    std::size_t have = 0;
    bool readable = true;
    while (have < sizeof start) {
        const ssize_t got = read(fd, start + have, sizeof start - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) readable = false;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    close(fd);
    type = detect_file_type(start, have);
    return readable;
}

// @return what the walk does with the entry `name` of `folder`: nothing
// (false), or `entry`.
bool look_at(const std::string& folder, const std::string& name, Entry& entry) {
    if (is_temporary_name(name)) return false;
    entry.path = join(folder, name);
    entry.kind = Kind::unreadable;
    struct stat status;
    if (lstat(entry.path.c_str(), &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) {
        entry.kind = Kind::folder;
        entry.device = status.st_dev;
        entry.inode = status.st_ino;
        return true;
    }
    // A link is followed to a file only; a dangling one holds no photo.
    if (S_ISLNK(status.st_mode) && stat(entry.path.c_str(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return false;
    FileType type = FileType::unknown;
    if (!read_type(entry.path, type)) return true;
    if (type == FileType::unknown) return false;
    entry.kind = type == FileType::jpeg ? Kind::jpeg : Kind::tsy;
    return true;
}

class FolderWalk {
public:
    FolderWalk(bool skip_pairs, std::vector<std::string>& files) : skip_pairs_(skip_pairs), files_(files) {}

    void walk(const std::string& folder, dev_t device, ino_t inode) {
        // A folder met again below itself (a bind mount) is not walked again.
        for (const auto& open : open_folders_)
            if (open.first == device && open.second == inode) return;
        std::vector<std::string> names;
        bool complete = true;
        if (!read_names(folder, names, complete)) {
            files_.push_back(folder);  // processing it says why
            return;
        }
        std::vector<Entry> entries;
        std::set<std::string> stems[2];  // of the JPEG and of the TSY files
        for (const std::string& name : names) {
            Entry entry;
            if (!look_at(folder, name, entry)) continue;
            if (entry.kind == Kind::jpeg || entry.kind == Kind::tsy)
                stems[entry.kind == Kind::tsy].insert(name_stem(entry.path));
            entries.push_back(std::move(entry));
        }
        open_folders_.emplace_back(device, inode);
        for (const Entry& entry : entries) {
            if (entry.kind == Kind::folder) {
                walk(entry.path, entry.device, entry.inode);
            } else if (entry.kind == Kind::unreadable) {
                files_.push_back(entry.path);
            } else {
                const bool tsy = entry.kind == Kind::tsy;
                if (!skip_pairs_ || stems[!tsy].count(name_stem(entry.path)) == 0)
                    files_.push_back(entry.path);
            }
        }
        open_folders_.pop_back();
        // The entries that could not be listed are reported with the folder.
        if (!complete) files_.push_back(folder);
    }

private:
    // @return false when the folder cannot be opened; else its entries,
    // sorted, and whether the listing came to its end.
    static bool read_names(const std::string& folder, std::vector<std::string>& names, bool& complete) {
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) return false;
        for (;;) {
            errno = 0;
            const dirent* found = readdir(dir);
            if (found == nullptr) break;
            const std::string name = found->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        complete = errno == 0;
        closedir(dir);
        std::sort(names.begin(), names.end());
        return true;
    }

    const bool skip_pairs_;
    std::vector<std::string>& files_;
    std::vector<std::pair<dev_t, ino_t>> open_folders_;
};

}  // namespace

std::vector<std::string> expand_folders(const std::vector<std::string>& names, bool skip_pairs) {
    std::vector<std::string> files;
    FolderWalk walk(skip_pairs, files);
    for (const std::string& name : names) {
        struct stat status;
        if (name != "-" && stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            walk.walk(name, status.st_dev, status.st_ino);
        else
            files.push_back(name);
    }
    return files;
}

}  // namespace tessary::cli

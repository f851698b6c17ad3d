#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "driver/console.h"
#include "driver/output_names.h"

namespace tessary::cli {

namespace {

constexpr const char* TEMP_SUFFIX = ".tessary-tmp";
constexpr std::size_t RANDOM_DIGITS = 8;
constexpr std::size_t MAX_NAME_LENGTH = NAME_MAX;
constexpr int CREATE_ATTEMPTS = 100;

std::string random_hex() {
    std::uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // No entropy source: the pid and the clock still differ between runs.
        value = static_cast<std::uint32_t>(getpid()) * 2654435761u ^ static_cast<std::uint32_t>(clock());
    }
    char digits[RANDOM_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%08x", value);
    return digits;
}

// @return folder + "/." + last component + "." + random + suffix, the
// component cut so that the whole name stays a legal file name.
std::string temp_name(const std::string& final_name) {
    const std::size_t slash = final_name.rfind('/');
    std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
    const std::size_t extra = 2 + RANDOM_DIGITS + std::strlen(TEMP_SUFFIX);
    if (base.size() + extra > MAX_NAME_LENGTH) base.resize(MAX_NAME_LENGTH - extra);
    const std::string prefix = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
    return prefix + "." + base + "." + random_hex() + TEMP_SUFFIX;
}

// Takes `name` for the file at `from` only if nothing stands there.
int link_without_replacing(const std::string& from, const std::string& name) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without that rename: a hard link fails just as well on a taken name.
    if (link(from.c_str(), name.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    // Neither exists here; a check before the rename is the best left.
    if (name_taken(name)) return EEXIST;
    return rename(from.c_str(), name.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool is_temporary_name(const std::string& entry) {
    const std::size_t suffix = std::strlen(TEMP_SUFFIX);
    return entry.size() > suffix && entry[0] == '.' &&
           entry.compare(entry.size() - suffix, suffix, TEMP_SUFFIX) == 0;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      slot_(std::exchange(other.slot_, nullptr)) {
    other.path_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

int OutputFile::create(const std::string& final_name, TempSlot& slot) {
    discard();
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        const std::string path = temp_name(final_name);
        if (path.size() > PATH_MAX) return ENAMETOOLONG;
        // Registered before it exists, so no moment is left in which a
        // signal could miss it.
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.active.store(true);
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            slot_ = &slot;
            return 0;
        }
        const int error = errno;
        slot.active.store(false);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int OutputFile::write(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) return EBADF;
    return write_all(fd_, data, size);
}

int OutputFile::finish(const InputData& like) {
    if (fd_ < 0) return EBADF;
    if (like.is_file) {
        // Best effort: a file system without modes or times loses nothing else.
        (void)fchmod(fd_, like.status.st_mode & 0777);
        const timespec times[2] = {like.status.st_atim, like.status.st_mtim};
        (void)futimens(fd_, times);
    }
    int error = 0;
    if (fsync(fd_) != 0 && errno != EINVAL) error = errno;
    if (close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
    fd_ = -1;
    return error;
}

int OutputFile::claim(const std::string& name, bool replace) {
    if (path_.empty() || fd_ >= 0) return EBADF;
    const int error = replace ? (rename(path_.c_str(), name.c_str()) == 0 ? 0 : errno)
                              : link_without_replacing(path_, name);
    if (error != 0) return error;
    path_.clear();
    if (slot_ != nullptr) slot_->active.store(false);
    slot_ = nullptr;
    return 0;
}

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    if (slot_ != nullptr) slot_->active.store(false);
    slot_ = nullptr;
}

}  // namespace tessary::cli

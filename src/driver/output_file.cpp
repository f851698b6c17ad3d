#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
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

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file open on `fd` the name `name`, which must be free.
int link_descriptor(int fd, const std::string& name) {
    if (linkat(AT_FDCWD, descriptor_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // No /proc: the direct form, which needs more privileges.
    return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Flushes the folder of `name`, so that a name just given survives a power
// loss. Best effort: the file itself is on the disk already, and some file
// systems refuse to flush a folder.
void sync_folder(const std::string& name) {
    const int fd = open(folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

void set_slot(TempSlot& slot, const std::string& path) {
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.active.store(true);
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
      finished_(std::exchange(other.finished_, false)),
      slot_(std::exchange(other.slot_, nullptr)) {
    other.path_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
        finished_ = std::exchange(other.finished_, false);
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

int OutputFile::create(const std::string& final_name, TempSlot& slot, TempNaming naming) {
    discard();
    slot_ = &slot;
    // Refused (EOPNOTSUPP, EISDIR, EINVAL, ...) where the file system or the
    // kernel cannot make one; any failure is left to the hidden name to report.
    if (naming == TempNaming::unnamed_if_possible && create_unnamed(final_name, slot) == 0) return 0;
    const int error = create_named(final_name, slot);
    if (error != 0) slot_ = nullptr;
    return error;
}

int OutputFile::create_unnamed(const std::string& final_name, TempSlot& slot) {
    if (slot.registry != nullptr && !slot.registry->hold_descriptor()) return EMFILE;
    const int fd = open(folder_of(final_name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // Without /proc the link at the claim may need privileges we lack.
    if (fd >= 0 && access(descriptor_path(fd).c_str(), F_OK) == 0) {
        fd_ = fd;
        return 0;
    }
    const int error = errno;
    if (fd >= 0) close(fd);
    if (slot.registry != nullptr) slot.registry->release_descriptor();
    return error;
}

int OutputFile::create_named(const std::string& final_name, TempSlot& slot) {
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        const std::string path = temp_name(final_name);
        if (path.size() > PATH_MAX) return ENAMETOOLONG;
        // Registered before it exists, so no moment is left in which a
        // signal could miss it.
        const NamingGuard guard(slot.registry);
        if (!guard.allowed()) return ECANCELED;
        set_slot(slot, path);
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            return 0;
        }
        const int error = errno;
        slot.active.store(false);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int OutputFile::write(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0 || finished_) return EBADF;
    return write_all(fd_, data, size);
}

int OutputFile::finish(const InputData& like) {
    if (fd_ < 0 || finished_) return EBADF;
    if (like.is_file) {
        // Best effort: a file system without modes or times loses nothing else.
        (void)fchmod(fd_, like.status.st_mode & 0777);
        const timespec times[2] = {like.status.st_atim, like.status.st_mtim};
        (void)futimens(fd_, times);
    }
    int error = 0;
    if (fsync(fd_) != 0 && errno != EINVAL) error = errno;
    finished_ = true;
    // An unnamed file stays open: the descriptor is all there is of it.
    if (unnamed()) return error;
    if (close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
    fd_ = -1;
    return error;
}

int OutputFile::claim(const std::string& name, bool replace) {
    if (!created() || !finished_) return EBADF;
    const int error = unnamed() ? claim_unnamed(name, replace) : claim_named(name, replace);
    if (error != 0) return error;
    sync_folder(name);
    return 0;
}

int OutputFile::claim_unnamed(const std::string& name, bool replace) {
    // A free name is taken by the link itself, without a race.
    int error = link_descriptor(fd_, name);
    if (error == EEXIST && replace) {
        // The old file goes in one rename of a hidden name, which is
        // registered for as long as it exists.
        for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
            const std::string hidden = temp_name(name);
            if (hidden.size() > PATH_MAX) return ENAMETOOLONG;
            const NamingGuard guard(slot_->registry);
            if (!guard.allowed()) return ECANCELED;
            set_slot(*slot_, hidden);
            error = link_descriptor(fd_, hidden);
            if (error == 0 && rename(hidden.c_str(), name.c_str()) != 0) {
                error = errno;
                unlink(hidden.c_str());
            } else if (error == EEXIST) {
                slot_->active.store(false);
                continue;
            }
            slot_->active.store(false);
            break;
        }
    }
    if (error != 0) return error;
    close_unnamed();
    slot_ = nullptr;
    return 0;
}

void OutputFile::close_unnamed() {
    close(fd_);
    fd_ = -1;
    if (slot_ != nullptr && slot_->registry != nullptr) slot_->registry->release_descriptor();
}

int OutputFile::claim_named(const std::string& name, bool replace) {
    const int error = replace ? (rename(path_.c_str(), name.c_str()) == 0 ? 0 : errno)
                              : link_without_replacing(path_, name);
    if (error != 0) return error;
    path_.clear();
    if (slot_ != nullptr) slot_->active.store(false);
    slot_ = nullptr;
    return 0;
}

void OutputFile::discard() {
    // An unnamed file is gone with its descriptor.
    if (unnamed()) close_unnamed();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    if (slot_ != nullptr) slot_->active.store(false);
    finished_ = false;
    slot_ = nullptr;
}

}  // namespace tessary::cli

// Preloaded into the program (LD_PRELOAD) to stand for a file system that
// cannot make unnamed files: every open with O_TMPFILE is refused as such a
// file system refuses it, so the hidden temporary names are used instead.
#include <dlfcn.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdarg>

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    using OpenFunction = int (*)(const char*, int, ...);
    static const auto next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(path, flags, mode);
}

// What callers built with 64-bit file offsets call (the test script among them).
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// The thread-safety check as a plain program, for the ThreadSanitizer build.
#include <cstdio>
#include <string>

#include "scan_bands_check.h"
#include "thread_safety_check.h"

// Exits with 2 when no folder is given, 1 at the first failing check and 0 otherwise. Every folder
// goes through the thread check, only the first one through the band check.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s JPEG_DIR...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string problem;
        if (!thread_safety_check(argv[i], 8, problem)) {
            std::fprintf(stderr, "%s: %s", argv[i], problem.c_str());
            return 1;
        }
    }
    // A fresh string, since scan_bands_check takes any text in it as a failure.
    std::string problem;
    if (!scan_bands_check(argv[1], 4, problem)) {
        std::fprintf(stderr, "%s: %s", argv[1], problem.c_str());
        return 1;
    }
    std::puts("8 threads: every result identical; scans coded in bands identical");
    return 0;
}

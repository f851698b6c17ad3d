// Shared by the unit test and the ThreadSanitizer program.
#pragma once
#include <string>

// Compresses and decompresses every JPEG in `dir` once on one thread, then on
// `threads` threads at once (each thread a different file, every file several
// times; every other thread with threads of its own for the segments and
// larger files), and compares. @return false with `problem` set on any difference.
bool thread_safety_check(const std::string& dir, int threads, std::string& problem);

#pragma once
#include <string>

// Huffman-codes every JPEG in `dir` again on one thread and in bands on
// `threads` threads, and compares. @return false with `problem` set on any
// difference, or when no scan was coded in bands.
bool scan_bands_check(const std::string& dir, int threads, std::string& problem);

// --list: what each file holds, as far as its headers tell.
#pragma once
#include <string>
#include <vector>

#include "tessary/tessary.h"

namespace tessary::cli {

// @return the line shown for `name`: type, size, dimensions, components,
// sampling, coding, scans, restart interval and, for a TSY file, its
// stored settings and the JPEG size its checksum block holds.
std::string describe(const std::string& name, const ImageInfo& info);

// Prints one line per file on standard output, and "name: message" on
// standard error for each file that cannot be read. @return 0 when every
// file was described and every line written, else 1.
int list_files(const std::vector<std::string>& files);

}  // namespace tessary::cli

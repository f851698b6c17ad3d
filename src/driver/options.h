// Command-line switches and file names.
#pragma once

namespace tessary {

// Reads every argument after the program name: switches set the settings,
// everything else is a file name ("-" is standard input). Later switches
// override earlier ones. Fills file_names, file_count and the per-file
// error arrays (none, 0). Does not reset settings set before the call.
void parse_command_line(int argc, const char* const* argv);

}  // namespace tessary

// Settings of the run and state of the file being processed. Parsed once from
// the command line; the per-file part is renewed for every file.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "streams/writer.h"

namespace tessary {

// A unit of work of the per-file pipeline. @return true on success; on
// failure the step has set error_level to 2.
using ProcessingStep = bool (*)();

// Settings.
extern int verbosity_level;      // -1 progress bar, 0 one line per file, 1 timings, 2 steps
extern int verify_files;         // 1: prove each result by the reverse run
extern bool overwrite_existing;  // true: output names are not made unique
extern bool pause_at_end;        // false after -np
extern std::FILE* message_stream;  // stdout, or stderr when "-" is among the arguments

// Batch.
extern std::vector<std::string> file_names;
extern int file_count;
extern int current_file;
extern std::vector<std::string> file_error_messages;  // empty when the file raised nothing
extern std::vector<int> file_error_levels;

// The file being processed.
extern ProcessingStep failed_step;  // the step blamed in the messages, or none
extern bool stdin_mode;             // the file is standard input
extern int file_type;               // 1 JPEG, 2 TSY, 3 unrecognised
extern std::string jpeg_file_name;  // empty: none recorded
extern std::string tsy_file_name;

// In standard-input mode, the writer holding the real result after the
// verification swap. It is released only once the file's outcome is known.
extern std::unique_ptr<Writer> held_output_writer;

constexpr int FILE_TYPE_JPEG = 1;
constexpr int FILE_TYPE_TSY = 2;
constexpr int FILE_TYPE_UNKNOWN = 3;

// @return true when the current file has failed (its level reached the threshold).
bool file_failed();

}  // namespace tessary

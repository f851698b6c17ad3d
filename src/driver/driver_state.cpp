/*
 * Defines the globals that the driver's steps share, with the values that hold until something
 * sets them. file_failed measures error_level against error_threshold, so at threshold 1 a warning
 * fails the file.
 */
#include "driver/driver_state.h"

#include "jpeg/failure_report.h"

namespace tessary {

int verbosity_level = -1;
int verify_files = 0;
bool overwrite_existing = false;
bool pause_at_end = true;
std::FILE* message_stream = stdout;

std::vector<std::string> file_names;
int file_count = 0;
int current_file = 0;
std::vector<std::string> file_error_messages;
std::vector<int> file_error_levels;

ProcessingStep failed_step = nullptr;
bool stdin_mode = false;
int file_type = FILE_TYPE_UNKNOWN;
std::string jpeg_file_name;
std::string tsy_file_name;
std::unique_ptr<Writer> held_output_writer;

bool file_failed() { return error_level >= error_threshold; }

}  // namespace tessary

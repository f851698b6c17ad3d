// Puts the driver's globals back to their start values between unit tests.
#pragma once
#include <cstdio>

#include "driver/driver_state.h"
#include "format/container.h"
#include "jpeg/failure_report.h"
#include "streams/stream_slots.h"

// Tests in one program share these globals, so a setting left over would change the next test.
// auto_settings_flag is not reset here; a test that checks it must set it first.
inline void reset_driver_globals() {
    using namespace tessary;
    verbosity_level = -1;
    verify_files = 0;
    overwrite_existing = false;
    pause_at_end = true;
    message_stream = stdout;
    discard_meta_flag = false;
    file_names.clear();
    file_count = 0;
    current_file = 0;
    error_level = 0;
    error_threshold = 1;
    failed_step = nullptr;
    stdin_mode = false;
    file_type = FILE_TYPE_UNKNOWN;
    jpeg_file_name.clear();
    tsy_file_name.clear();
    // Dropping the streams also closes their files, so do this before deleting a test folder.
    input_reader.reset();
    output_writer.reset();
    compare_reader.reset();
    held_output_writer.reset();
}

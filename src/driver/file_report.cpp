/*
 * Prints what the user sees of one file, in pieces: the header before its type is known, the
 * action after that, and the result with its figures at the end. verbosity_level picks the form.
 * At -1 a progress line ends in a carriage return, so the next one overwrites it; at 0 and 1 the
 * header and the action leave their line open for the result. Outcome and texts come from globals,
 * which must still belong to the current file.
 */
#include "driver/file_report.h"

#include <cstdio>

#include "driver/driver_state.h"
#include "driver/step_runner.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"

namespace tessary {

namespace {

constexpr const char* DASHED_LINE = "\n----------------------------------------";

// The caller has ruled out level 0. What is left below 2 is a warning: skipped at error_threshold
// 1, ignored at 2.
const char* level_text() {
    if (error_level >= 2) return "fatal error";
    return error_threshold > 1 ? "warning (ignored)" : "warning (skipped file)";
}

void print_problem_lines() {
    if (error_level <= 0) return;
    std::fprintf(message_stream, " %s -> %s:\n", step_name(failed_step), level_text());
    std::fprintf(message_stream, " %s\n", error_message);
}

void print_timing_lines(const FileFigures& figures) {
    if (file_failed()) return;
    if (figures.milliseconds >= 0) {
        std::fprintf(message_stream, " time taken  : %7i msec\n", figures.milliseconds);
        std::fprintf(message_stream, " byte per ms : %7i byte\n", figures.bytes_per_ms);
    } else {
        std::fprintf(message_stream, " time taken  : %7s msec\n", "N/A");
        std::fprintf(message_stream, " byte per ms : %7s byte\n", "N/A");
    }
    std::fprintf(message_stream, " comp. ratio : %7.2f %%\n", figures.ratio);
}

void print_final_progress_line() {
    // Earlier files need no line here, because the header of the next one replaces theirs.
    if (current_file + 1 != file_count) return;
    std::fprintf(message_stream, "Processed %2i of %2i files ", file_count, file_count);
    draw_progress(file_count, file_count);
    std::fputc('\r', message_stream);
}

}  // namespace

FileFigures compute_file_figures(int milliseconds) {
    const int jpeg_size = image.jpeg_size;
    FileFigures figures;
    figures.milliseconds = milliseconds;
    // 500,000 JPEG bytes in 250 ms give 2000 per ms. At 0 ms the size itself is used, which avoids
    // a division by zero.
    figures.bytes_per_ms = milliseconds > 0 ? jpeg_size / milliseconds : jpeg_size;
    // The JPEG size is the base in both directions: 400,000 of 500,000 bytes is 80 %, also when
    // decompressing. The factor 100.0 makes this a floating-point division.
    const double ratio = jpeg_size > 0 ? image.compressed_size * 100.0 / jpeg_size : 0.0;
    figures.ratio = static_cast<float>(ratio);
    return figures;
}

const char* action_text() {
    if (file_type == FILE_TYPE_UNKNOWN) return "unknown filetype";
    return file_type == FILE_TYPE_JPEG ? "Compressing" : "Decompressing";
}

void print_file_header() {
    const char* name = file_names[current_file].c_str();
    if (verbosity_level < 0) {
        std::fprintf(message_stream, "Processing file %2i of %2i ", current_file + 1, file_count);
        draw_progress(current_file, file_count);
        std::fputc('\r', message_stream);
        return;
    }
    std::fprintf(message_stream, "\nProcessing file %i of %i \"%s\" -> ", current_file + 1, file_count, name);
    if (verbosity_level == 2) std::fputs(DASHED_LINE, message_stream);
}

void print_file_action() {
    if (verbosity_level == 0 || verbosity_level == 1) std::fprintf(message_stream, "%s -> ", action_text());
}

void print_file_result(const FileFigures& figures) {
    switch (verbosity_level) {
    case 0:
        if (file_failed())
            std::fputs("ERROR", message_stream);
        else
            std::fprintf(message_stream, "%.2f%%", figures.ratio);
        // The result leaves its line open because the next header starts with a newline; problem
        // lines need the break now.
        if (error_level > 0) std::fputc('\n', message_stream);
        print_problem_lines();
        break;
    case 1:
        std::fprintf(message_stream, "%s\n", file_failed() ? "ERROR" : "DONE");
        print_problem_lines();
        print_timing_lines(figures);
        break;
    case 2:
        std::fputs(DASHED_LINE, message_stream);
        std::fprintf(message_stream, file_failed() ? "\n-> %s ERROR\n" : "\n-> %s OK\n", action_text());
        print_problem_lines();
        print_timing_lines(figures);
        std::fputc('\n', message_stream);
        break;
    default:
        print_final_progress_line();
        break;
    }
}

}  // namespace tessary

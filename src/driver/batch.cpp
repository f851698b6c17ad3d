/*
 * Runs a batch from the command line to the exit code. Each file goes through run_file_pipeline,
 * with the global current_file telling the pipeline and the bookkeeping which one is meant. The
 * outcome is read back from error_level and error_message right after the file's run and stored
 * per file, while counts and sizes add up in BatchTotals. Once the loop is over, the problem
 * lists, the summary line and the statistics are printed from these.
 */
#include "driver/batch.h"

#include <cstdint>
#include <cstdio>

#include "driver/banner.h"
#include "driver/clock.h"
#include "driver/driver_state.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"

namespace tessary {

namespace {

// The byte sums are doubles so that a large batch can't overflow an int; files that failed add
// nothing to them.
struct BatchTotals {
    int errors = 0;
    int warnings = 0;
    double jpeg_bytes = 0;
    double tsy_bytes = 0;
};

constexpr double KILOBYTES_PER_BYTE = 1.0 / 1024;
constexpr const char* SUMMARY_RULE = " --------------------------------- \n";

// Must run while error_level still belongs to current_file. Level 1 counts as an error when
// error_threshold is 1 and as a warning when it is 2, never as both, because the failure branch
// returns first.
void record_file_outcome(BatchTotals& totals) {
    if (error_level > 0) {
        file_error_messages[current_file] = error_message;
        file_error_levels[current_file] = error_level;
    }
    if (file_failed()) {
        ++totals.errors;
        return;
    }
    if (error_level == 1) ++totals.warnings;
    totals.jpeg_bytes += image.jpeg_size;
    totals.tsy_bytes += image.compressed_size;
}

// Lists the files whose stored level satisfies `listed` on standard error.
template <typename Predicate>
void print_file_list(const char* title, Predicate listed) {
    std::fprintf(stderr, "\n\n%s\n", title);
    std::fputs("------------------\n", stderr);
    for (int i = 0; i < file_count; ++i)
        if (listed(file_error_levels[i]))
            std::fprintf(stderr, "%s (%s)\n", file_names[i].c_str(), file_error_messages[i].c_str());
}

void print_problem_lists(const BatchTotals& totals) {
    // At levels 0 and 1 print_file_result shows a file's problem along with its result instead.
    if (verbosity_level != -1 && verbosity_level != 2) return;
    if (totals.errors > 0)
        print_file_list("files with errors:", [](int level) { return level >= error_threshold; });
    if (totals.warnings > 0) print_file_list("files with warnings:", [](int level) { return level == 1; });
}

void print_statistics(const BatchTotals& totals, int milliseconds) {
    // When no file succeeded, both sums are zero and there is nothing to average.
    if (totals.errors >= file_count || verbosity_level == 0) return;
    const double jpeg_kb = totals.jpeg_bytes * KILOBYTES_PER_BYTE;
    const double tsy_kb = totals.tsy_bytes * KILOBYTES_PER_BYTE;
    const double seconds = milliseconds / 1000.0;
    // 2,048,000 JPEG bytes in 500 ms are 2000 KB in 0.5 s, which gives 4000. A time of zero shows
    // the kilobytes themselves, which avoids dividing by it.
    const int speed = static_cast<int>(seconds > 0 ? jpeg_kb / seconds : jpeg_kb);
    const double ratio = jpeg_kb > 0 ? tsy_kb * 100 / jpeg_kb : 0;
    std::fputs(SUMMARY_RULE, message_stream);
    if (seconds >= 0) {
        std::fprintf(message_stream, " total time        : %8.2f sec\n", seconds);
        std::fprintf(message_stream, " avrg. kbyte per s : %8i byte\n", speed);
    } else {
        std::fprintf(message_stream, " total time        : %8s sec\n", "N/A");
        std::fprintf(message_stream, " avrg. kbyte per s : %8s byte\n", "N/A");
    }
    std::fprintf(message_stream, " avrg. comp. ratio : %8.2f %%\n", ratio);
    std::fputs(SUMMARY_RULE, message_stream);
}

void pause_if_wanted() {
    // With "-" among the arguments there is no wait, as getchar would read from the stream that
    // supplies the file.
    if (!pause_at_end || message_stream == stderr) return;
    std::fprintf(message_stream, "\n\n< press ENTER >\n");
    std::fflush(message_stream);
    std::getchar();
}

BatchTotals process_all_files() {
    BatchTotals totals;
    for (current_file = 0; current_file < file_count; ++current_file) {
        run_file_pipeline();
        record_file_outcome(totals);
    }
    return totals;
}

}  // namespace

int run_program(int argc, const char* const* argv) {
    std::snprintf(error_message, ERROR_MESSAGE_SIZE, "%s", "no errormessage specified");
    error_level = 0;
    parse_command_line(argc, argv);
    print_banner();
    if (file_count == 0) {
        print_usage();
        return EXIT_USAGE_SHOWN;
    }
    reset_image_state();
    const std::int64_t start = clock_ms();
    const BatchTotals totals = process_all_files();
    const int milliseconds = elapsed_ms(start, clock_ms());
    print_problem_lists(totals);
    std::fprintf(message_stream, "\n\n-> %i file(s) processed, %i error(s), %i warning(s)\n", file_count,
                 totals.errors, totals.warnings);
    print_statistics(totals, milliseconds);
    pause_if_wanted();
    // Warnings alone leave the exit code at success.
    return totals.errors > 0 ? EXIT_SOME_FAILED : EXIT_ALL_SUCCEEDED;
}

}  // namespace tessary

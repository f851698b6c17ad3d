/*
 * Turns the outcome of single files and of a whole batch into display text. StepLog builds the
 * step lines while steps run, and file_text places a record's step lines between its header and
 * its result. The verbosity level picks the layout: level 0 keeps a clean result on the header
 * line, level 2 spreads it over a block, and level -1 leaves only the bar and the problem lists.
 * BatchTotals::add has to see each record before problem_lists and summary are called, because
 * headings, counts and averages come from the totals.
 */
#include "driver/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/messages.h"

namespace tessary::cli {

namespace {

// Starts with a line break but has none at its end, so whatever follows must bring its own, as the
// step lines and the level 2 result do.
constexpr const char* DASHED_LINE = "\n----------------------------------------";
constexpr const char* SUMMARY_RULE = " --------------------------------- \n";
constexpr const char* LIST_RULE = "------------------\n";
constexpr const char* PROGRESS_FILLED = "\xE2\x96\xA0";  // U+25A0 in UTF-8
constexpr int PROGRESS_CELLS = 36;
constexpr int NAME_COLUMN_WIDTH = 32;  // name, its blank and the filler
constexpr double KILOBYTES_PER_BYTE = 1.0 / 1024;

// The attribute lets the compiler check the arguments of each call against its pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Formats twice: the first pass only measures, the second fills a string of exactly that length. A
// formatting error (negative length) gives an empty string.
std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte is for the terminating zero, which lands on the string's own terminator.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

struct FileFigures {
    int milliseconds;
    int bytes_per_ms;
    float ratio;  // TSY size as a percentage of the JPEG size
};

// Below 1 ms the rate is the whole size, as if the file had taken 1 ms. For example, 300000 bytes
// in 40 ms give 7500 bytes per ms, and a TSY of 240000 bytes gives a ratio of 80.
FileFigures figures_of(const FileRecord& file) {
    const int jpeg_size = static_cast<int>(file.result.jpeg_size);
    const int ms = file.milliseconds;
    FileFigures figures;
    figures.milliseconds = ms;
    figures.bytes_per_ms = ms > 0 ? jpeg_size / ms : jpeg_size;
    const double ratio = jpeg_size > 0 ? static_cast<double>(file.result.tsy_size) * 100.0 / jpeg_size : 0.0;
    figures.ratio = static_cast<float>(ratio);
    return figures;
}

const char* action_text(FileType type) {
    if (type == FileType::unknown) return "unknown filetype";
    return type == FileType::jpeg ? "Compressing" : "Decompressing";
}

// Expects a level other than none, which problem_lines checks first: whatever is not fatal is
// worded as a warning.
const char* level_text(const Result& result) {
    if (result.level == Level::fatal) return "fatal error";
    return result.proceed_on_warnings ? "warning (ignored)" : "warning (skipped file)";
}

// Failed files are left out, so that they count as errors only.
bool not_restorable(const FileRecord& file) { return !file.failed() && !file.result.byte_exact; }

std::string problem_lines(const FileRecord& file) {
    std::string text;
    if (file.result.level != Level::none) {
        const char* step =
            file.result.step.empty() ? driver_row(DriverMessage::no_step).text : file.result.step.c_str();
        text += format(" %s -> %s:\n", step, level_text(file.result));
        // The message goes in as an argument, not as the pattern, so a percent sign in it is
        // printed as it is.
        text += format(" %s\n", file.result.message.c_str());
    }
    if (not_restorable(file)) text += " output is not restorable byte for byte\n";
    return text;
}

std::string timing_lines(const FileRecord& file) {
    if (file.failed()) return "";
    const FileFigures figures = figures_of(file);
    std::string text;
    // A negative time means that none is known; 0 is a valid time.
    if (figures.milliseconds >= 0) {
        text += format(" time taken  : %7i msec\n", figures.milliseconds);
        text += format(" byte per ms : %7i byte\n", figures.bytes_per_ms);
    } else {
        text += format(" time taken  : %7s msec\n", "N/A");
        text += format(" byte per ms : %7s byte\n", "N/A");
    }
    text += format(" comp. ratio : %7.2f %%\n", figures.ratio);
    return text;
}

std::string result_text(int verbosity, const FileRecord& file) {
    const bool failed = file.failed();
    std::string text;
    switch (verbosity) {
    case 0:
        text += failed ? std::string("ERROR") : format("%.2f%%", figures_of(file).ratio);
        // A result without problems ends without a line break, since the next file's header starts
        // with one.
        if (file.result.level != Level::none || not_restorable(file)) text += "\n";
        text += problem_lines(file);
        break;
    case 1:
        text += failed ? "ERROR\n" : "DONE\n";
        text += problem_lines(file);
        text += timing_lines(file);
        break;
    default:
        text += DASHED_LINE;
        text += format(failed ? "\n-> %s ERROR\n" : "\n-> %s OK\n", action_text(file.type));
        text += problem_lines(file);
        text += timing_lines(file);
        text += "\n";
        break;
    }
    return text;
}

template <typename Predicate>
std::string file_list(const char* title, const std::vector<FileRecord>& files, Predicate listed) {
    std::string text = format("\n\n%s\n", title);
    text += LIST_RULE;
    for (const FileRecord& file : files)
        if (listed(file)) text += format("%s (%s)\n", file.name.c_str(), file.result.message.c_str());
    return text;
}

}  // namespace

// A failed file counts as an error and nothing else, even if its level is warning, and its sizes
// stay out of the averages. A file that succeeded can count both as a warning and as not
// restorable.
void BatchTotals::add(const FileRecord& file) {
    ++files;
    if (file.failed()) {
        ++errors;
        return;
    }
    if (file.result.level == Level::warning) ++warnings;
    if (!file.result.byte_exact) ++not_restorable;
    jpeg_bytes += static_cast<double>(file.result.jpeg_size);
    tsy_bytes += static_cast<double>(file.result.tsy_size);
}

void StepLog::step_started(const char* name) {
    if (!shown_) return;
    lines_ += format("\n%s ", name);
    const int length = static_cast<int>(std::strlen(name));
    // Starts at length + 1 for the blank already written: a name of 10 characters gets 21 more, 32
    // columns in all. A name of 31 or more keeps just its one blank.
    for (int i = length + 1; i < NAME_COLUMN_WIDTH; ++i) lines_ += ' ';
}

void StepLog::step_finished(const char*, bool succeeded, int milliseconds) {
    if (!shown_) return;
    // Both forms are 8 columns wide (6 digits and "ms", or "ERROR" padded), so the results line
    // up.
    if (succeeded)
        lines_ += format("%6ims", milliseconds < 0 ? -1 : milliseconds);
    else
        lines_ += format("%8s", "ERROR");
}

std::string progress_bar(int done, int total) {
    // Adding half of total rounds to the nearest cell: 1 of 8 files gives (36 + 4) / 8 = 5 cells.
    // A total of 0 gives an empty bar instead of a division by zero.
    const int filled = total > 0 ? (PROGRESS_CELLS * done + total / 2) / total : 0;
    std::string bar = "[";
    for (int i = 0; i < PROGRESS_CELLS; ++i) bar += i < filled ? PROGRESS_FILLED : " ";
    return bar + "]";
}

std::string Reporter::file_text(int index, const FileRecord& file) const {
    if (verbosity_ < 0) return "";
    std::string text =
        format("\nProcessing file %i of %i \"%s\" -> ", index + 1, file_count_, file.name.c_str());
    if (verbosity_ == 2) text += DASHED_LINE;
    text += file.step_lines;
    // Level 2 names the action after the step lines instead, in result_text.
    if (verbosity_ < 2) text += format("%s -> ", action_text(file.type));
    return text + result_text(verbosity_, file);
}

// The carriage return lets the next line overwrite this one. The bar counts finished files only,
// so it is empty at index 0.
std::string Reporter::progress_line(int index) const {
    return format("Processing file %2i of %2i ", index + 1, file_count_) + progress_bar(index, file_count_) +
           "\r";
}

std::string Reporter::final_progress_line() const {
    // This wording is as wide as that of progress_line, so it covers the last line drawn
    // completely.
    return format("Processed %2i of %2i files ", file_count_, file_count_) +
           progress_bar(file_count_, file_count_) + "\r";
}

std::string Reporter::problem_lists(const std::vector<FileRecord>& files, const BatchTotals& totals) const {
    if (verbosity_ != -1 && verbosity_ != 2) return "";
    std::string text;
    if (totals.errors > 0)
        text += file_list("files with errors:", files, [](const FileRecord& f) { return f.failed(); });
    if (totals.warnings > 0)
        text += file_list("files with warnings:", files, [](const FileRecord& f) {
            // The same condition as in BatchTotals::add, so that the list matches its count.
            return !f.failed() && f.result.level == Level::warning;
        });
    if (totals.not_restorable > 0)
        text += file_list("files not restorable byte for byte:", files, not_restorable);
    return text;
}

std::string Reporter::summary(const BatchTotals& totals, int milliseconds) const {
    std::string text = format("\n\n-> %i file(s) processed, %i error(s), %i warning(s)\n", totals.files,
                              totals.errors, totals.warnings);
    if (totals.not_restorable > 0)
        text += format("-> %i file(s) not restorable byte for byte\n", totals.not_restorable);
    // Also true for an empty batch (0 >= 0), which has nothing to average.
    if (totals.errors >= totals.files || verbosity_ == 0) return text;
    const double jpeg_kb = totals.jpeg_bytes * KILOBYTES_PER_BYTE;
    const double tsy_kb = totals.tsy_bytes * KILOBYTES_PER_BYTE;
    const double seconds = milliseconds / 1000.0;
    const int speed = static_cast<int>(seconds > 0 ? jpeg_kb / seconds : jpeg_kb);
    // Taken from the totals, so large files weigh more: 100 to 50 bytes and 900 to 810 bytes give
    // 86 %, not the mean of 50 % and 90 %.
    const double ratio = jpeg_kb > 0 ? tsy_kb * 100 / jpeg_kb : 0;
    text += SUMMARY_RULE;
    if (seconds >= 0) {
        text += format(" total time        : %8.2f sec\n", seconds);
        text += format(" avrg. kbyte per s : %8i byte\n", speed);
    } else {
        text += format(" total time        : %8s sec\n", "N/A");
        text += format(" avrg. kbyte per s : %8s byte\n", "N/A");
    }
    text += format(" avrg. comp. ratio : %8.2f %%\n", ratio);
    text += SUMMARY_RULE;
    return text;
}

}  // namespace tessary::cli

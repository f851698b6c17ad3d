// The text of every message: per file by verbosity level, the progress bar,
// the lists of problem files and the summary. Nothing here writes; each
// function returns text that the caller writes in one piece.
#pragma once
#include <string>
#include <vector>

#include "tessary/tessary.h"

namespace tessary::cli {

// What is shown of one file once it is done.
struct FileRecord {
    std::string name;                   // as shown: "STDIN" for standard input
    FileType type = FileType::unknown;  // unknown until the type step recognised it
    Result result;                      // level none when nothing happened
    std::string step_lines;             // the lines of level 2, one per step
    int milliseconds = 0;               // the file's time, without its type step

    bool failed() const { return !result.ok(); }
};

// Counts and byte totals of a batch.
struct BatchTotals {
    int files = 0;
    int errors = 0;
    int warnings = 0;
    int not_restorable = 0;  // succeeded, but do not come back byte for byte
    double jpeg_bytes = 0;   // of the files that did not fail
    double tsy_bytes = 0;

    void add(const FileRecord& file);
};

// Collects the step lines of level 2 ("\n" + name padded to 32 columns, then
// the milliseconds or "ERROR"); collects nothing at other levels.
class StepLog final : public StepObserver {
public:
    StepLog(bool shown, std::string& lines) : shown_(shown), lines_(lines) {}
    void step_started(const char* name) override;
    void step_finished(const char* name, bool succeeded, int milliseconds) override;

private:
    bool shown_;
    std::string& lines_;
};

class Reporter {
public:
    Reporter(int verbosity, int file_count) : verbosity_(verbosity), file_count_(file_count) {}

    // @return all lines of file `index` (0-based) at levels 0 to 2: header,
    // action, step lines, result, problem and timing lines; "" at level -1.
    std::string file_text(int index, const FileRecord& file) const;

    // @return "Processing file %2i of %2i " and the bar of the files before
    // `index`, then "\r": the line drawn in place while file `index` runs.
    std::string progress_line(int index) const;
    // @return the bar line after the last file, full.
    std::string final_progress_line() const;

    // @return the lists of files with errors, with warnings and not
    // restorable byte for byte, shown on standard error at levels -1 and 2.
    std::string problem_lists(const std::vector<FileRecord>& files, const BatchTotals& totals) const;

    // @return the count line and, unless every file failed or at level 0,
    // the statistics block, for a batch that took `milliseconds`.
    std::string summary(const BatchTotals& totals, int milliseconds) const;

    int verbosity() const { return verbosity_; }

private:
    int verbosity_;
    int file_count_;
};

// @return the bar of 36 cells, `done` of `total` files filled (to the
// nearest whole cell), in brackets.
std::string progress_bar(int done, int total);

}  // namespace tessary::cli

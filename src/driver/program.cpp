#include "driver/program.h"

#include <sched.h>
#include <sys/stat.h>
#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/banner.h"
#include "driver/clock.h"
#include "driver/console.h"
#include "driver/file_job.h"
#include "driver/folder_walk.h"
#include "driver/listing.h"
#include "driver/messages.h"
#include "driver/options.h"
#include "driver/ordered_runner.h"
#include "driver/output_names.h"
#include "driver/report.h"
#include "driver/temp_registry.h"

namespace tessary::cli {

namespace {

// A file done before the ones ahead of it waits for its turn holding only its
// result, already written under its temporary name (or kept for standard
// output). What waits is bounded by its bytes, not by its place in the line,
// so one large file does not stall the workers behind it.
constexpr std::size_t WAITING_BYTES = std::size_t{256} << 20;
// Every file started and not yet committed holds a temporary file and its slot.
constexpr std::size_t WAITING_FILES = 512;

std::size_t core_count() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&cpus));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// Identifies a folder, however it is spelled.
std::string folder_key(const std::string& folder) {
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) return "?" + folder;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// @return for each file the last file before it that it must wait for: one
// in the same folder whose name has the same stem (it may write this file's
// input or take its output name), or standard input read before.
std::vector<long> name_dependencies(const std::vector<std::string>& files) {
    std::vector<long> after(files.size(), NO_ITEM);
    std::map<std::string, long> last_with_key;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        const std::string key = name == "-"
                                    ? std::string("-")
                                    : folder_key(folder_of(name)) + std::string(1, '\0') + name_stem(name);
        auto found = last_with_key.find(key);
        if (found != last_with_key.end()) after[i] = found->second;
        last_with_key[key] = static_cast<long>(i);
    }
    return after;
}

class Batch {
public:
    Batch(const CommandLine& line, const MessageStream& messages)
        : line_(line), messages_(messages), reporter_(line.verbosity, static_cast<int>(line.files.size())) {}

    // @return the exit status.
    int run() {
        const std::size_t count = line_.files.size();
        const std::size_t threads = line_.jobs == 0 ? core_count() : static_cast<std::size_t>(line_.jobs);
        const std::size_t workers = std::max<std::size_t>(1, std::min(threads, count));
        // Threads no file needs go to the partitions and JPEG writing of the files there are.
        const int threads_per_file = static_cast<int>(std::max<std::size_t>(1, threads / workers));
        WaitingBound bound;
        bound.places = workers == 1 ? 1 : std::min(count, workers + WAITING_FILES);
        bound.bytes = WAITING_BYTES;
        TempRegistry registry(bound.places);
        const SignalCleanup cleanup(registry);
        const FileProcessor processor(line_, registry, threads_per_file);
        std::vector<Context> contexts(workers);
        jobs_.resize(count);
        records_.resize(count);
        const std::int64_t start = clock_ms();
        if (bar_in_place() && count > 0) messages_.write(reporter_.progress_line(0));
        run_in_order(
            count, workers, bound, name_dependencies(line_.files),
            [&](std::size_t i, std::size_t w) {
                processor.process(i, line_.files[i], contexts[w], jobs_[i]);
                return jobs_[i].output_size;
            },
            [&](std::size_t i) { finish_file(processor, i); });
        const int milliseconds = elapsed_ms(start, clock_ms());
        MessageStream(2).write(reporter_.problem_lists(records_, totals_));
        messages_.write(reporter_.summary(totals_, milliseconds));
        pause_if_wanted();
        return totals_.errors > 0 ? EXIT_SOME_FAILED : EXIT_ALL_SUCCEEDED;
    }

private:
    // The bar is redrawn in place on a terminal only; anywhere else it is
    // written once, complete, at the end.
    bool bar_in_place() const { return line_.verbosity < 0 && messages_.is_terminal(); }

    void finish_file(const FileProcessor& processor, std::size_t i) {
        processor.commit(jobs_[i]);
        FileRecord& record = records_[i];
        record = std::move(jobs_[i].record);
        jobs_[i] = FileJob();
        totals_.add(record);
        const int index = static_cast<int>(i);
        std::string text = reporter_.file_text(index, record);
        record.step_lines.clear();
        if (line_.verbosity < 0) {
            if (i + 1 == line_.files.size())
                text += reporter_.final_progress_line();
            else if (bar_in_place())
                text += reporter_.progress_line(index + 1);
        }
        messages_.write(text);
    }

    // Only a person at a terminal can answer, and only one who sees the
    // prompt; a job in the background would be stopped by the read.
    void pause_if_wanted() const {
        if (!line_.pause || messages_.is_standard_error()) return;
        if (!messages_.is_terminal() || !input_is_terminal()) return;
        if (!in_terminal_foreground(0) || !in_terminal_foreground(1)) return;
        messages_.write("\n\n< press ENTER >\n");
        wait_for_enter();
    }

    const CommandLine& line_;
    const MessageStream& messages_;
    Reporter reporter_;
    std::vector<FileJob> jobs_;
    std::vector<FileRecord> records_;
    BatchTotals totals_;
};

// @return the exit status of a run whose output is all on standard output
// (`write_error`: of its last write): 1 when any of it was lost.
int output_status(int write_error) {
    return write_error == 0 && deferred_write_error(1) == 0 ? EXIT_ALL_SUCCEEDED : EXIT_SOME_FAILED;
}

}  // namespace

int run_program(int argc, const char* const* argv) {
    const bool stdout_closed = open_missing_standard_descriptors();
    CommandLine line = parse_command_line(argc, argv);
    line.stdout_closed = stdout_closed;
    if (line.mode == Mode::help) return output_status(MessageStream(1).write(banner_text() + help_text()));
    if (line.mode == Mode::version) return output_status(MessageStream(1).write(version_text()));
    if (line.mode == Mode::list && !line.files.empty()) {
        const int status = list_files(expand_folders(line.files, false));
        return status != EXIT_ALL_SUCCEEDED ? status : output_status(0);
    }
    const MessageStream messages(line.messages_to_stderr ? 2 : 1);
    messages.write(banner_text());
    if (!line.refused_switch.empty()) {
        messages.write("\n" + driver_message<DriverMessage::bad_partition_count>(
                                   line.refused_switch, std::to_string(MAX_PARTITIONS)) + "\n");
        messages.write(usage_text());
        return EXIT_USAGE_SHOWN;
    }
    if (line.files.empty()) {
        messages.write(usage_text());
        return EXIT_USAGE_SHOWN;
    }
    // Only a run that writes outputs could meet its own earlier ones.
    line.files = expand_folders(line.files, line.mode == Mode::process);
    return Batch(line, messages).run();
}

}  // namespace tessary::cli

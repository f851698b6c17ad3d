#include "driver/file_job.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "driver/clock.h"
#include "driver/console.h"
#include "driver/input_file.h"
#include "driver/messages.h"
#include "driver/output_names.h"

namespace tessary::cli {

namespace {

constexpr const char* UNKNOWN_STEP = driver_row(DriverMessage::no_step).text;
// Bounds the retries when other programs keep taking the unique names.
constexpr int CLAIM_ATTEMPTS = 1000;

// Makes the file fail with `message` (cut to MESSAGE_LIMIT characters), blaming `step`.
bool fail(FileRecord& record, ErrorCode code, const char* step, const std::string& message) {
    record.result.code = code;
    record.result.level = Level::fatal;
    record.result.step = step;
    record.result.message = message.substr(0, MESSAGE_LIMIT);
    return false;
}

std::string cannot_open(const std::string& name) {
    return driver_message<DriverMessage::cannot_open_output>(name);
}

std::string cannot_write(const std::string& name, int error) {
    return driver_message<DriverMessage::cannot_write_output>(name, std::strerror(error));
}

// With -o, what stands at the output name is replaced only when it is a
// file that could have been overwritten, or a symbolic link (the link is
// replaced; its target is never touched). A folder, FIFO or device is not.
bool replaceable(const std::string& name) {
    struct stat status;
    // Nothing at that name is fine; another lstat error, such as a folder that can't be searched,
    // counts as not replaceable.
    if (lstat(name.c_str(), &status) != 0) return errno == ENOENT;
    if (S_ISLNK(status.st_mode)) return true;
    return S_ISREG(status.st_mode) && access(name.c_str(), W_OK) == 0;
}

Options library_options(const CommandLine& line, StepObserver* observer, int threads) {
    Options options;
    options.threads = threads;
    options.discard_meta = line.discard_meta;
    options.checksum = line.checksum;
    options.partitions = line.partitions;
    options.proceed_on_warnings = line.proceed_on_warnings;
    options.verify = line.verify || line.mode == Mode::test;
    options.limits = Limits::defaults();
    options.observer = observer;
    return options;
}

}  // namespace

void FileProcessor::process(std::size_t index, const std::string& name, Context& context,
                            FileJob& job) const {
    job.input_name = name;
    job.standard_input = name == "-";
    FileRecord& record = job.record;
    record.name = job.standard_input ? STDIN_NAME : name;
    record.result.proceed_on_warnings = line_.proceed_on_warnings;
    StepLog log(line_.verbosity == 2, record.step_lines);
    InputData input;
    log.step_started(TYPE_STEP);
    std::int64_t start = clock_ms();
    bool recognised = false;
    try {
        recognised = determine_type(index, name, job, input);
    } catch (const std::bad_alloc&) {
        recognised =
            fail(record, ErrorCode::out_of_memory, TYPE_STEP, driver_message<DriverMessage::out_of_memory>());
    }
    log.step_finished(TYPE_STEP, recognised, elapsed_ms(start, clock_ms()));
    // The file's time leaves the type step out.
    start = clock_ms();
    if (recognised) run_library(context, job, input, log);
    record.milliseconds = elapsed_ms(start, clock_ms());
}

bool FileProcessor::determine_type(std::size_t index, const std::string& name, FileJob& job,
                                   InputData& input) const {
    FileRecord& record = job.record;
    const InputProblem problem = read_input(name, Limits::defaults().max_input_bytes, input);
    // Known from the first bytes, even when the file is then refused.
    record.type = input.type;
    if (!problem.none()) return fail(record, problem.code, TYPE_STEP, problem.message);
    job.output_extension = input.type == FileType::jpeg ? "tsy" : "jpg";
    if (job.standard_input || line_.mode == Mode::test) return true;
    return prepare_output(index, name, job);
}

// Settles the name, then creates the temporary file for it. With -o, an input that is already its
// own output falls back to a unique name and job.replace stays false, so claim_output later takes
// the path that looks for a free name.
bool FileProcessor::prepare_output(std::size_t index, const std::string& name, FileJob& job) const {
    const std::string& ext = job.output_extension;
    std::string output = replace_extension(name, ext);
    // The input itself (or a link to it) is never the output, not even with -o.
    job.replace = line_.overwrite && !same_file(name, output);
    if (!job.replace) output = make_unique_name(name, ext);
    job.output_name = output;
    if (job.replace && !replaceable(output))
        return fail(job.record, ErrorCode::write_failed, TYPE_STEP, cannot_open(output));
    if (job.output.create(output, registry_.slot(index)) != 0)
        return fail(job.record, ErrorCode::write_failed, TYPE_STEP, cannot_open(output));
    return true;
}

void FileProcessor::run_library(Context& context, FileJob& job, const InputData& input, StepLog& log) const {
    FileRecord& record = job.record;
    std::vector<std::uint8_t> result;
    try {
        const Options options = library_options(line_, &log, threads_);
        const std::uint8_t* data = input.bytes.data();
        const std::size_t size = input.bytes.size();
        record.result = record.type == FileType::jpeg ? context.compress(data, size, result, options)
                                                      : context.decompress(data, size, result, options);
    } catch (const std::bad_alloc&) {
        fail(record, ErrorCode::out_of_memory, UNKNOWN_STEP, driver_message<DriverMessage::out_of_memory>());
    } catch (const std::exception& e) {
        fail(record, ErrorCode::internal_error, UNKNOWN_STEP, e.what());
    }
    if (record.failed() || line_.mode == Mode::test) return;
    job.output_size = result.size();
    if (job.standard_input)
        job.stdout_bytes = std::move(result);
    else
        write_output(job, result, input);
}

void FileProcessor::write_output(FileJob& job, const std::vector<std::uint8_t>& bytes,
                                 const InputData& input) const {
    int error = job.output.write(bytes.data(), bytes.size());
    if (error == 0) error = job.output.finish(input);
    if (error == 0) return;
    fail_writing(job, cannot_write(job.output_name, error));
    job.output.discard();
}

// Publishes after success and cleans up in either case. A claim or write that fails here still
// marks the file as failed, so its outcome is final only after commit has returned.
void FileProcessor::commit(FileJob& job) const {
    if (!job.record.failed() && line_.mode != Mode::test) {
        if (job.standard_input)
            write_standard_output(job);
        else if (job.output.created())
            claim_output(job);
    }
    job.output.discard();
    // Assigning a new vector frees the buffer; clear() would keep its capacity for as long as the
    // job lives.
    job.stdout_bytes = std::vector<std::uint8_t>();
}

void FileProcessor::claim_output(FileJob& job) const {
    if (job.replace) {
        if (job.output.claim(job.output_name, true) != 0) fail_writing(job, cannot_open(job.output_name));
        return;
    }
    // The name chosen at the type step may have been taken since; the next
    // free one is claimed without a race.
    std::string candidate = job.output_name;
    for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt) {
        // The name is worked out afresh from the input on each attempt. EEXIST is taken to mean
        // that the name was occupied between the check and the claim, so the loop goes on; a
        // different error ends it at once.
        candidate = make_unique_name(job.input_name, job.output_extension);
        const int error = job.output.claim(candidate, false);
        if (error == 0) return;
        if (error != EEXIST) break;
    }
    fail_writing(job, cannot_open(candidate));
}

void FileProcessor::write_standard_output(FileJob& job) const {
    const std::vector<std::uint8_t>& bytes = job.stdout_bytes;
    // Writing to the /dev/null that stands in for a closed output would lose the result.
    int error = line_.stdout_closed ? EBADF : write_all(1, bytes.data(), bytes.size());
    if (error == 0) error = deferred_write_error(1);
    if (error != 0) fail_writing(job, cannot_write(STDOUT_NAME, error));
}

// Serves both phases. The new StepLog works on the same step_lines, so the failed write step joins
// what process logged there.
void FileProcessor::fail_writing(FileJob& job, const std::string& message) const {
    StepLog log(line_.verbosity == 2, job.record.step_lines);
    log.step_started(WRITE_STEP);
    log.step_finished(WRITE_STEP, false, 0);
    fail(job.record, ErrorCode::write_failed, WRITE_STEP, message);
}

}  // namespace tessary::cli

// One file of the batch: its type step, the library's work, its output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/output_file.h"
#include "driver/report.h"
#include "driver/temp_registry.h"
#include "tessary/tessary.h"

namespace tessary::cli {

// The step names that belong to the command line rather than the library.
constexpr const char* TYPE_STEP = "Determining filetype";
constexpr const char* WRITE_STEP = "Writing output file";

// A file between its processing and its commit.
struct FileJob {
    FileRecord record;
    std::string input_name;  // as given on the command line
    bool standard_input = false;
    std::string output_extension;            // "tsy" or "jpg"
    std::string output_name;                 // chosen at the type step
    bool replace = false;                    // -o: the finished file replaces what stands at output_name
    OutputFile output;                       // complete once processed, until its commit
    std::vector<std::uint8_t> stdout_bytes;  // the result for standard output
    std::size_t output_size = 0;             // bytes of the result kept until the commit
};

class FileProcessor {
public:
    // threads: how many one compression may use for its own segments.
    FileProcessor(const CommandLine& line, TempRegistry& registry, int threads)
        : line_(line), registry_(registry), threads_(threads) {}

    // Runs on any thread, with a context of its own: reads the input (type
    // step), compresses or decompresses it and writes the result to a new
    // temporary file beside the output name (or keeps it for standard
    // output). Nothing appears under a final name here. Never throws.
    void process(std::size_t index, const std::string& name, Context& context, FileJob& job) const;

    // Runs on the main thread in command-line order: gives a file that
    // succeeded its final name (or writes its result to standard output) and
    // drops the temporary file of one that failed. Never throws.
    void commit(FileJob& job) const;

private:
    bool determine_type(std::size_t index, const std::string& name, FileJob& job, InputData& input) const;
    bool prepare_output(std::size_t index, const std::string& name, FileJob& job) const;
    void run_library(Context& context, FileJob& job, const InputData& input, StepLog& log) const;
    void write_output(FileJob& job, const std::vector<std::uint8_t>& bytes, const InputData& input) const;
    void claim_output(FileJob& job) const;
    void write_standard_output(FileJob& job) const;
    // Fails the file in the step that writes its output, after the library's steps.
    void fail_writing(FileJob& job, const std::string& message) const;

    const CommandLine& line_;
    TempRegistry& registry_;
    int threads_;
};

}  // namespace tessary::cli

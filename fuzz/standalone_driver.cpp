// Runs a fuzz target without libFuzzer: every file named on the command line,
// and every file inside a named directory, is fed to it once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Returns 1 only when the file cannot be opened. The target's own return value is ignored; a
// failed check in it ends the process.
int run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Printed before the call, so if the target aborts, the last such line names the input
    // responsible.
    std::fprintf(stderr, "running %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0, count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // directory_iterator gives no fixed order; sorting makes runs repeatable.
            // Subdirectories are not entered.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) failures += run_file(file), ++count;
        } else {
            failures += run_file(path), ++count;
        }
    }
    // Files that could not be opened are included in this count, and a single one makes the exit
    // status 1.
    std::fprintf(stderr, "%d input(s) run\n", count);
    return failures ? 1 : 0;
}

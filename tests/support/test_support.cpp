/*
 * File and directory helpers for the tests, along with the paths they start from. Reading and
 * writing report failure by throwing, while listing a missing directory just gives an empty list.
 */
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers both a failed open and a failed write, because the stream stays in its
    // failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> list_files(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> paths;
    if (!fs::is_directory(dir)) return paths;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().string();
        // The size test comes first, since the unsigned subtraction would wrap for a name shorter
        // than the suffix.
        if (entry.is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            paths.push_back(name);
    }
    // Directory iteration has no fixed order, so sorting keeps runs comparable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string make_temp_dir(const std::string& tag) {
    std::random_device seed;
    fs::path dir = fs::temp_directory_path() / ("tessary-" + tag + "-" + std::to_string(seed()));
    // Clears leftovers if the random number repeats an earlier name. Removing the directory after
    // use is up to the caller.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string fixtures_dir() { return TESSARY_FIXTURES; }
std::string vectors_dir() { return TESSARY_VECTORS; }
std::string tessary_exe() { return TESSARY_EXE; }

}  // namespace test_support

// Small helpers shared by the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Sorted paths of the files in `dir` whose names end in `suffix`.
std::vector<std::string> list_files(const std::string& dir, const std::string& suffix);
// A fresh, empty directory under the system's temporary folder.
std::string make_temp_dir(const std::string& tag);

std::string fixtures_dir();  // tests/fixtures
std::string vectors_dir();   // the shared conformance vectors (may be missing)
std::string tessary_exe();   // the built program

}  // namespace test_support

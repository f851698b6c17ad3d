// Small JPEGs with the exact TSY files this program made from them: any change
// of the format, of a model or of the coder shows up here first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "container.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

std::vector<std::string> golden_jpegs() { return test_support::list_files(test_support::golden_dir(), ".jpg"); }

// The two files of a pair differ only in extension: dir/a.jpg belongs to dir/a.tsy.
std::string tsy_of(const std::string& jpg) { return fs::path(jpg).replace_extension(".tsy").string(); }

TEST(GoldenFiles, CompressToTheCommittedBytes) {
    // Without this check an empty or misplaced directory would let the loop pass with nothing
    // compared.
    ASSERT_FALSE(golden_jpegs().empty());
    for (const std::string& jpg : golden_jpegs()) {
        // run_codec is given no direction: JPEG bytes come back as TSY here, and TSY bytes come
        // back as a JPEG in the next test.
        const auto result = test_support::run_codec(test_support::read_file(jpg));
        ASSERT_TRUE(result.ok) << jpg << ": " << result.message;
        const Bytes want = test_support::read_file(tsy_of(jpg));
        EXPECT_EQ(test_support::first_difference(result.output, want), -1) << jpg;
    }
}

TEST(GoldenFiles, DecompressToTheirJpegs) {
    for (const std::string& jpg : golden_jpegs()) {
        const auto result = test_support::run_codec(test_support::read_file(tsy_of(jpg)));
        ASSERT_TRUE(result.ok) << jpg << ": " << result.message;
        EXPECT_EQ(test_support::first_difference(result.output, test_support::read_file(jpg)), -1) << jpg;
    }
}

// sizes.csv lists every golden pair with its sizes.
TEST(GoldenFiles, SizesTableMatchesTheFiles) {
    std::ifstream in(test_support::golden_dir() + "/sizes.csv");
    ASSERT_TRUE(in);
    std::string line;
    // Takes the heading row off the stream, so the loop below sees only data rows.
    std::getline(in, line);
    EXPECT_EQ(line, "file,jpg_bytes,tsy_bytes");
    std::map<std::string, std::pair<std::uintmax_t, std::uintmax_t>> listed;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name, jpg, tsy;
        std::getline(row, name, ',');
        std::getline(row, jpg, ',');
        std::getline(row, tsy, ',');
        // A repeated name overwrites its earlier row, so the size of the map counts distinct
        // names. A field that is not a number makes std::stoull throw, which fails the test.
        listed[name] = {std::stoull(jpg), std::stoull(tsy)};
    }
    // Together with the lookup of each stem below, equal counts rule out rows left over from
    // deleted pairs.
    EXPECT_EQ(listed.size(), golden_jpegs().size());
    for (const std::string& jpg : golden_jpegs()) {
        const std::string name = fs::path(jpg).stem().string();
        ASSERT_TRUE(listed.count(name)) << name;
        EXPECT_EQ(listed[name].first, fs::file_size(jpg)) << name;
        EXPECT_EQ(listed[name].second, fs::file_size(tsy_of(jpg))) << name;
    }
}

}  // namespace

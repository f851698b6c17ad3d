// The shared conformance vectors: compressing each JPEG must give the exact
// bytes of its TSY file, and decompressing the TSY file the exact JPEG.
//   NAME.tsy                      from NAME.jpg, automatic settings
//   NAME.discard-meta.tsy         from NAME.jpg with -d (and from NAME.discard-meta.jpg)
//   NAME.settings-tA-B-C-D-kE-F-G-H.tsy  from NAME.jpg with noise thresholds A..D
//                                 and segment counts E..H in force
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <sstream>
#include <cctype>

#include "container.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::CodecOptions;

// Turns the names of the vector files into test cases and checks the codec in both directions on
// each. For every listed file, describe derives the JPEG paths and the options from the name, and
// all_vectors collects the results as parameters of the two ConformanceVector tests. The list is
// built while the tests are registered, before any of them runs. An empty list therefore gives no
// cases and no failure there, and FolderIsPresent is the test that reports it.
struct Vector {
    std::string tsy;              // the vector
    std::string source;           // the JPEG it is made from
    std::string restored;         // the JPEG it decompresses to
    CodecOptions options;         // in force when compressing the source
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.tsy << " from " << v.source; }

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

bool exists(const std::string& path) { return fs::is_regular_file(path); }

// @return false when the name follows none of the patterns.
bool describe(const std::string& tsy, Vector& v) {
    const std::string dir = fs::path(tsy).parent_path().string() + "/";
    // Only the last extension goes, so photo.discard-meta.tsy keeps the stem photo.discard-meta
    // and the patterns can be searched in it.
    const std::string stem = stem_of(tsy);
    const std::size_t settings_at = stem.find(".settings-t");
    const std::size_t discard_at = stem.find(".discard-meta");
    int t[4], k[4];
    v.tsy = tsy;
    // All eight numbers must be read, otherwise the name falls through to the other patterns.
    // photo.settings-t1-2-3-4-k5-6-7-8 gives photo.jpg as both JPEGs, thresholds 1 to 4 and
    // segment counts 5 to 8.
    if (settings_at != std::string::npos &&
        std::sscanf(stem.c_str() + settings_at, ".settings-t%d-%d-%d-%d-k%d-%d-%d-%d", &t[0], &t[1], &t[2], &t[3],
                    &k[0], &k[1], &k[2], &k[3]) == 8) {
        v.source = v.restored = dir + stem.substr(0, settings_at) + ".jpg";
        v.options.fixed_settings = true;
        for (int c = 0; c < 4; ++c) {
            // Each number must lie in 0 to 255 to survive the cast.
            v.options.noise_threshold[c] = static_cast<std::uint8_t>(t[c]);
            v.options.segment_count[c] = static_cast<std::uint8_t>(k[c]);
        }
    } else if (discard_at != std::string::npos && discard_at + 13 == stem.size()) {
        // The 13 above is the length of ".discard-meta", which has to end the stem. The source is
        // the full photo.jpg, but what comes back is photo.discard-meta.jpg, because the dropped
        // metadata cannot be restored.
        v.source = dir + stem.substr(0, discard_at) + ".jpg";
        v.restored = dir + stem + ".jpg";
        v.options.discard_meta = true;
    } else {
        v.source = v.restored = dir + stem + ".jpg";
    }
    return exists(v.source) && exists(v.restored);
}

std::vector<Vector> all_vectors() {
    std::vector<Vector> vectors;
    for (const std::string& tsy : test_support::list_files(test_support::vectors_dir(), ".tsy")) {
        Vector v;
        if (describe(tsy, v)) vectors.push_back(v);
        // A discard-meta vector is also the plain compression of its stripped JPEG.
        if (v.options.discard_meta) {
            // Keeps the default options, so one discard-meta file can give two cases with the same
            // tsy path.
            Vector plain;
            plain.tsy = tsy;
            plain.source = plain.restored = v.restored;
            vectors.push_back(plain);
        }
    }
    return vectors;
}

std::string describe_difference(const Bytes& got, const Bytes& want) {
    const long at = test_support::first_difference(got, want);
    if (at < 0) return "identical";
    std::ostringstream text;
    // std::hex stays in force on the stream, so std::dec is needed to print the sizes in decimal.
    text << "first difference at offset " << at << " (0x" << std::hex << at << std::dec << ") of " << want.size()
         << " bytes; got " << got.size() << " bytes";
    // When one array ends at the offset there is no byte to show: at offset 10 with 10 bytes in
    // got, only the sizes are printed. The int casts print numbers where a byte type would print
    // characters.
    if (static_cast<std::size_t>(at) < got.size() && static_cast<std::size_t>(at) < want.size())
        text << ", byte 0x" << std::hex << int(got[at]) << " instead of 0x" << int(want[at]);
    return text.str();
}

class ConformanceVector : public ::testing::TestWithParam<Vector> {};

TEST_P(ConformanceVector, CompressesToTheVectorBytes) {
    const Vector& v = GetParam();
    const auto result = test_support::run_codec(test_support::read_file(v.source), v.options);
    ASSERT_TRUE(result.ok) << result.message;
    const Bytes want = test_support::read_file(v.tsy);
    // The comparison sits inside EXPECT_TRUE so that a failure prints the first difference and not
    // both files in full.
    EXPECT_TRUE(result.output == want) << v.source << " -> " << v.tsy << ": " << describe_difference(result.output, want);
}

TEST_P(ConformanceVector, DecompressesToTheJpeg) {
    const Vector& v = GetParam();
    const auto result = test_support::run_codec(test_support::read_file(v.tsy));
    ASSERT_TRUE(result.ok) << result.message;
    const Bytes want = test_support::read_file(v.restored);
    EXPECT_TRUE(result.output == want) << v.tsy << " -> " << v.restored << ": "
                                       << describe_difference(result.output, want);
}

std::string test_name(const ::testing::TestParamInfo<Vector>& info) {
    std::string name = stem_of(info.param.tsy);
    // Test names must be unique, and both cases of a discard-meta vector share its stem: they
    // become photo_discard_meta_with_d and photo_discard_meta.
    if (info.param.options.discard_meta) name += "_with_d";
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shared, ConformanceVector, ::testing::ValuesIn(all_vectors()), test_name);
// Without this GoogleTest would add a failing test of its own when the list is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConformanceVector);

// By name, so that a vector lost from the copy fails here instead of
// quietly dropping out of the set above.
TEST(ConformanceVectors, EveryVectorIsPresent) {
    if (!fs::is_directory(test_support::vectors_dir())) FAIL() << "no conformance vectors in " << test_support::vectors_dir();
    const std::vector<std::string> expected = {
        "baseline_420_q75.tsy",     "cmyk_4comp.tsy",
        "crop_17x33_prog.tsy",
        // twice: from the JPEG with -d and from the JPEG that -d gives
        "meta_trailing_422.discard-meta.tsy", "meta_trailing_422.discard-meta.tsy",
        "meta_trailing_422.tsy",    "one_pixel.tsy",
        "optimized_444_rst2.settings-t5-4-4-0-k20-3-1-10.tsy",
        "optimized_444_rst2.tsy",   "progressive_420_q85.tsy",
        "progressive_gray_sa.tsy",  "quality3_16bit_dqt.tsy",
    };
    std::vector<std::string> found;
    for (const Vector& v : all_vectors()) found.push_back(fs::path(v.tsy).filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

}  // namespace

// What -d keeps of a whole JPEG file, as verification compares it.
#include <gtest/gtest.h>

#include "container.h"
#include "format/meta_filter.h"
#include "test_support.h"

namespace {

TEST(MetaFilter, GivesTheDiscardMetaVector) {
    const std::string dir = test_support::vectors_dir();
    if (test_support::list_files(dir, ".jpg").empty()) FAIL() << "no conformance vectors in " << test_support::vectors_dir();
    const auto jpeg = test_support::read_file(dir + "/meta_trailing_422.jpg");
    const auto expected = test_support::read_file(dir + "/meta_trailing_422.discard-meta.jpg");
    EXPECT_TRUE(tessary::jpeg_without_meta(jpeg) == expected);
}

TEST(MetaFilter, AgreesWithTheSegmentWalkOnEveryFixture) {
    for (const auto& path : test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg")) {
        SCOPED_TRACE(path);
        const auto jpeg = test_support::read_file(path);
        EXPECT_TRUE(tessary::jpeg_without_meta(jpeg) == test_support::strip_meta_segments(jpeg));
    }
}

TEST(MetaFilter, DamagedFilesStayInsideTheBuffer) {
    const auto jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/meta_all.jpg");
    for (std::size_t cut = 0; cut <= jpeg.size(); cut += 7) {
        const std::vector<std::uint8_t> part(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
        EXPECT_LE(tessary::jpeg_without_meta(part).size(), part.size());
    }
}

}  // namespace

// The conformance vectors decoded and coded again: the segment decoders must
// restore exactly the state from which the encoders remake the same bytes.
#include <gtest/gtest.h>

#include <memory>

#include "analysis/zero_distribution.h"
#include "format/container.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"
#include "streams/memory_streams.h"
#include "streams/stream_slots.h"
#include "test_support.h"

namespace {

using namespace tessary;

TEST(SegmentVectors, DecodeThenEncodeGivesTheSameBytes) {
    const auto paths = test_support::list_files(test_support::vectors_dir(), ".tsy");
    if (paths.empty()) GTEST_SKIP() << "no conformance vectors";
    for (const auto& path : paths) {
        const ByteVector bytes = test_support::read_file(path);
        reset_image_state();
        error_level = 0;
        auto_settings_flag = true;
        input_reader = std::make_unique<MemoryReader>(bytes);
        input_reader->skip(2);  // the magic, taken by the file type step
        ASSERT_TRUE(uncompress_from_tsy()) << path << ": " << error_message;
        // The edge coder counts the edge counts down; the compressor counts them afresh.
        calculate_zero_distribution();
        auto writer = std::make_unique<MemoryWriter>();
        MemoryWriter& out = *writer;
        set_output_writer(std::move(writer));
        ASSERT_TRUE(compress_to_tsy()) << path << ": " << error_message;
        EXPECT_TRUE(out.get_data() == bytes) << path;
    }
    input_reader.reset();
    set_output_writer(nullptr);
    reset_image_state();
}

}  // namespace

// The conformance vectors decoded and coded again: the segment decoders must
// restore exactly the state from which the encoders remake the same bytes.
#include <gtest/gtest.h>

#include <memory>

#include "codec/codec_context.h"
#include "codec/tsy_steps.h"
#include "format/container.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "test_support.h"

namespace {

using namespace tessary;

TEST(SegmentVectors, DecodeThenEncodeGivesTheSameBytes) {
    const auto paths = test_support::list_files(test_support::vectors_dir(), ".tsy");
    if (paths.empty()) FAIL() << "no conformance vectors";
    for (const auto& path : paths) {
        const ByteVector bytes = test_support::read_file(path);
        CodecContext ctx;
        ctx.input_reader = std::make_unique<Reader>(bytes);
        ctx.input_reader->skip(2);  // the magic, taken by the file type step
        ASSERT_TRUE(uncompress_from_tsy(ctx)) << path << ": " << ctx.report.message;
        auto writer = std::make_unique<Writer>();
        Writer& out = *writer;
        ctx.output_writer = std::move(writer);
        ASSERT_TRUE(compress_to_tsy(ctx)) << path << ": " << ctx.report.message;
        EXPECT_TRUE(out.view() == bytes) << path;
    }
}

}  // namespace

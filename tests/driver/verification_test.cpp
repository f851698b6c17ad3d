/*
 * Checks the turn from a forward run to its verification. The fixture sets up an input reader and
 * a finished output writer; swap_io_streams then makes the output the new input, keeps the
 * original for comparison and provides an empty writer. A test writes a rebuilt file into that
 * writer, and verify_output_stream compares it with the original. The swap must therefore come
 * before the rebuilt bytes are written, which rebuild takes care of.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "driver/verification.h"
#include "driver_globals.h"
#include "streams/file_streams.h"
#include "streams/memory_streams.h"

using namespace tessary;

namespace {

// 42 bytes, so the last one is at offset 41, or 0x29.
const ByteVector ORIGINAL = [] {
    ByteVector bytes = {0xFF, 0xD8};
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 3));
    return bytes;
}();

class Verification : public ::testing::Test {
protected:
    // The state after a forward run: the input read past its first two
    // bytes, the produced output in a memory writer.
    void SetUp() override {
        reset_driver_globals();
        input_reader = std::make_unique<MemoryReader>(ORIGINAL);
        input_reader->skip(7);
        auto produced = std::make_unique<MemoryWriter>();
        produced->write_vector({'T', 'Y', 25, 1, 2});
        output_writer = std::move(produced);
    }
    void TearDown() override { reset_driver_globals(); }
    // Swaps and writes `rebuilt` as the reverse run's result.
    void rebuild(const ByteVector& rebuilt) {
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(swap_io_streams());
        output_writer->write_vector(rebuilt);
    }
};

}  // namespace

TEST_F(Verification, SwapTurnsOutputIntoInput) {
    ASSERT_TRUE(swap_io_streams());
    EXPECT_EQ(input_reader->get_data(), (ByteVector{'T', 'Y', 25, 1, 2}));
    // The new input is left behind its first two bytes, 'T' and 'Y'.
    EXPECT_EQ(input_reader->bytes_consumed(), 2u);
    // The original was partly read in SetUp and has to start at 0 again, so that the comparison
    // covers all of it.
    EXPECT_EQ(compare_reader->bytes_consumed(), 0u);
    EXPECT_EQ(compare_reader->get_data(), ORIGINAL);
    EXPECT_EQ(output_writer->bytes_written(), 0u);
}

TEST_F(Verification, IdenticalReconstructionPasses) {
    rebuild(ORIGINAL);
    EXPECT_TRUE(verify_output_stream());
    EXPECT_EQ(error_level, 0);
}

TEST_F(Verification, ShorterReconstructionFails) {
    // The 41 bytes present are all equal to the original, so the size alone gives the mismatch
    // away.
    rebuild(ByteVector(ORIGINAL.begin(), ORIGINAL.end() - 1));
    EXPECT_FALSE(verify_output_stream());
    EXPECT_STREQ(error_message, "file sizes do not match");
    EXPECT_EQ(error_level, 2);
}

TEST_F(Verification, FirstDifferenceIsReportedInHex) {
    ByteVector rebuilt = ORIGINAL;
    // Offset 26 is 0x1a. The second difference at offset 30 must not replace it in the message.
    rebuilt[26] ^= 1;
    rebuilt[30] ^= 1;
    rebuild(rebuilt);
    EXPECT_FALSE(verify_output_stream());
    EXPECT_STREQ(error_message, "difference found at 0x1a");
}

TEST_F(Verification, DifferenceInTheLastByteCounts) {
    ByteVector rebuilt = ORIGINAL;
    rebuilt.back() ^= 0x80;
    rebuild(rebuilt);
    EXPECT_FALSE(verify_output_stream());
    EXPECT_STREQ(error_message, "difference found at 0x29");
}

TEST_F(Verification, StandardOutputWriterIsHeldNotReleased) {
    stdin_mode = true;
    auto stream = std::make_unique<StreamWriter>();
    stream->write_vector({'T', 'Y'});
    // The raw pointer stays usable after the move because the swap hands the writer on to
    // held_output_writer instead of destroying it.
    StreamWriter* held = stream.get();
    output_writer = std::move(stream);
    ASSERT_TRUE(swap_io_streams());
    EXPECT_EQ(held_output_writer.get(), held);
    EXPECT_EQ(held->bytes_written(), 2u);
    held->discard();  // keep the test's standard output clean
}

TEST_F(Verification, UnreadableFileOutputFailsTheSwap) {
    const std::string path = std::string(::testing::TempDir()) + "/tessary-verification-gone.tsy";
    output_writer = make_file_writer(path);
    // The swap has to read the output back from its path, and with the file gone it must return
    // false and pass on the writer's message.
    std::remove(path.c_str());
    EXPECT_FALSE(swap_io_streams());
    EXPECT_STREQ(error_message, "FileWriter::get_data: unable to open read stream for file.");
}

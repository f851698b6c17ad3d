// The comparison that proves a result: the reconstruction in output_writer
// against every byte of compare_reader, whatever its cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/codec_context.h"
#include "codec/verification.h"

namespace {

using Bytes = tessary::ByteVector;

// Starts 1, 8, 15 and wraps modulo 256. As 7 is odd, no value repeats within 256 bytes, so bytes
// compared at a shifted position differ.
Bytes counting(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// Works on its own copy. Flipping a bit changes the byte whatever its value, and the length stays
// the same, so only the byte comparison can notice.
Bytes changed_at(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x40;
    return bytes;
}

Bytes with_zero_after(Bytes bytes) {
    bytes.push_back(0);
    return bytes;
}

// A context as the swap leaves it: `original` to compare with (its cursor
// moved, as a run leaves it), `rebuilt` collected.
void set_streams(tessary::CodecContext& ctx, const Bytes& original, const Bytes& rebuilt) {
    ctx.compare_reader = std::make_unique<tessary::Reader>(original);
    // A comparison that started at the cursor would see 37 of the 40 bytes and fail the "equal"
    // case.
    ctx.compare_reader->skip(3);
    // Two unrelated bytes: a comparison that used this reader by mistake would fail the "equal"
    // case too.
    ctx.input_reader = std::make_unique<tessary::Reader>(Bytes{'T', 'Y'});
    ctx.output_writer = std::make_unique<tessary::Writer>();
    ctx.output_writer->write_vector(rebuilt);
}

TEST(Verification, TheReconstructionMustEqualEveryByteOfTheInput) {
    const Bytes input = counting(40);
    struct Case {
        const char* name;
        Bytes original;
        Bytes rebuilt;
        const char* message;  // "" when equal
    };
    // Offsets are reported in hexadecimal: 26 is 0x1a, and 39, the last of 40 bytes, is 0x27. A
    // different length is reported as such, without an offset.
    const Case cases[] = {
        {"equal", input, input, ""},
        {"both empty", {}, {}, ""},
        {"one byte shorter", input, Bytes(input.begin(), input.end() - 1), "file sizes do not match"},
        {"one byte longer", input, with_zero_after(input), "file sizes do not match"},
        {"nothing rebuilt", input, {}, "file sizes do not match"},
        {"different at byte 26", input, changed_at(input, 26), "difference found at 0x1a"},
        {"different at the first byte", input, changed_at(input, 0), "difference found at 0x0"},
        {"different at the last byte", input, changed_at(input, 39), "difference found at 0x27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessary::CodecContext ctx;
        set_streams(ctx, c.original, c.rebuilt);
        const bool equal = *c.message == 0;
        EXPECT_EQ(tessary::verify_output_stream(ctx), equal);
        if (!equal) EXPECT_EQ(std::string(ctx.report.message), c.message);
        // The first check has used the streams and may have filled the report, so the second
        // starts from a new context.
        ctx = tessary::CodecContext{};
        set_streams(ctx, c.original, c.rebuilt);
        // Unlike verify_output_stream, this succeeds for a difference too and leaves the verdict
        // in `byte_exact`.
        EXPECT_TRUE(tessary::check_restorability(ctx));
        EXPECT_EQ(ctx.byte_exact, equal);
    }
}

// The swap reads the output produced back past its identifying bytes, keeps
// it for the caller and compares with the input from its first byte.
TEST(Verification, TheSwapReadsTheOutputBackAndKeepsIt) {
    tessary::CodecContext ctx;
    const Bytes input = counting(10);
    ctx.input_reader = std::make_unique<tessary::Reader>(input);
    // Moves the cursor off the start, so that the 0 expected of compare_reader below shows a real
    // rewind.
    ctx.input_reader->skip(6);
    ctx.output_writer = std::make_unique<tessary::Writer>();
    ctx.output_writer->write_vector({'T', 'Y', 5, 6});
    ASSERT_TRUE(tessary::swap_io_streams(ctx));
    EXPECT_EQ(ctx.compare_reader->bytes_consumed(), 0u);
    EXPECT_EQ(ctx.input_reader->bytes_consumed(), 2u);
    EXPECT_EQ(ctx.input_reader->take_byte(), 5);
    EXPECT_EQ(ctx.held_output_writer->view(), (Bytes{'T', 'Y', 5, 6}));
    // The writer is empty again, ready for the reconstruction; the output produced before is in
    // held_output_writer.
    EXPECT_EQ(ctx.output_writer->bytes_written(), 0u);
    ctx.output_writer->write_vector(input);
    EXPECT_TRUE(tessary::verify_output_stream(ctx));
}

TEST(Verification, AReconstructionThatCouldNotBeWrittenFails) {
    tessary::CodecContext ctx;
    set_streams(ctx, counting(4), {});
    // Replaces the writer by one made with 0, on which the four bytes cannot be written. The
    // failure must be reported as a stream error, not as a difference in size.
    ctx.output_writer = std::make_unique<tessary::Writer>(0);
    ctx.output_writer->write_vector(counting(4));
    EXPECT_FALSE(tessary::verify_output_stream(ctx));
    EXPECT_STREQ(ctx.report.message, "error in comparison stream");
}

}  // namespace

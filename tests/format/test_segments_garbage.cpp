// Decoders fed damaged or random bodies: they end with the corrupt-data
// failure or succeed with some values, but stay inside their arrays and
// within the value bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "test_segments_image.h"

namespace segments_test {
namespace {

using namespace tessary;

// One draw is spent per byte and its low 8 bits are kept. The callers seed their generators with
// fixed numbers, so the bytes are the same in every run.
ByteVector random_bytes(std::mt19937& random, std::size_t size) {
    ByteVector bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Every decoded value fits the bit length its position allows.
void expect_values_bounded(const CodecContext& ctx, int c) {
    const ImageState& image = ctx.image;
    for (int z = 0; z < 64; ++z) {
        // The limit is the largest value of the bound's bit length, not the bound itself: a bound
        // of 1020 takes 10 bits, so values up to 1023 pass.
        const int limit = (1 << bit_length(static_cast<std::uint32_t>(bound_at(ctx, c, z)))) - 1;
        for (std::int16_t v : image.coefficients[c].planes[z]) {
            ASSERT_LE(std::abs(v), limit) << "position " << z;
        }
    }
    // A block has 7 x 7 inner coefficients, and 7 more in each of its first row and first column
    // once DC is left out.
    for (std::uint8_t n : image.nonzero_inner[c]) ASSERT_LE(n, 49);
    for (std::uint8_t n : image.nonzero_row[c]) ASSERT_LE(n, 7);
    for (std::uint8_t n : image.nonzero_column[c]) ASSERT_LE(n, 7);
}

void expect_failure_is_reported(const CodecContext& ctx, bool ok) {
    // Success is allowed: random bytes may happen to form a body that decodes, and then only the
    // value bounds are left to check.
    if (ok) return;
    EXPECT_EQ(ctx.report.level, Level::fatal);
    EXPECT_EQ(ctx.report.code, ErrorCode::corrupt_tsy);
    EXPECT_STREQ(ctx.report.message, message_text(Message::corrupt_tsy_data));
}

TEST(SegmentGarbage, RandomBodiesNeverEscapeTheArrays) {
    std::mt19937 random(77);
    const QuantTable tables[] = {flat_quant(1), mixed_quant(false), mixed_quant(true), flat_quant(9)};
    int failures = 0;
    CodecContext ctx;
    for (int round = 0; round < 60; ++round) {
        start_image(ctx, 1);
        const int rows = 1 + static_cast<int>(random() % 7), columns = 1 + static_cast<int>(random() % 9);
        // Both settings stay in the ranges the decoders accept, 1 to 49 and 0 to 10, so a failure
        // comes from the data and carries the corrupt-data message. C++ leaves open which of the
        // two draws is made first, so a round's settings may differ between compilers.
        add_component(ctx, 0, rows, columns, tables[round % 4], 1 + static_cast<int>(random() % 49),
                      static_cast<int>(random() % 11));
        Reader reader(random_bytes(random, random() % 300));
        ArithmeticDecoder coder(reader);
        const bool ok = decode_segments(ctx, coder, 0);
        failures += !ok;
        expect_failure_is_reported(ctx, ok);
        // The bounds are checked after a failure too, since values stored before the decoder gave
        // up must also keep to them.
        expect_values_bounded(ctx, 0);
    }
    EXPECT_GT(failures, 0) << "random data must be caught now and then";
}

// Each decoder alone, started from a plausible state that earlier segments
// could have left, so that garbage reaches its deeper paths.
TEST(SegmentGarbage, EachDecoderOnRandomBodies) {
    using Decode = SegmentDecoder;
    const Decode decoders[] = {decode_scan_order,  decode_inner_counts,      decode_inner_coefficients,
                               decode_edge_counts, decode_edge_coefficients, decode_dc};
    std::mt19937 random(78);
    CodecContext ctx;
    ImageState& image = ctx.image;
    // The six decoders take turns, 20 rounds for each. As 6 and 11 share no factor, each decoder
    // meets all the noise thresholds from 0 to 10.
    for (int round = 0; round < 120; ++round) {
        start_image(ctx, 1);
        add_component(ctx, 0, 6, 7, round % 2 ? flat_quant(1) : mixed_quant(false), 10,
                      static_cast<int>(round % 11));
        // These made-up counts stay within the limits of expect_values_bounded(), which also looks
        // at the arrays that the chosen decoder leaves alone.
        for (int b = 0; b < 42; ++b) {
            image.nonzero_inner[0][b] = static_cast<std::uint8_t>(random() % 50);
            image.nonzero_row[0][b] = static_cast<std::uint8_t>(random() % 8);
            image.nonzero_column[0][b] = static_cast<std::uint8_t>(random() % 8);
            image.inner_max_x[0][b] = static_cast<std::uint8_t>(random() % 8);
            image.inner_max_y[0][b] = static_cast<std::uint8_t>(random() % 8);
        }
        // Only the last 63 entries are mixed; position 0 has to stay in front, as the end of the
        // round checks.
        std::shuffle(image.scan_order[0].begin() + 1, image.scan_order[0].end(), random);
        Reader reader(random_bytes(random, 50 + random() % 400));
        ArithmeticDecoder coder(reader);
        const bool ok = decoders[round % 6](segment_parts(ctx), coder, 0);
        expect_failure_is_reported(ctx, ok);
        expect_values_bounded(ctx, 0);
        const auto& order = image.scan_order[0];
        // Sorting a copy and comparing it with 0 to 63 reveals a missing or repeated position,
        // also when the decoder stopped halfway through an order.
        std::array<std::uint8_t, 64> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::array<std::uint8_t, 64> identity;
        std::iota(identity.begin(), identity.end(), 0);
        EXPECT_EQ(sorted, identity) << "the scan order stays a permutation";
        EXPECT_EQ(order[0], 0);
    }
}

TEST(SegmentGarbage, DamagedRealBodies) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 5, 7, flat_quant(2), 10, 6);
    fill_random(ctx, 0, 31, 60);
    count_nonzeros(ctx, 0);
    const ByteVector body = encode_components(ctx, 0, 0);
    ASSERT_GT(body.size(), 100u);
    std::mt19937 random(79);
    int damaged_failures = 0;
    for (int round = 0; round < 40; ++round) {
        ByteVector damaged = body;
        // Odd rounds cut the body to a random shorter length, possibly 0; even rounds change a
        // single byte.
        if (round % 2) {
            damaged.resize(random() % body.size());  // truncated
        } else {
            // The mask lies in 1 to 255 and is never 0, so the byte is certain to change.
            damaged[random() % body.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        }
        // The component is set up with the same size, quantizers and settings as for encoding, so
        // that the damage is what makes the decoding differ.
        add_component(ctx, 0, 5, 7, flat_quant(2), 10, 6);
        ctx.report.clear();
        Reader reader(damaged);
        ArithmeticDecoder coder(reader);
        const bool ok = decode_segments(ctx, coder, 0);
        damaged_failures += !ok;
        expect_failure_is_reported(ctx, ok);
        expect_values_bounded(ctx, 0);
    }
    EXPECT_GT(damaged_failures, 0) << "truncation and bit flips must be caught now and then";
}

}  // namespace
}  // namespace segments_test

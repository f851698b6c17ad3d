/*
 * Pins down how the in-memory Reader and Writer behave at their edges, which the codec steps build
 * on. The Reader moves a cursor over bytes it holds or borrows; short reads return what was there,
 * and cursor moves stop at either end. The Writer collects bytes in order, and its buffer can be
 * viewed, copied out or moved out. Given a limit, it refuses a write that does not fit as a whole
 * and then stays in error, even through a reset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "streams/reader.h"
#include "streams/writer.h"

using tessary::ByteVector;
using tessary::Reader;
using tessary::Writer;

TEST(Reader, ReadBytesWithZeroCountOrNullTargetDoesNothing) {
    Reader reader({1, 2, 3});
    std::uint8_t out[3] = {};
    EXPECT_EQ(reader.read_bytes(out, 0), 0u);
    // A null target must not move the cursor either, or bytes would be lost that nobody received.
    EXPECT_EQ(reader.read_bytes(nullptr, 2), 0u);
    EXPECT_EQ(reader.bytes_consumed(), 0u);
}

// The end of the data shows in three ways: read_bytes returns a smaller count, next_byte returns
// false and leaves its argument alone, and take_byte throws.
TEST(Reader, ShortSourceEndsReadsAndThrowsOnTake) {
    Reader reader({0x42});
    std::uint8_t out[2] = {0, 0x77};
    EXPECT_EQ(reader.read_bytes(out, 2), 1u);
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[1], 0x77);  // untouched
    std::uint8_t byte = 9;
    EXPECT_FALSE(reader.next_byte(byte));
    EXPECT_EQ(byte, 9);
    try {
        reader.take_byte();
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "take_byte at the end must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No bytes left to read");
    }
}

TEST(Reader, ReadIntoGrowsTheVectorWithZeros) {
    Reader reader({7, 8, 9});
    ByteVector into;
    // Ten bytes are asked for at offset 5 but three are left, so the vector grows to 5 + 3 = 8,
    // not 15. The gap in front of the offset is filled with zeros.
    EXPECT_EQ(reader.read_into(into, 10, 5), 3u);
    EXPECT_EQ(into, (ByteVector{0, 0, 0, 0, 0, 7, 8, 9}));
    EXPECT_TRUE(reader.at_end());
}

TEST(Reader, ReadIntoKeepsALargerVector) {
    Reader reader({7, 8});
    ByteVector into(6, 0xAA);
    // One byte goes to offset 2. A vector that already reaches that far keeps its length and its
    // other bytes.
    EXPECT_EQ(reader.read_into(into, 1, 2), 1u);
    EXPECT_EQ(into, (ByteVector{0xAA, 0xAA, 7, 0xAA, 0xAA, 0xAA}));
}

TEST(Reader, CursorMovesAreClamped) {
    Reader reader({1, 2, 3, 4});
    reader.skip(2);
    // Ten back from position 2 stops at 0 instead of wrapping around, and the skip of 100 below
    // stops at 4, just behind the last byte. One step back from there gives that last byte again.
    reader.step_back(10);
    EXPECT_EQ(reader.bytes_consumed(), 0u);
    reader.skip(100);
    EXPECT_EQ(reader.bytes_consumed(), 4u);
    EXPECT_TRUE(reader.at_end());
    reader.step_back(1);
    EXPECT_EQ(reader.take_byte(), 4);
}

TEST(Reader, RewindRestarts) {
    Reader reader({5, 6, 7});
    std::uint8_t out[3];
    reader.read_bytes(out, 3);
    EXPECT_TRUE(reader.at_end());
    reader.rewind();
    EXPECT_EQ(reader.take_byte(), 5);
    // The total does not depend on the cursor, before or after a rewind.
    EXPECT_EQ(reader.total_size(), 3u);
    EXPECT_FALSE(reader.error());
}

// The caller's bytes are read where they lie, whatever the cursor; held
// bytes likewise.
TEST(Reader, DataIsTheBytesWithoutACopy) {
    const std::uint8_t bytes[] = {9, 8, 7};
    Reader span(bytes, 3);
    span.skip(2);
    // The same address proves that nothing was copied, so the caller's array has to outlive the
    // reader. The cursor at 2 does not shift the pointer.
    EXPECT_EQ(span.data(), bytes);
    Reader reader({5, 6, 7});
    reader.skip(2);
    ASSERT_NE(reader.data(), nullptr);
    EXPECT_EQ(ByteVector(reader.data(), reader.data() + reader.total_size()), (ByteVector{5, 6, 7}));
    // Without bytes the pointer is null, and a null source counts as empty whatever length comes
    // with it.
    EXPECT_EQ(Reader({}).data(), nullptr);
    EXPECT_EQ(Reader(bytes, 0).data(), nullptr);
    EXPECT_EQ(Reader(nullptr, 5).total_size(), 0u);
}

TEST(Reader, EmptyReader) {
    Reader reader({});
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(reader.total_size(), 0u);
    ByteVector into;
    EXPECT_EQ(reader.read_into(into, 4, 0), 0u);
    EXPECT_TRUE(into.empty());
    EXPECT_THROW(reader.take_byte(), std::runtime_error);
}

TEST(Writer, WritesAppendInOrderAndResetEmpties) {
    Writer writer;
    const std::uint8_t pair[2] = {1, 2};
    const std::uint8_t three[3] = {4, 5, 6};
    EXPECT_EQ(writer.write_pair(pair), 2u);
    EXPECT_TRUE(writer.put_byte(3));
    EXPECT_EQ(writer.write_bytes(three, 3), 3u);
    EXPECT_EQ(writer.write_vector({7}), 1u);
    // The pair, the single byte, the three bytes and the vector add up: 2 + 1 + 3 + 1.
    EXPECT_EQ(writer.bytes_written(), 7u);
    EXPECT_EQ(writer.view(), (ByteVector{1, 2, 3, 4, 5, 6, 7}));
    writer.reset();
    EXPECT_EQ(writer.bytes_written(), 0u);
    writer.put_byte(9);
    EXPECT_EQ(writer.view(), ByteVector{9});
    EXPECT_FALSE(writer.error());
}

TEST(Writer, CopyBufferIsAnIndependentCopy) {
    Writer writer;
    writer.write_vector({10, 20, 30});
    std::uint8_t* block = writer.copy_buffer();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ByteVector(block, block + 3), (ByteVector{10, 20, 30}));
    block[0] = 99;
    // The block belongs to the caller and is released with free, not delete. Its length is not
    // part of the result and has to be known separately.
    std::free(block);
    EXPECT_EQ(writer.view(), (ByteVector{10, 20, 30}));
}

TEST(Writer, CopyBufferOfEmptyWriterIsValid) {
    Writer writer;
    std::uint8_t* block = writer.copy_buffer();
    // Null cannot be taken to mean "empty": the block is valid and still has to be freed.
    EXPECT_NE(block, nullptr);
    std::free(block);
}

// A large body handed over with room in front keeps its buffer: the bytes
// written before go in front of it, and nothing is held twice.
TEST(Writer, OwnedBytesKeepTheirBufferBehindWhatWasWritten) {
    Writer writer;
    const std::uint8_t pair[2] = {1, 2};
    writer.write_pair(pair);
    ByteVector body = {3, 4, 5, 6};
    body.reserve(64);
    // Taken before the move, to check afterwards that the same allocation is in use. The two bytes
    // already written and the four of the body fit into the 64 reserved.
    const std::uint8_t* buffer = body.data();
    // The result counts the body alone, not the bytes moved in front of it.
    EXPECT_EQ(writer.write_owned(std::move(body)), 4u);
    EXPECT_EQ(writer.view(), (ByteVector{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(writer.view().data(), buffer);

    // Without room, or for a body smaller than what came before, they are appended as copies.
    Writer other;
    other.write_vector({1, 2, 3});
    ByteVector tight = {4, 5, 6, 7};
    // With no spare capacity the three earlier bytes cannot go in front, although this body is the
    // larger part. The single byte 8 after it is the other case, a body smaller than what is
    // already there.
    tight.shrink_to_fit();
    other.write_owned(std::move(tight));
    other.write_owned(ByteVector{8});
    EXPECT_EQ(other.view(), (ByteVector{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Writer, TakeDataMovesTheBytesOut) {
    Writer writer;
    writer.write_vector({1, 2});
    EXPECT_EQ(writer.take_data(), (ByteVector{1, 2}));
    EXPECT_EQ(writer.bytes_written(), 0u);
}

// A writer without room for a write refuses all of it and stays in error,
// as a full drive: the steps report "write error, possibly drive is full".
TEST(Writer, AWriteBeyondItsRoomIsRefusedWhole) {
    const std::uint8_t three[3] = {1, 2, 3};
    const std::uint8_t pair[2] = {4, 5};
    struct Case {
        const char* name;
        std::size_t room;
        std::function<std::size_t(Writer&)> write;
        std::size_t returned;
        ByteVector kept;
    };
    const Case cases[] = {
        {"bytes that fit exactly", 3, [&](Writer& w) { return w.write_bytes(three, 3); }, 3, {1, 2, 3}},
        {"bytes one too many", 2, [&](Writer& w) { return w.write_bytes(three, 3); }, 0, {}},
        {"a pair", 1, [&](Writer& w) { return w.write_pair(pair); }, 0, {}},
        {"a vector", 0, [&](Writer& w) { return w.write_vector({7}); }, 0, {}},
        {"owned bytes", 2, [&](Writer& w) { return w.write_owned(ByteVector{1, 2, 3}); }, 0, {}},
        {"a byte", 0, [&](Writer& w) { return static_cast<std::size_t>(w.put_byte(9)); }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer writer(c.room);
        EXPECT_EQ(c.write(writer), c.returned);
        EXPECT_EQ(writer.view(), c.kept);
        // Works as a test for refusal because each case writes at least one byte, so 0 cannot
        // stand for a write that succeeded.
        EXPECT_EQ(writer.error(), c.returned == 0);
    }
    Writer writer(2);
    writer.put_byte(1);
    // One of the two bytes of room is used, so two more are refused although one would still fit.
    EXPECT_FALSE(writer.write_bytes(three, 2));
    writer.reset();
    EXPECT_TRUE(writer.error()) << "an error outlasts the reset";
}

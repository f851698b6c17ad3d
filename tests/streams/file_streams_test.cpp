/*
 * Tests the readers and writers that work on files and on the process's standard streams, checking
 * bytes, counts and the exact text of exceptions. The fixture makes a temporary directory before a
 * test body runs and removes it with its contents afterwards. Where a test reads a written file
 * back from disk, the writer's scope ends first. The standard stream tests save a descriptor,
 * point the C stream at a file, run the code and then put the descriptor back, so whatever runs
 * next in the process relies on that restore.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "streams/file_streams.h"
#include "test_support.h"

using tessary::ByteVector;
using namespace test_support;

namespace {

// Expects `action` to throw std::runtime_error with exactly `message`.
template <typename Action>
void expect_runtime_error(Action action, const std::string& message) {
    // Reaching ADD_FAILURE means nothing was thrown. An exception of a type not derived from
    // std::runtime_error passes the catch and fails the test through gtest instead.
    try {
        action();
        ADD_FAILURE() << "expected an exception: " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

class FileStreams : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("streams"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

}  // namespace

TEST_F(FileStreams, ReaderLoadsTheWholeFile) {
    write_file(path("a.bin"), {0xFF, 0xD8, 0x00, 0x10});
    tessary::FileReader reader(path("a.bin"));
    EXPECT_EQ(reader.total_size(), 4u);
    EXPECT_EQ(reader.take_byte(), 0xFF);
    // The cursor stands at 1 after take_byte, yet get_data returns all four bytes and leaves the
    // cursor where it was.
    EXPECT_EQ(reader.get_data(), (ByteVector{0xFF, 0xD8, 0x00, 0x10}));
    EXPECT_EQ(reader.bytes_consumed(), 1u);
}

TEST_F(FileStreams, ReaderOfMissingFileThrows) {
    const std::string missing = path("missing.jpg");
    expect_runtime_error([&] { tessary::FileReader reader(missing); },
                         "FileReader: unable to open read stream for " + missing);
}

TEST_F(FileStreams, ReaderOfDirectoryThrowsReadError) {
    // A directory can be opened on Linux but not read, so this reaches the reader's second failure
    // message rather than the one for a missing file.
    expect_runtime_error([&] { tessary::FileReader reader(dir_); },
                         "FileReader: unable to read bytes from " + dir_);
}

TEST_F(FileStreams, ReaderOfEmptyFileIsEmpty) {
    write_file(path("empty"), {});
    tessary::FileReader reader(path("empty"));
    EXPECT_EQ(reader.total_size(), 0u);
    EXPECT_TRUE(reader.at_end());
}

TEST_F(FileStreams, WriterInMissingDirectoryThrows) {
    const std::string target = path("no/such/dir/x.tsy");
    expect_runtime_error([&] { tessary::make_file_writer(target); },
                         "Unable to open " + target + " for writing.");
}

TEST_F(FileStreams, WriterGetDataAndSizeSeeBufferedBytes) {
    auto writer = tessary::make_file_writer(path("out.tsy"));
    const std::uint8_t pair[2] = {'T', 'Y'};
    writer->write_pair(pair);
    EXPECT_TRUE(writer->put_byte(25));
    // The writer is still open here, so get_data and bytes_written must count bytes that may not
    // have reached the disk yet: two from the pair and one single byte.
    EXPECT_EQ(writer->get_data(), (ByteVector{'T', 'Y', 25}));
    EXPECT_EQ(writer->bytes_written(), 3u);
    EXPECT_FALSE(writer->error());
}

TEST_F(FileStreams, WriterResetOverwritesWithoutTruncating) {
    {
        auto writer = tessary::make_file_writer(path("out.bin"));
        writer->write_vector({1, 2, 3, 4, 5});
        writer->reset();
        // After reset the position is 0 but the file keeps its length, so 9 and 8 replace 1 and 2
        // while 3, 4, 5 remain.
        writer->write_vector({9, 8});
    }
    EXPECT_EQ(read_file(path("out.bin")), (ByteVector{9, 8, 3, 4, 5}));
}

TEST_F(FileStreams, WriterGetDataFailsWhenFileIsGone) {
    auto writer = tessary::make_file_writer(path("gone.bin"));
    writer->put_byte(1);
    // Linux lets an open file be unlinked. The writer keeps its handle, but get_data opens the
    // file anew for reading and finds no such name.
    std::filesystem::remove(path("gone.bin"));
    expect_runtime_error([&] { writer->get_data(); },
                         "FileWriter::get_data: unable to open read stream for file.");
    // The size is asked of the filesystem, hence the different exception type.
    EXPECT_THROW(writer->bytes_written(), std::filesystem::filesystem_error);
}

TEST_F(FileStreams, WriterOfFullDeviceReportsError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto writer = tessary::make_file_writer("/dev/full");
    writer->write_vector(ByteVector(100, 7));  // stays in the buffer
    // The 100 bytes have not met the device yet, so error() has to flush them to notice that the
    // device refuses every write.
    EXPECT_TRUE(writer->error());
}

TEST_F(FileStreams, WriterWritesManySingleBytes) {
    {
        auto writer = tessary::make_file_writer(path("big.bin"));
        for (int i = 0; i < 100000; ++i) writer->put_byte(static_cast<std::uint8_t>(i));
    }
    const ByteVector bytes = read_file(path("big.bin"));
    ASSERT_EQ(bytes.size(), 100000u);
    // The cast keeps the value modulo 256: 70001 - 273 * 256 = 113.
    EXPECT_EQ(bytes[70001], static_cast<std::uint8_t>(70001));
}

// Standard streams: the test process's stdin/stdout are redirected to files.
TEST_F(FileStreams, StreamReaderReadsAllOfStandardInput) {
    // The 17 extra bytes keep the length from being a whole number of mebibytes, so reading in
    // blocks of such a size must cope with a short last one.
    ByteVector bytes(3 * 1048576 + 17);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    write_file(path("in.bin"), bytes);
    // freopen closes what stdin had open, so a duplicate is kept to restore descriptor 0 from.
    const int saved = dup(0);
    ASSERT_NE(std::freopen(path("in.bin").c_str(), "rb", stdin), nullptr);
    tessary::StreamReader reader;
    EXPECT_EQ(reader.get_data(), bytes);
    dup2(saved, 0);
    close(saved);
    // dup2 swaps the descriptor beneath stdin without touching the stream's flags, so an
    // end-of-file mark left by the reading has to be cleared separately.
    clearerr(stdin);
}

TEST_F(FileStreams, StreamReaderOfEmptyInputIsEmpty) {
    write_file(path("empty"), {});
    const int saved = dup(0);
    ASSERT_NE(std::freopen(path("empty").c_str(), "rb", stdin), nullptr);
    tessary::StreamReader reader;
    EXPECT_EQ(reader.total_size(), 0u);
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
}

namespace {

// Runs `body` with standard output sent to `file`; returns what was written.
template <typename Body>
ByteVector capture_stdout(const std::string& file, Body body) {
    // Text already buffered belongs to the old standard output and is sent there before the
    // switch.
    std::fflush(stdout);
    const int saved = dup(1);
    EXPECT_NE(std::freopen(file.c_str(), "wb", stdout), nullptr);
    body();
    // Must come before dup2: bytes still in the buffer would otherwise go to the restored output
    // and be absent from the file. Writers local to `body` have been destroyed by now, so what
    // they write on destruction is included.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return read_file(file);
}

}  // namespace

TEST_F(FileStreams, StreamWriterWritesOnDestruction) {
    const ByteVector out = capture_stdout(path("out"), [] {
        auto writer = tessary::make_stream_writer();
        writer->write_vector({'a', 'b'});
        writer->put_byte('c');
        // Both queries are answered from the bytes the writer holds, before its destructor sends
        // them out.
        EXPECT_EQ(writer->bytes_written(), 3u);
        EXPECT_EQ(writer->get_data(), (ByteVector{'a', 'b', 'c'}));
    });
    EXPECT_EQ(out, (ByteVector{'a', 'b', 'c'}));
}

TEST_F(FileStreams, StreamWriterWithNothingOrDiscardedWritesNothing) {
    const ByteVector out = capture_stdout(path("out"), [] {
        { tessary::StreamWriter empty; }
        tessary::StreamWriter dropped;
        dropped.write_vector({1, 2, 3});
        // Without this call the destructor at the end of the lambda would write the three bytes.
        dropped.discard();
    });
    EXPECT_TRUE(out.empty());
}

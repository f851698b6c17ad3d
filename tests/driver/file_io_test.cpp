// Reading inputs and writing outputs through temporary files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "driver/input_file.h"
#include "driver/output_file.h"
#include "driver/temp_registry.h"
#include "test_support.h"

using namespace tessary::cli;
using tessary::ErrorCode;
using tessary::FileType;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

// The two contents differ in length as well as in bytes, so a comparison tells at once which of
// them a name ended up with.
const std::vector<std::uint8_t> OLD = {'o', 'l', 'd'};
const std::vector<std::uint8_t> NEW = {'n', 'e', 'w', '!'};

class FileIo : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::make_temp_dir("fileio"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Hidden names are listed too, since directory_iterator leaves out only "." and "..". A
    // temporary file left behind therefore shows up in any comparison with this list.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives the entries in no set order; without the sort the comparisons
        // would depend on the file system.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A finished temporary file holding NEW, made for `final_name`.
    OutputFile finished(const std::string& final_name, const InputData& like = InputData(),
                        TempNaming naming = TempNaming::unnamed_if_possible) {
        OutputFile file;
        // gtest's ASSERT macros need a function returning void, so failures here are recorded with
        // EXPECT and the file is returned all the same.
        EXPECT_EQ(file.create(path(final_name), registry_.slot(0), naming), 0);
        EXPECT_EQ(file.write(NEW.data(), NEW.size()), 0);
        EXPECT_EQ(file.finish(like), 0);
        return file;
    }
    std::string dir_;
    // One slot is enough, as no test here has two unclaimed files in it at once. Being a fixture
    // member, the registry outlives the OutputFile objects local to a test body.
    TempRegistry registry_{1};
};

// What holds for both kinds of temporary file: the unnamed one where the
// file system allows it, and the hidden name it falls back to.
class OutputNaming : public FileIo, public ::testing::WithParamInterface<TempNaming> {
protected:
    // Hides the fixture's own version, so that a parameterised test calls finished() as usual and
    // gets the naming under test.
    OutputFile finished(const std::string& final_name, const InputData& like = InputData()) {
        return FileIo::finished(final_name, like, GetParam());
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Both, OutputNaming,
                         ::testing::Values(TempNaming::unnamed_if_possible, TempNaming::hidden_name),
                         [](const ::testing::TestParamInfo<TempNaming>& info) {
                             return info.param == TempNaming::hidden_name ? std::string("HiddenName")
                                                                          : std::string("Unnamed");
                         });

TEST_F(FileIo, RegularFilesAreReadWhole) {
    write_file(path("a.bin"), {0xFF, 0xD8, 0x00});
    write_file(path("b.tsy"), {'T', 'Y'});
    // Both reads use the same object, so the second one also shows that earlier bytes and type are
    // replaced, not added to. A limit of 0 means no limit: the first read takes three bytes under
    // it.
    InputData input;
    EXPECT_TRUE(read_input_file(path("a.bin"), 0, input).none());
    EXPECT_EQ(input.bytes, (std::vector<std::uint8_t>{0xFF, 0xD8, 0x00}));
    EXPECT_EQ(input.type, FileType::jpeg);
    EXPECT_TRUE(input.is_file);
    EXPECT_TRUE(read_input(path("b.tsy"), 2, input).none());  // at the limit
    EXPECT_EQ(input.bytes, (std::vector<std::uint8_t>{'T', 'Y'}));
    EXPECT_EQ(input.type, FileType::tsy);
    const InputProblem missing = read_input_file(path("missing"), 0, input);
    EXPECT_EQ(missing.message, "FileReader: unable to open read stream for " + path("missing"));
    EXPECT_EQ(missing.code, ErrorCode::invalid_argument);
}

// By content alone /dev/null would pass for an empty file and /dev/zero for an endless one. The
// expected message is about reading, not about size or type, so the kind of file has to be what
// decides.
TEST_F(FileIo, AnythingButARegularFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // would block an ordinary open
    fs::create_directory(path("dir"));
    for (const std::string name : {path("fifo"), path("dir"), std::string("/dev/null"), std::string("/dev/zero")}) {
        InputData input;
        EXPECT_EQ(read_input_file(name, 0, input).message, "FileReader: unable to read bytes from " + name);
        EXPECT_FALSE(input.is_file);
    }
}

// A file is judged by its first bytes and its size before the rest is read:
// the sparse ones below would cost gigabytes if read whole.
TEST_F(FileIo, FirstBytesAndSizeDecideBeforeTheRestIsRead) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
        // The length the file is given after the head is written; whatever lies past the head
        // reads as zeros.
        std::uint64_t size;
        std::uint64_t max_bytes;
        ErrorCode code;
        std::string message;  // "<name>" stands for the path
        FileType type;
    };
    // 4 * 2^30 = 4294967296 bytes. The shift is done in 64 bits because the result does not fit in
    // a 32-bit int.
    const std::uint64_t big = std::uint64_t{4} << 30;
    const Case cases[] = {
        {"empty", {}, 0, 0, ErrorCode::truncated, "file doesn't contain enough data", FileType::unknown},
        {"one byte", {0xFF}, 1, 0, ErrorCode::truncated, "file doesn't contain enough data", FileType::unknown},
        {"large, of no known type", {}, big, 0, ErrorCode::unknown_file_type, "filetype of file \"<name>\" is unknown",
         FileType::unknown},
        {"FF D9", {0xFF, 0xD9}, 10, 0, ErrorCode::unknown_file_type, "filetype of file \"<name>\" is unknown",
         FileType::unknown},
        {"large JPEG above the limit", {0xFF, 0xD8}, big, std::uint64_t{2} << 30, ErrorCode::limit_exceeded,
         "input of 4294967296 bytes exceeds the limit of 2147483648 bytes", FileType::jpeg},
        {"TSY one byte above", {'T', 'Y'}, 1001, 1000, ErrorCode::limit_exceeded,
         "input of 1001 bytes exceeds the limit of 1000 bytes", FileType::tsy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = path("in");
        write_file(name, c.head);
        // Lengthening with truncate() leaves a hole that takes up next to no disk space where
        // sparse files are supported. An entry with an empty head and a size above zero thus
        // begins with 00 00, which is no known type.
        ASSERT_EQ(truncate(name.c_str(), static_cast<off_t>(c.size)), 0);
        InputData input;
        const InputProblem problem = read_input_file(name, c.max_bytes, input);
        std::string message = c.message;
        // 6 is the length of "<name>". Only the messages about an unknown type contain it; the
        // others are compared as they stand.
        if (message.find("<name>") != std::string::npos) message.replace(message.find("<name>"), 6, name);
        EXPECT_EQ(problem.message, message);
        EXPECT_EQ(problem.code, c.code);
        EXPECT_EQ(input.type, c.type);
        // The capacity is checked, not the size, because a buffer that was reserved for the whole
        // file and then cleared would still have size 0. Two bytes are all that judging the type
        // may cost.
        EXPECT_LE(input.bytes.capacity(), 2u);
    }
}

namespace {

// A stream standing in for standard input; the far end is written by the test.
struct StreamPair {
    // ends[0] is read by the code under test and ends[1] is written by the test; -1 marks an end
    // that is closed.
    int ends[2] = {-1, -1};
    StreamPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~StreamPair() {
        close_reader();
        close_writer();
    }
    int reader() const { return ends[0]; }
    // The call blocks once the socket's buffer is full. A test that sends before it starts
    // reading, on one thread, must therefore keep to amounts that fit, such as the 1000 and 5000
    // bytes used below.
    void send(const std::vector<std::uint8_t>& bytes) const {
        // Never SIGPIPE: the reader may have gone on purpose.
        EXPECT_EQ(::send(ends[1], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // FIONREAD gives the number of bytes that have arrived but have not been taken, which shows
    // how far the reader went. If the call fails, the result stays -1 and matches no expected
    // count.
    int unread() const {
        int count = -1;
        ioctl(ends[0], FIONREAD, &count);
        return count;
    }
    void close_reader() {
        if (ends[0] >= 0) close(ends[0]);
        // Forgetting the descriptor makes a second call harmless. The destructor calls this again
        // after a test has closed the end, and by then the number could belong to another open
        // file.
        ends[0] = -1;
    }
    void close_writer() {
        if (ends[1] >= 0) close(ends[1]);
        ends[1] = -1;
    }
};

}  // namespace

TEST_F(FileIo, StandardInputOfNoKnownTypeIsNotReadOn) {
    StreamPair stream;
    std::vector<std::uint8_t> bytes(1000, 0);
    stream.send(bytes);  // like /dev/zero, but it ends if the reader wrongly reads on
    stream.close_writer();
    InputData input;
    const InputProblem problem = read_standard_input(stream.reader(), 0, input);
    EXPECT_EQ(problem.message, "filetype of file \"STDIN\" is unknown");
    EXPECT_EQ(problem.code, ErrorCode::unknown_file_type);
    // Of the 1000 bytes sent, the two that decide the type are gone and 998 are still in the
    // socket. Reading ahead into a larger buffer would fail here.
    EXPECT_EQ(stream.unread(), 998);
    EXPECT_FALSE(input.is_file);
}

TEST_F(FileIo, StandardInputIsReadWholeUpToTheLimit) {
    std::vector<std::uint8_t> jpeg(5000, 0x55);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    // 0 is no limit, and 5000 is exactly the length sent. A stream does not tell its length
    // beforehand, so reaching the limit must not count as exceeding it until a further byte
    // arrives.
    for (const std::uint64_t max_bytes : {std::uint64_t{0}, std::uint64_t{5000}}) {
        StreamPair stream;
        stream.send(jpeg);
        stream.close_writer();
        InputData input;
        EXPECT_TRUE(read_standard_input(stream.reader(), max_bytes, input).none());
        EXPECT_EQ(input.bytes, jpeg);
        EXPECT_EQ(input.type, FileType::jpeg);
    }
    StreamPair short_stream;
    // One byte followed by the end of the stream is too little to judge a type, so the message is
    // about missing data, not about an unknown type.
    short_stream.send({'T'});
    short_stream.close_writer();
    InputData input;
    EXPECT_EQ(read_standard_input(short_stream.reader(), 0, input).message, "file doesn't contain enough data");
}

TEST_F(FileIo, EndlessStandardInputStopsAtTheLimit) {
    StreamPair stream;
    std::atomic<bool> reader_gone{false};
    // An endless JPEG: the read must end by itself, at the limit.
    std::thread writer([&] {
        // Only the first chunk starts with the JPEG marker; after it, chunk[0] is set to 0. The
        // loop ends when send() fails, which happens once the reading end is closed.
        std::vector<std::uint8_t> chunk(65536, 0);
        chunk[0] = 0xFF;
        chunk[1] = 0xD8;
        while (::send(stream.ends[1], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) chunk[0] = 0;
        reader_gone = true;
    });
    InputData input;
    // The limit falls inside a chunk: 45 chunks make 2949120 bytes and 46 make 3014656. The
    // message names no total, unlike the one for a file, because the length of a stream is
    // unknown.
    const InputProblem problem = read_standard_input(stream.reader(), 3000000, input);
    EXPECT_EQ(problem.message, "input exceeds the limit of 3000000 bytes");
    EXPECT_EQ(problem.code, ErrorCode::limit_exceeded);
    EXPECT_LE(input.bytes.size(), 3000000u);
    // This has to come before the join: the writer is most likely blocked in send() on a full
    // buffer, and only closing the reading end makes that call fail and lets the thread finish.
    stream.close_reader();
    writer.join();
    EXPECT_TRUE(reader_gone);
}

TEST_F(FileIo, TemporaryFileIsOwnerOnlyAndHiddenUntilClaimed) {
    OutputFile file;
    ASSERT_EQ(file.create(path("x.tsy"), registry_.slot(0), TempNaming::hidden_name), 0);
    const std::vector<std::string> names = listing();
    ASSERT_EQ(names.size(), 1u);
    // rfind() with position 0 can match only at the start, so this asks whether the name begins
    // with a dot and the final name.
    EXPECT_EQ(names[0].rfind(".x.tsy.", 0), 0u) << names[0];
    EXPECT_NE(names[0].find(".tessary-tmp"), std::string::npos) << names[0];
    struct stat status;
    ASSERT_EQ(stat(path(names[0]).c_str(), &status), 0);
    // The mode is checked before finish(), while the content is still incomplete and nobody but
    // the owner may open it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The slot is active for as long as the hidden name exists, which is how close_down() knows
    // what to remove. discard() must undo both, the file and the mark.
    EXPECT_TRUE(registry_.slot(0).active.load());
    file.discard();
    EXPECT_TRUE(listing().empty());
    EXPECT_FALSE(registry_.slot(0).active.load());
}

TEST_P(OutputNaming, ClaimWithoutReplacingNeverTakesAUsedName) {
    write_file(path("x.tsy"), OLD);
    // The link's target does not exist, so a check that follows links would take the name for
    // free. The claim must look at the name itself.
    fs::create_symlink("nowhere", path("dangling.tsy"));
    OutputFile file = finished("x.tsy");
    EXPECT_EQ(file.claim(path("x.tsy"), false), EEXIST);
    EXPECT_EQ(file.claim(path("dangling.tsy"), false), EEXIST);
    // Two refused claims have not used the file up: it can still be claimed under another name.
    EXPECT_EQ(file.claim(path("x_.tsy"), false), 0);
    EXPECT_EQ(read_file(path("x.tsy")), OLD);
    EXPECT_EQ(read_file(path("x_.tsy")), NEW);
    // fs::exists() follows links, so the target is asked for by its own name. It would be there if
    // the claim had written through the link.
    EXPECT_FALSE(fs::exists(path("nowhere")));
    EXPECT_EQ(listing(), (std::vector<std::string>{"dangling.tsy", "x.tsy", "x_.tsy"}));
}

TEST_P(OutputNaming, ReplacingSwapsTheLinkNotItsTarget) {
    write_file(path("victim"), OLD);
    fs::create_symlink("victim", path("x.tsy"));
    OutputFile file = finished("x.tsy");
    // Replacing acts on the directory entry. Opening x.tsy for writing instead would follow the
    // link and overwrite victim.
    EXPECT_EQ(file.claim(path("x.tsy"), true), 0);
    EXPECT_FALSE(fs::is_symlink(path("x.tsy")));
    EXPECT_EQ(read_file(path("x.tsy")), NEW);
    EXPECT_EQ(read_file(path("victim")), OLD);
}

// The inner scope ends without a claim, so the destructor alone has to clean up. Neither a hidden
// name nor a change to the existing x.tsy may remain.
TEST_P(OutputNaming, DestroyedUnclaimedFileLeavesNothing) {
    write_file(path("x.tsy"), OLD);
    { OutputFile file = finished("x.tsy"); }
    EXPECT_EQ(listing(), std::vector<std::string>{"x.tsy"});
    EXPECT_EQ(read_file(path("x.tsy")), OLD);
}

TEST_P(OutputNaming, OutputKeepsTheInputsModeAndTime) {
    write_file(path("in.jpg"), {0xFF, 0xD8});
    // 0640 differs from the 0600 a temporary file starts with, so finding it on the output proves
    // that it was carried over. It is set with chmod() because the umask does not affect that.
    ASSERT_EQ(chmod(path("in.jpg").c_str(), 0640), 0);
    // The first entry is the access time, the second the modification time. The 500 nanoseconds
    // would be lost if only whole seconds were copied.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("in.jpg").c_str(), times, 0), 0);
    InputData input;
    ASSERT_TRUE(read_input_file(path("in.jpg"), 0, input).none());
    // Mode and time travel inside InputData: read_input_file() fills them in and finish() applies
    // them, before the file gets its final name.
    OutputFile file = finished("in.tsy", input);
    ASSERT_EQ(file.claim(path("in.tsy"), false), 0);
    struct stat status;
    ASSERT_EQ(stat(path("in.tsy").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 500);
}

TEST_P(OutputNaming, ReplacingLeavesTheNewFileAlone) {
    write_file(path("x.tsy"), OLD);
    OutputFile file = finished("x.tsy");
    EXPECT_EQ(file.claim(path("x.tsy"), true), 0);
    // x.tsy is now the finished file itself, so a second claim must fail without removing or
    // replacing it.
    EXPECT_EQ(file.claim(path("x.tsy"), true), EBADF);  // claimed once only
    EXPECT_EQ(read_file(path("x.tsy")), NEW);
    EXPECT_EQ(listing(), std::vector<std::string>{"x.tsy"});
    EXPECT_FALSE(registry_.slot(0).active.load());
}

TEST_F(FileIo, UnnamedTemporaryFileHasNoNameUntilClaimed) {
    OutputFile file = finished("x.tsy");
    if (!file.unnamed()) GTEST_SKIP() << "the temporary folder's file system cannot make unnamed files";
    EXPECT_TRUE(listing().empty());
    EXPECT_FALSE(registry_.slot(0).active.load());  // nothing a signal would have to remove
    ASSERT_EQ(file.claim(path("x.tsy"), false), 0);
    EXPECT_EQ(listing(), std::vector<std::string>{"x.tsy"});
    struct stat status;
    ASSERT_EQ(stat(path("x.tsy").c_str(), &status), 0);
    // The InputData given to finish() was empty, with no input mode to copy, and then group and
    // others get no access at all.
    EXPECT_EQ(status.st_mode & 0077, 0u);
    OutputFile dropped = finished("y.tsy");
    dropped.discard();
    EXPECT_EQ(listing(), std::vector<std::string>{"x.tsy"});
}

TEST_F(FileIo, RegistryRemovesActiveFilesOnly) {
    TempRegistry registry(2);
    // The file named kept is never claimed, so its slot stays active and close_down() removes it.
    // Claiming the other one clears its slot, and b.tsy survives.
    OutputFile kept, claimed;
    ASSERT_EQ(kept.create(path("a.tsy"), registry.slot(0), TempNaming::hidden_name), 0);
    ASSERT_EQ(claimed.create(path("b.tsy"), registry.slot(1), TempNaming::hidden_name), 0);
    ASSERT_EQ(claimed.finish(InputData()), 0);
    ASSERT_EQ(claimed.claim(path("b.tsy"), false), 0);
    registry.close_down();  // what a terminating signal does
    EXPECT_EQ(listing(), std::vector<std::string>{"b.tsy"});
    // And no named file is made after it.
    OutputFile late;
    EXPECT_EQ(late.create(path("c.tsy"), registry.slot(0), TempNaming::hidden_name), ECANCELED);
    EXPECT_EQ(listing(), std::vector<std::string>{"b.tsy"});
}

// A worker is between registering a name and creating its file when the
// signal's clean-up runs on another thread: the clean-up waits for it, so the
// file is created and removed, never left.
TEST_F(FileIo, CloseDownWaitsForANameBeingGiven) {
    TempRegistry registry(1);
    TempSlot& slot = registry.slot(0);
    const std::string name = path(".w.tsy.0.tessary-tmp");
    std::atomic<bool> registered{false};
    std::thread worker([&] {
        // The guard is held until the worker returns, from before the name is registered until
        // after the file is written. close_down() has to wait for exactly this span.
        const NamingGuard guard(&registry);
        ASSERT_TRUE(guard.allowed());
        std::memcpy(slot.path, name.c_str(), name.size() + 1);
        // The path is complete before the slot is marked active, so a clean-up that sees the mark
        // never reads half a name.
        slot.active = true;
        // Set while the guard is held, so the main thread calls close_down() inside the window
        // under test.
        registered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow file system
        write_file(name, NEW);
    });
    while (!registered) std::this_thread::yield();
    registry.close_down();
    // Checked before the join, to show that close_down() itself waited for the file and removed
    // it. The check after the join would catch a file written late.
    EXPECT_FALSE(fs::exists(name));
    worker.join();
    EXPECT_FALSE(fs::exists(name));
    EXPECT_FALSE(NamingGuard(&registry).allowed());
}

// Files waiting for their commit hold their descriptors only up to a bound;
// the ones beyond it take hidden names, and every one can still be claimed.
TEST_F(FileIo, UnnamedFilesHoldBoundedDescriptors) {
    TempRegistry registry(1);
    std::vector<OutputFile> files(300);
    int unnamed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(files[i].create(path("f" + std::to_string(i)), registry.slot(0)), 0);
        unnamed += files[i].unnamed() ? 1 : 0;
        ASSERT_EQ(files[i].finish(InputData()), 0);
    }
    if (unnamed == 0) GTEST_SKIP() << "the temporary folder's file system cannot make unnamed files";
    // Of the 300 files, 256 are unnamed and the other 44 have hidden names.
    EXPECT_EQ(unnamed, 256);
    files[0].discard();
    ASSERT_EQ(files[1].claim(path("f1"), false), 0);
    // Discarding one file and claiming another frees two places, so two more unnamed files can be
    // made and the third falls back to a hidden name.
    OutputFile more[2];
    for (OutputFile& file : more) {
        ASSERT_EQ(file.create(path("more"), registry.slot(0)), 0);
        EXPECT_TRUE(file.unnamed());  // given back by the discard and the claim
    }
    OutputFile beyond;
    ASSERT_EQ(beyond.create(path("beyond"), registry.slot(0)), 0);
    EXPECT_FALSE(beyond.unnamed());
    // Starts at 2 because file 0 was discarded and file 1 is already claimed.
    for (std::size_t i = 2; i < files.size(); ++i) ASSERT_EQ(files[i].claim(path("f" + std::to_string(i)), false), 0);
    // File 299 lies past the bound and so had a hidden name. Nothing was written to it, hence the
    // empty content.
    EXPECT_EQ(read_file(path("f299")), std::vector<std::uint8_t>());
}

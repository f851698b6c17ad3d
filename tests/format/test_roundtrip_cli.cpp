// Round trips through the real executable over every JPEG fixture and the
// vectors' JPEGs: plain, verified, with -d, with -p for the files that warn,
// through standard input and output, and damaged TSY files in one batch.
// Many files go through one process to keep this quick.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "container.h"
#include "format/segments.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "format/container.h"
#include "format/container_testing.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

// Exit status 0: every file succeeded; 1: some failed.
constexpr int ALL_SUCCEEDED = 0;
constexpr int SOME_FAILED = 1;

struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string text; // standard output and standard error
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the program in `dir` with `args` (names relative to `dir`).
ProgramRun run_tessary(const std::string& dir, const std::string& args, const std::string& redirect = "") {
    const std::string log = dir + "/.log";
    const std::string command = "cd " + quoted(dir) + " && " + quoted(test_support::tessary_exe()) + " " + args + " " +
                                (redirect.empty() ? ">" + quoted(log) + " 2>&1" : redirect + " 2>" + quoted(log));
    const int raw = std::system(command.c_str());
    ProgramRun run;
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    run.text = text.str();
    return run;
}

struct Input {
    std::string name;  // file name in the work folders
    Bytes bytes;
};

bool is_warn_file(const std::string& name) { return name.find("warn_") != std::string::npos; }

// Every fixture and every vector JPEG (prefixed "v_"), optionally only those that warn / do not.
std::vector<Input> inputs(bool warn_files) {
    std::vector<Input> all;
    auto add = [&](const std::string& dir, const std::string& prefix) {
        for (const std::string& path : test_support::list_files(dir, ".jpg")) {
            const std::string name = prefix + fs::path(path).filename().string();
            if (is_warn_file(name) == warn_files) all.push_back({name, test_support::read_file(path)});
        }
    };
    add(test_support::fixtures_dir() + "/jpeg", "");
    add(test_support::vectors_dir(), "v_");
    return all;
}

std::string with_extension(const std::string& name, const std::string& ext) {
    return fs::path(name).replace_extension(ext).string();
}

// Writes the files into a fresh folder; @return the folder and the argument list.
std::string stage(const std::string& tag, const std::vector<std::pair<std::string, Bytes>>& files, std::string& args) {
    const std::string dir = test_support::make_temp_dir(tag);
    args.clear();
    for (const auto& [name, bytes] : files) {
        test_support::write_file(dir + "/" + name, bytes);
        args += " " + quoted(name);
    }
    return dir;
}

std::vector<std::pair<std::string, Bytes>> as_files(const std::vector<Input>& in, const std::string& ext = "") {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const Input& i : in) files.emplace_back(ext.empty() ? i.name : with_extension(i.name, ext), i.bytes);
    return files;
}

// Compresses all `jpegs` in one run (with `switches`); @return name -> TSY.
std::map<std::string, Bytes> compress_all(const std::vector<Input>& jpegs, const std::string& switches,
                                          const std::string& tag, int status = ALL_SUCCEEDED) {
    std::string args;
    const std::string dir = stage(tag, as_files(jpegs), args);
    const ProgramRun run = run_tessary(dir, "-np " + switches + args);
    EXPECT_EQ(run.status, status) << run.text;
    std::map<std::string, Bytes> out;
    for (const Input& i : jpegs) {
        const std::string tsy = dir + "/" + with_extension(i.name, ".tsy");
        if (fs::exists(tsy)) out[i.name] = test_support::read_file(tsy);
    }
    fs::remove_all(dir);
    return out;
}

// Decompresses all TSY files in one run; @return name -> JPEG.
std::map<std::string, Bytes> decompress_all(const std::map<std::string, Bytes>& tsys, const std::string& switches,
                                            const std::string& tag, int status = ALL_SUCCEEDED) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& [name, bytes] : tsys) files.emplace_back(with_extension(name, ".tsy"), bytes);
    std::string args;
    const std::string dir = stage(tag, files, args);
    const ProgramRun run = run_tessary(dir, "-np " + switches + args);
    EXPECT_EQ(run.status, status) << run.text;
    std::map<std::string, Bytes> out;
    for (const auto& entry : tsys) {
        const std::string jpg = dir + "/" + with_extension(entry.first, ".jpg");
        if (fs::exists(jpg)) out[entry.first] = test_support::read_file(jpg);
    }
    fs::remove_all(dir);
    return out;
}

TEST(CliRoundTrip, EveryJpegComesBackExactlyAlsoWhenVerified) {
    const std::vector<Input> jpegs = inputs(false);
    ASSERT_FALSE(jpegs.empty());
    const auto tsys = compress_all(jpegs, "", "cli-c");
    const auto verified_tsys = compress_all(jpegs, "-ver", "cli-cv");
    const auto back = decompress_all(tsys, "-ver", "cli-dv");
    const auto plain_back = decompress_all(tsys, "", "cli-d");
    for (const Input& i : jpegs) {
        SCOPED_TRACE(i.name);
        ASSERT_TRUE(tsys.count(i.name)) << "not compressed";
        EXPECT_TRUE(verified_tsys.count(i.name) && verified_tsys.at(i.name) == tsys.at(i.name)) << "-ver run differs";
        EXPECT_TRUE(back.count(i.name) && back.at(i.name) == i.bytes) << "verified decompression differs";
        EXPECT_TRUE(plain_back.count(i.name) && plain_back.at(i.name) == i.bytes) << "decompression differs";
    }
}

// The executable makes the vectors too, not just the library pipeline.
TEST(CliRoundTrip, TheExecutableMakesTheVectorBytes) {
    std::vector<Input> vectors;
    for (const Input& i : inputs(false))
        if (i.name.rfind("v_", 0) == 0 && fs::exists(test_support::vectors_dir() + "/" + with_extension(i.name.substr(2), ".tsy")))
            vectors.push_back(i);
    if (vectors.empty()) FAIL() << "no conformance vectors in " << test_support::vectors_dir();
    const auto tsys = compress_all(vectors, "", "cli-vec");
    for (const Input& i : vectors) {
        const Bytes want = test_support::read_file(test_support::vectors_dir() + "/" + with_extension(i.name.substr(2), ".tsy"));
        EXPECT_TRUE(tsys.count(i.name) && tsys.at(i.name) == want) << i.name;
    }
}

// Every vector decompresses under -ver; the one with a settings block only
// verifies when the recompression writes the same block again.
TEST(CliRoundTrip, EveryVectorDecompressesVerified) {
    std::map<std::string, Bytes> tsys;
    std::map<std::string, std::string> restored;
    for (const std::string& path : test_support::list_files(test_support::vectors_dir(), ".tsy")) {
        const std::string stem = fs::path(path).stem().string();
        const std::string source = stem.substr(0, stem.find(".settings-"));
        std::string key = stem;  // without dots, so that the output name is key.jpg
        std::replace(key.begin(), key.end(), '.', '_');
        tsys[key] = test_support::read_file(path);
        restored[key] = test_support::vectors_dir() + "/" + source + ".jpg";
    }
    if (tsys.empty()) FAIL() << "no conformance vectors in " << test_support::vectors_dir();
    const auto back = decompress_all(tsys, "-ver", "cli-vecd");
    for (const auto& entry : tsys) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(back.count(entry.first)) << "failed";
        EXPECT_TRUE(back.at(entry.first) == test_support::read_file(restored[entry.first]));
    }
}

TEST(CliRoundTrip, DiscardMetaDropsOnlyApplicationAndCommentSegments) {
    const std::vector<Input> jpegs = inputs(false);
    // With -ver the reconstruction is checked against the stripped input.
    const auto tsys = compress_all(jpegs, "-d -ver", "cli-dc");
    const auto back = decompress_all(tsys, "", "cli-dd");
    const auto back_with_d = decompress_all(tsys, "-d", "cli-ddd");
    // -d when decompressing a file made without it filters the restored header.
    const auto stripped_on_the_way_back = decompress_all(compress_all(jpegs, "", "cli-dp"), "-d", "cli-dpd");
    for (const Input& i : jpegs) {
        SCOPED_TRACE(i.name);
        const Bytes stripped = test_support::strip_meta_segments(i.bytes);
        ASSERT_TRUE(back.count(i.name)) << "no result";
        EXPECT_TRUE(back.at(i.name) == stripped);
        EXPECT_TRUE(back_with_d.count(i.name) && back_with_d.at(i.name) == stripped);
        EXPECT_TRUE(stripped_on_the_way_back.count(i.name) && stripped_on_the_way_back.at(i.name) == stripped);
    }
}

// A warning fails the file unless -p is given. With -p the TSY file is made
// when it at least decompresses again (the warn_ fixtures' tables allow the
// re-encoder's own runs), but not to the same bytes, and -ver catches that at
// once. The JPEG it gives holds the same coefficients, so it compresses to
// the same TSY file.
TEST(CliRoundTrip, FilesThatWarnNeedProceed) {
    const std::vector<Input> jpegs = inputs(true);
    if (jpegs.empty()) GTEST_SKIP() << "no warn_ fixtures";
    EXPECT_TRUE(compress_all(jpegs, "", "cli-w", SOME_FAILED).empty()) << "a warning must fail the file without -p";
    const auto tsys = compress_all(jpegs, "-p", "cli-wp");
    const auto verified = compress_all(jpegs, "-p -ver", "cli-wpv", SOME_FAILED);
    const auto back = decompress_all(tsys, "", "cli-wd");
    std::vector<Input> recoded;
    for (const Input& i : jpegs) {
        SCOPED_TRACE(i.name);
        ASSERT_TRUE(tsys.count(i.name)) << "no result with -p";
        EXPECT_FALSE(verified.count(i.name)) << "-ver must refuse a file it cannot restore";
        if (!back.count(i.name)) continue;
        EXPECT_NE(back.at(i.name), i.bytes) << "the inefficient coding should not be reproduced";
        recoded.push_back({i.name, back.at(i.name)});
    }
    if (recoded.empty()) return;
    const auto again = compress_all(recoded, "", "cli-wr");
    for (const Input& i : recoded)
        EXPECT_TRUE(again.count(i.name) && again.at(i.name) == tsys.at(i.name)) << i.name;
}

TEST(CliRoundTrip, StandardInputAndOutput) {
    std::vector<Input> jpegs = inputs(false);
    std::vector<Input> some;
    for (std::size_t k = 0; k < jpegs.size(); k += 6) some.push_back(jpegs[k]);
    const std::string dir = test_support::make_temp_dir("cli-stdio");
    for (const Input& i : some) {
        SCOPED_TRACE(i.name);
        test_support::write_file(dir + "/in.jpg", i.bytes);
        const ProgramRun compress = run_tessary(dir, "-np -", "<in.jpg >out.tsy");
        ASSERT_EQ(compress.status, ALL_SUCCEEDED) << compress.text;
        const ProgramRun back = run_tessary(dir, "-np -ver -", "<out.tsy >back.jpg");
        ASSERT_EQ(back.status, ALL_SUCCEEDED) << back.text;
        EXPECT_TRUE(test_support::read_file(dir + "/back.jpg") == i.bytes);
        EXPECT_FALSE(fs::exists(dir + "/in.tsy"));
    }
    fs::remove_all(dir);
}

using test_support::tsy_with_header;

// Damaged files in one batch: each fails with its own message, the batch goes on.
TEST(CliRoundTrip, DamagedFilesFailOneByOne) {
    const auto good = test_support::run_codec(test_support::read_file(test_support::golden_dir() + "/small_444_opt_rst.jpg"));
    ASSERT_TRUE(good.ok) << good.message;
    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back("short.tsy", Bytes{'T', 'Y'});
    Bytes settings = good.output;
    const Bytes block = {0, 6, 6, 6, 6, 10, 0, 10, 10};
    settings.insert(settings.begin() + 2, block.begin(), block.end());
    files.emplace_back("settings.tsy", settings);
    Bytes dht = {0xFF, 0xC4, 0x00, 0xB5, 0x10, 160, 7};  // a compacted AC table numbered 7
    dht.resize(4 + 1 + 178, 0);
    files.emplace_back("table_number.tsy", tsy_with_header(dht));
    files.emplace_back("lying_length.tsy", tsy_with_header({0xFF, 0xFE, 0x01, 0x00, 'x'}));
    files.emplace_back("cut.tsy", Bytes(good.output.begin(), good.output.begin() + static_cast<long>(good.output.size() / 2)));
    Bytes flipped = good.output;
    for (std::size_t p = 10; p < flipped.size(); p += 7) flipped[p] ^= 0x5A;
    files.emplace_back("flipped.tsy", flipped);
    files.emplace_back("good.tsy", good.output);
    std::string args;
    const std::string dir = stage("cli-damage", files, args);
    const ProgramRun run = run_tessary(dir, "-np -v1" + args);
    EXPECT_EQ(run.status, SOME_FAILED) << run.text;
    EXPECT_NE(run.text.find("unexpected end of data encountered"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("compression settings out of range (segment count 0, noise threshold 6)"), std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find(tessary::message_text(tessary::Message::corrupt_tsy_data)), std::string::npos)
        << run.text;
    for (const auto& file : files) {
        const bool made = fs::exists(dir + "/" + with_extension(file.first, ".jpg"));
        if (file.first == "good.tsy") {
            EXPECT_TRUE(made);
        } else if (file.first != "flipped.tsy" && file.first != "cut.tsy") {
            EXPECT_FALSE(made) << file.first;
        }
    }
    fs::remove_all(dir);
}

}  // namespace

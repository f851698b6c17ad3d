// -j: the same files, messages and summary as one file at a time.
#include "cli_fixture.h"

#include <map>

namespace {

std::vector<std::uint8_t> sample() {
    return test_support::read_file(test_support::fixtures_dir() + "/../../samples/sample_320x240.jpg");
}

std::vector<std::uint8_t> with_tail(int tag) {
    auto bytes = sample();
    bytes.push_back(static_cast<std::uint8_t>(tag));
    return bytes;
}

// A batch with successes, failures, a tolerated warning, shared stems and a
// file that is the output of an earlier one.
class CliParallel : public CliTest {
protected:
    void make_batch() {
        for (int i = 0; i < 12; ++i) put("f" + std::to_string(i) + ".jpg", with_tail(i));
        put("a.jpg", with_tail(20));
        put("a.jpeg", with_tail(21));  // also wants a.tsy
        put("bad.jpg", BARE_SOI);
        put_text("t.txt", "hello");
        put("w.jpg",
            test_support::read_file(test_support::fixtures_dir() + "/jpeg/warn_refine_no_limit.jpg"));
    }
    std::vector<std::string> batch() const {
        std::vector<std::string> names = {"a.jpg", "bad.jpg", "a.tsy", "a.jpeg", "t.txt", "w.jpg"};
        for (int i = 0; i < 12; ++i) names.push_back("f" + std::to_string(i) + ".jpg");
        names.push_back("f3.tsy");  // made by f3.jpg earlier in the batch
        return names;
    }
    std::map<std::string, std::vector<std::uint8_t>> contents() const {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const std::string& name : listing()) files[name] = get(name);
        return files;
    }
    void clear() const {
        for (const std::string& name : listing()) std::filesystem::remove(path(name));
    }
    // Runs `args` one file at a time and with -j4, each time on the files
    // make() has just put here: the same messages, status and files.
    template <class Make>
    void expect_same_with_jobs(std::vector<std::string> args, const Make& make, const char* what) {
        make();
        const auto alone = run(args);
        const auto files_alone = contents();
        clear();
        make();
        args.insert(args.begin(), "-j4");
        const auto parallel = run(args);
        EXPECT_EQ(parallel.out, alone.out) << what;
        EXPECT_EQ(parallel.err, alone.err) << what;
        EXPECT_EQ(parallel.status, alone.status) << what;
        EXPECT_EQ(contents(), files_alone) << what;
        clear();
    }
};

}  // namespace

TEST_F(CliParallel, SameOutputsAndMessagesAtEveryLevel) {
    for (const char* level : {"-v0", "-v1", "-v2", "-vp"}) {
        std::vector<std::string> args = {"-np", "-p", level};
        for (const std::string& name : batch()) args.push_back(name);
        expect_same_with_jobs(
            args, [&] { make_batch(); }, level);
    }
}

TEST_F(CliParallel, LaterFileReadsTheOutputOfAnEarlierOne) {
    make_batch();
    const auto result = run({"-np", "-v0", "-j", "f3.jpg", "f3.tsy", "f3_.jpg"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(get("f3_.jpg"), with_tail(3));
    EXPECT_EQ(get("f3_.tsy"), get("f3.tsy"));
}

// One large file first and many small ones after: the small ones are done
// long before it and wait, and still every message comes in its place.
TEST_F(CliParallel, LargeFileFirstKeepsTheOrder) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ImageMagick's convert";
    const std::string make_large =
        "convert -seed 5 -size 2400x1800 gradient:red-blue -attenuate 0.4 +noise Gaussian "
        "-quality 90 '" +
        path("large.jpg") + "'";
    ASSERT_EQ(std::system(make_large.c_str()), 0);
    const auto large = get("large.jpg");
    std::vector<std::string> names = {"large.jpg"};
    for (int i = 0; i < 40; ++i) names.push_back("s" + std::to_string(i) + ".jpg");
    names.push_back("bad.jpg");
    auto make = [&] {
        put("large.jpg", large);
        for (int i = 0; i < 40; ++i) put("s" + std::to_string(i) + ".jpg", with_tail(i));
        put("bad.jpg", BARE_SOI);
    };
    for (const char* level : {"-v0", "-v2", "-vp"}) {
        std::vector<std::string> args = {"-np", level};
        args.insert(args.end(), names.begin(), names.end());
        expect_same_with_jobs(args, make, level);
    }
}

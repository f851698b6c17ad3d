// --checksum: compression stores the JPEG's length and CRC-32C; every
// decompression, --test and -ver check them; --list tells them.
#include "cli_fixture.h"

namespace {

// The sample is a JPEG of 10208 bytes, the number the listing must show below.
std::vector<std::uint8_t> sample() {
    return test_support::read_file(test_support::fixtures_dir() + "/../../samples/sample_320x240.jpg");
}

}  // namespace

TEST_F(CliTest, ChecksumIsStoredListedAndProved) {
    const auto help = run({"--help"});
    EXPECT_NE(help.out.find(" [--checksum] store the JPEG's length and CRC-32C"), std::string::npos) << help.out;
    EXPECT_EQ(run({}).out.find("--checksum"), std::string::npos) << "the plain usage screen stays as it was";

    // The same photo goes in twice, so the two TSY files can differ in size only through the
    // switch.
    put("a.jpg", sample());
    put("b.jpg", sample());
    ASSERT_EQ(run({"-np", "-v0", "-ver", "--checksum", "a.jpg"}).status, 0);
    ASSERT_EQ(run({"-np", "-v0", "b.jpg"}).status, 0);
    EXPECT_EQ(get("a.tsy")[2], 2) << "the block right after the magic";
    // The 13 bytes are the leading 2 and 12 more for the length and the CRC-32C. They fill
    // positions 2 to 14.
    EXPECT_EQ(get("a.tsy").size(), get("b.tsy").size() + 13);
    const auto list = run({"--list", "a.tsy", "b.tsy"});
    EXPECT_EQ(list.status, 0);
    const std::size_t a_end = list.out.find('\n');
    // Without a line end the position plus one would wrap to 0 and the second part would be the
    // whole output, so the test must stop here.
    ASSERT_NE(a_end, std::string::npos);
    const std::string a_line = list.out.substr(0, a_end), b_line = list.out.substr(a_end + 1);
    EXPECT_NE(a_line.find(", settings automatic, checksum of 10208 JPEG bytes"), std::string::npos) << a_line;
    EXPECT_EQ(b_line.find("checksum"), std::string::npos) << b_line;
    // The number of partitions is listed only for a file that was given one, as c.tsy shows below.
    EXPECT_EQ(b_line.find("partitions"), std::string::npos) << b_line;
    put("c.jpg", sample());
    ASSERT_EQ(run({"-np", "-v0", "--partitions=3", "c.jpg"}).status, 0);
    const auto banded = run({"--list", "c.tsy"});
    EXPECT_NE(banded.out.find(", settings automatic, 3 partitions"), std::string::npos) << banded.out;
    // Both modes must accept the file that carries the block.
    for (const char* mode : {"-ver", "--test"}) {
        const auto checked = run({"-np", "-v0", mode, "a.tsy"});
        EXPECT_EQ(checked.status, 0) << mode << checked.out;
    }
}

TEST_F(CliTest, AChecksumMismatchFailsTheFileAndWritesNothing) {
    put("a.jpg", sample());
    ASSERT_EQ(run({"-np", "-v0", "--checksum", "a.jpg"}).status, 0);
    std::vector<std::uint8_t> tsy = get("a.tsy");
    // The stored length stays right, so only the comparison of the CRC can find the fault.
    tsy[14] ^= 0x01;  // the CRC's last byte
    put("d.tsy", tsy);
    // With the JPEG and the good TSY file gone, any output a run writes shows up in the listing.
    std::filesystem::remove(path("a.jpg"));
    std::filesystem::remove(path("a.tsy"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-np", "-v0", "d.tsy"},
                                                 {"-np", "-v0", "-ver", "d.tsy"},
                                                 {"-np", "-v0", "--test", "d.tsy"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find("\nProcessing file 1 of 1 \"d.tsy\" -> Decompressing -> ERROR\n"
                                  " Merging header & image data -> fatal error:\n"
                                  " checksum mismatch, the restored data is damaged\n"),
                  std::string::npos)
            << result.out;
        // Checked after each run, since a file left by one would also change what the next one
        // meets.
        EXPECT_EQ(listing(), std::vector<std::string>{"d.tsy"});
    }
}

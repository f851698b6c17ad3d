// Damaged TSY files never restore a wrong JPEG when they carry a checksum
// block: every damaged copy either fails or gives back the very JPEG. The
// same damage to files without the block is counted for comparison.
//
//     damage_proof FIXTURES_DIR [--full] [--threads N] [--seed S]
//
// The lean run (the default, in the test suite) makes a few hundred damaged
// copies; --full makes every truncation of every file and thousands of other
// copies, and also runs each through verification (what --test and -ver do).
// Exit status 1 when a file with the block restored a wrong JPEG.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tessary/tessary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sequential, progressive, gray, CMYK, restart intervals, trailing data, the
// extension block, a settings block, -d.
struct Source {
    // File name inside FIXTURES_DIR, also used to name the file in error messages and examples.
    const char* jpeg;
    // Passed on as use_fixed_settings; the values themselves are the same for every source and
    // stand in make_originals.
    bool fixed_settings;
    bool discard_meta;
};
// Every source adds its own full set of copies, so a new row lengthens both the lean and the full
// run.
constexpr Source SOURCES[] = {
    {"baseline_420_q75.jpg", false, false},  {"prog_420_default.jpg", false, false},
    {"gray_q75.jpg", false, false},          {"prog_gray.jpg", true, false},
    {"cmyk_adobe.jpg", false, false},        {"cmyk_progressive.jpg", false, false},
    {"restart_3mcu.jpg", false, false},      {"jt_prog_restart.jpg", false, false},
    {"restart_prog_420.jpg", false, false},  {"trailing_text.jpg", false, false},
    {"trailing_jpeg.jpg", true, false},      {"nodht_420.jpg", false, false},
    {"meta_exif.jpg", false, true},          {"refine_limit_grain_420.jpg", false, false},
    {"large_baseline_q85.jpg", false, false},
};

// The values index KIND_NAMES and the tallies, so the names must keep this order and KIND_COUNT
// must stay last.
enum Kind { truncation, bit_flip, byte_set, splice, tail, header, KIND_COUNT };
constexpr const char* KIND_NAMES[KIND_COUNT] = {"truncations", "bit flips", "byte sets",
                                                "splices",     "tails",     "headers"};

// The jpeg here is what the undamaged tsy restores to, not the bytes of the fixture. Every damaged
// copy is judged against it.
struct Original {
    std::string name;
    Bytes jpeg;
    Bytes tsy;
};

// One damaged copy and the file it was made from.
struct Copy {
    Kind kind;
    // Index into the list of originals, which must therefore keep its order while copies exist.
    std::size_t original;
    Bytes tsy;
};

// The counters are atomic because all threads add to the same tallies. Each copy adds to copies
// and to exactly one of failed, exact and wrong; wrong_verified comes from a separate second
// decompression and can count the same copy again.
struct Tally {
    std::atomic<long> copies{0}, failed{0}, exact{0}, wrong{0}, wrong_verified{0};
};

// A file that cannot be opened gives an empty vector, with no error raised here.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stops at the first source that cannot be compressed or restored without a warning. The list then
// holds only the sources before it, so the caller must not go on with it.
bool make_originals(const std::string& dir, bool checksum, std::vector<Original>& originals) {
    for (const Source& source : SOURCES) {
        Original o;
        o.name = source.jpeg;
        const Bytes input = read_file(dir + "/" + source.jpeg);
        tessary::Options options;
        options.checksum = checksum;
        options.verify = true;
        options.discard_meta = source.discard_meta;
        options.use_fixed_settings = source.fixed_settings;
        options.settings = tessary::Settings{{8, 9, 10, 11}, {5, 5, 4, 4}};
        const tessary::Result r = tessary::compress(input.data(), input.size(), o.tsy, options);
        if (!r.ok()) {
            std::fprintf(stderr, "%s: %s\n", source.jpeg, r.message.c_str());
            return false;
        }
        // The reference is taken by decompressing, because a source with discard_meta need not
        // restore to the fixture's own bytes. Even a warning is refused here, since the reference
        // must come from an undisturbed run.
        if (tessary::decompress(o.tsy.data(), o.tsy.size(), o.jpeg).level != tessary::Level::none) return false;
        originals.push_back(std::move(o));
    }
    return true;
}

// Makes the whole list of damaged copies up front, so the threads later only read it. All random
// choices come from one generator: the same originals, mode and seed give the same copies again
// with the same standard library. Changing a count or the order of the steps changes every random
// copy after it.
class Damager {
public:
    Damager(const std::vector<Original>& originals, bool full, std::uint32_t seed)
        : originals_(originals), full_(full), random_(seed) {}

    std::vector<Copy> make() {
        for (std::size_t i = 0; i < originals_.size(); ++i) {
            const Bytes& tsy = originals_[i].tsy;
            truncations(i, tsy);
            // The lean run makes 6 truncations, 4 bit flips, 4 byte sets, 3 splices and 2 tails,
            // so 19 copies per file before the headers.
            for (int n = 0; n < (full_ ? 700 : 4); ++n) flip_bit(i, tsy);
            for (int n = 0; n < (full_ ? 500 : 4); ++n) set_byte(i, tsy);
            for (int n = 0; n < (full_ ? 300 : 3); ++n) splice_with(i, tsy);
            for (int n = 0; n < (full_ ? 150 : 2); ++n) alter_tail(i, tsy);
            alter_header(i, tsy);
        }
        // A plain return would copy the member, so the list is moved out instead. That leaves the
        // object spent: make is meant to be called once.
        return std::move(copies_);
    }

private:
    // Gives a number from 0 to n - 1. Zero is handled apart because n - 1 would wrap around to the
    // largest size. Callers use the result as an index, so the file must have at least one byte.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    std::uint8_t any_byte() { return static_cast<std::uint8_t>(below(256)); }
    void add(Kind kind, std::size_t i, Bytes tsy) { copies_.push_back({kind, i, std::move(tsy)}); }

    // Every cut from one byte to the whole file (--full), or a few.
    void truncations(std::size_t i, const Bytes& tsy) {
        const std::size_t n = tsy.size();
        if (full_) {
            // The cut counts the bytes taken off the end, so a file of n bytes gives n copies, the
            // last of them empty.
            for (std::size_t cut = 1; cut <= n; ++cut) add(truncation, i, Bytes(tsy.begin(), tsy.end() - static_cast<long>(cut)));
            return;
        }
        // For a file shorter than three bytes n - 3 wraps around to a huge number; the min below
        // brings it back to n, which leaves an empty copy. The last value is a random cut from 1
        // to n.
        for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7}, n / 2, n - 3, below(n) + 1})
            add(truncation, i, Bytes(tsy.begin(), tsy.end() - static_cast<long>(std::min(cut, n))));
    }

    void flip_bit(std::size_t i, Bytes tsy) {
        // The mask has exactly one bit set, for instance 0x08 when 3 is drawn, so the copy always
        // differs from its original.
        tsy[below(tsy.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        add(bit_flip, i, std::move(tsy));
    }

    void set_byte(std::size_t i, Bytes tsy) {
        // The random byte is drawn even when 0x00 or 0xFF is then chosen. The value may equal the
        // byte already there; such a copy is the undamaged file.
        const std::uint8_t values[] = {0x00, 0xFF, any_byte()};
        tsy[below(tsy.size())] = values[below(3)];
        add(byte_set, i, std::move(tsy));
    }

    // A piece of this or another file in place of the rest, a range taken
    // out, or a range repeated.
    void splice_with(std::size_t i, const Bytes& tsy) {
        // The position is below the size, so at least one byte lies at or after it and the range
        // below is never empty.
        const std::size_t at = below(tsy.size());
        const std::size_t choice = below(3);
        Bytes out(tsy.begin(), tsy.begin() + static_cast<long>(at));
        if (choice == 0) {
            // The other file may be this one again, in which case a part of it is repeated or left
            // out.
            const Bytes& other = originals_[below(originals_.size())].tsy;
            const std::size_t from = below(other.size());
            out.insert(out.end(), other.begin() + static_cast<long>(from), other.end());
        } else {
            // The length is 1 to 64 but never runs past the end: at position 90 of 100 bytes it is
            // at most 10.
            const std::size_t length = 1 + below(std::min<std::size_t>(64, tsy.size() - at));
            // With the bytes ABCDE, position 1 and length 2, choice 1 gives ADE and choice 2 gives
            // ABCBCDE: the range is written here once, then again as part of the rest.
            if (choice == 2) out.insert(out.end(), tsy.begin() + static_cast<long>(at), tsy.begin() + static_cast<long>(at + length));
            out.insert(out.end(), tsy.begin() + static_cast<long>(choice == 1 ? at + length : at), tsy.end());
        }
        add(splice, i, std::move(out));
    }

    // The last bytes replaced, bytes appended, or the end cut and replaced.
    void alter_tail(std::size_t i, Bytes tsy) {
        // At most 16, and less than the size for any file of two bytes or more, so some of the
        // file remains when the end is cut.
        const std::size_t k = 1 + below(std::min<std::size_t>(16, tsy.size() - 1));
        switch (below(3)) {
        case 0:
            for (std::size_t j = tsy.size() - k; j < tsy.size(); ++j) tsy[j] = any_byte();
            break;
        case 1:
            // Appends 4 to 64 random bytes and leaves the file itself whole.
            for (std::size_t j = 0; j < 4 * k; ++j) tsy.push_back(any_byte());
            break;
        default:
            // Takes k bytes off and puts 2k on, so the copy ends up k bytes longer. For k = 3 the
            // new end is a random byte and a zero, three times over.
            tsy.resize(tsy.size() - k);
            for (std::size_t j = 0; j < 2 * k; ++j) tsy.push_back(j % 2 ? 0x00 : any_byte());
        }
        add(tail, i, std::move(tsy));
    }

    // The plain leading bytes: every one of the first bytes set to values
    // that mean something there, and blocks added or taken out.
    void alter_header(std::size_t i, const Bytes& tsy) {
        const std::size_t reach = std::min<std::size_t>(tsy.size(), full_ ? 40 : 16);
        const std::uint8_t meaningful[] = {0x00, 0x01, 0x02, 0x03, 0x19, 0x18, 0xFF};
        // The first two bytes stay as they are; the changes begin where the blocks begin.
        for (std::size_t at = 2; at < reach; ++at) {
            // The lean run keeps about one position in four. The full run takes them all and draws
            // no random number here.
            if (!full_ && below(4) != 0) continue;
            for (const std::uint8_t value : meaningful) {
                // A value already there would only repeat the undamaged file.
                if (tsy[at] == value) continue;
                Bytes out = tsy;
                out[at] = value;
                add(header, i, std::move(out));
            }
        }
        // Each block is inserted directly after the two leading bytes, ahead of the blocks the
        // file already has. The last one has the length and the first byte of a checksum block, 13
        // bytes starting with 2.
        const Bytes blocks[] = {{0x00, 6, 6, 6, 6, 10, 10, 10, 10}, {0x01, 0x02}, {0x01, 0x01, 0, 0, 3, 0xA9},
                                {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
        for (const Bytes& block : blocks) {
            Bytes out = tsy;
            out.insert(out.begin() + 2, block.begin(), block.end());
            add(header, i, std::move(out));
        }
        // The 13 is the length of the checksum block, so where that block comes first this cut
        // removes it entirely and nothing else.
        for (std::size_t cut : {std::size_t{1}, std::size_t{9}, std::size_t{13}}) {
            // Something must remain after the cut; this also keeps the erased range inside the
            // file.
            if (tsy.size() <= cut + 2) continue;
            Bytes out = tsy;
            out.erase(out.begin() + 2, out.begin() + 2 + static_cast<long>(cut));
            add(header, i, std::move(out));
        }
    }

    // Held by reference, so the originals must outlive this object.
    const std::vector<Original>& originals_;
    const bool full_;
    std::mt19937 random_;
    std::vector<Copy> copies_;
};

// Decompresses every copy on `threads` threads, each with its own context.
void run_copies(const std::vector<Original>& originals, const std::vector<Copy>& copies, bool verify, int threads,
                Tally (&tallies)[KIND_COUNT], std::vector<std::string>& wrong_examples) {
    // Each increment hands an index to one thread only, so no copy is done twice and a thread that
    // finishes early simply takes the next.
    std::atomic<std::size_t> next{0};
    // One slot per thread, written by that thread alone, so no lock is needed. The size sets the
    // limit of 64 threads that main enforces.
    std::vector<std::string> examples[64];
    auto work = [&](int t) {
        // The context and the output buffer are used again for copy after copy, so anything a
        // failed file left behind could show up as a wrong result in a later one.
        tessary::Context context;
        tessary::Options plain;
        tessary::Options verified;
        verified.verify = true;
        Bytes out;
        // The index is taken before it is tested, so each thread draws one past the end and stops
        // there.
        for (std::size_t k; (k = next++) < copies.size();) {
            const Copy& c = copies[k];
            Tally& tally = tallies[c.kind];
            ++tally.copies;
            const tessary::Result r = context.decompress(c.tsy.data(), c.tsy.size(), out, plain);
            // A failure counts as such whatever was written to out; only a result reported as good
            // is compared.
            if (!r.ok()) {
                ++tally.failed;
            } else if (out == originals[c.original].jpeg) {
                ++tally.exact;
            } else {
                ++tally.wrong;
                if (examples[t].size() < 5)
                    examples[t].push_back(originals[c.original].name + " (" + KIND_NAMES[c.kind] + ", " +
                                          std::to_string(c.tsy.size()) + " bytes)");
            }
            if (verify) {
                // The second pass has its own buffer, and only a wrong JPEG reported as good
                // counts. Copies that fail here are not tallied.
                Bytes checked;
                const tessary::Result v = context.decompress(c.tsy.data(), c.tsy.size(), checked, verified);
                if (v.ok() && checked != originals[c.original].jpeg) ++tally.wrong_verified;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    // The threads use this function's locals by reference, so all must be joined before the
    // examples are read and before it returns.
    for (std::thread& thread : pool) thread.join();
    for (int t = 0; t < threads; ++t) wrong_examples.insert(wrong_examples.end(), examples[t].begin(), examples[t].end());
}

// @return the wrong results of all kinds.
long report(const char* title, const std::vector<Original>& originals, Tally (&tallies)[KIND_COUNT], bool verify) {
    std::printf("%s: %zu files\n", title, originals.size());
    std::printf("  %-12s %8s %8s %8s %8s%s\n", "damage", "copies", "failed", "exact", "wrong", verify ? "  wrong(-ver)" : "");
    long totals[5] = {};
    for (int k = 0; k < KIND_COUNT; ++k) {
        const Tally& t = tallies[k];
        // The order matches the columns of the heading and the indexes into totals below.
        const long values[5] = {t.copies, t.failed, t.exact, t.wrong, t.wrong_verified};
        for (int v = 0; v < 5; ++v) totals[v] += values[v];
        std::printf("  %-12s %8ld %8ld %8ld %8ld", KIND_NAMES[k], values[0], values[1], values[2], values[3]);
        if (verify) std::printf("  %8ld", values[4]);
        std::printf("\n");
    }
    std::printf("  %-12s %8ld %8ld %8ld %8ld", "all", totals[0], totals[1], totals[2], totals[3]);
    if (verify) std::printf("  %8ld", totals[4]);
    std::printf("\n");
    // A copy that came out wrong both without and with verification counts twice, so this is a
    // number of results, not of files.
    return totals[3] + totals[4];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: damage_proof FIXTURES_DIR [--full] [--threads N] [--seed S]\n");
        // Status 2 means the proof did not run, here or when the originals cannot be made; 1 is
        // kept for a wrong JPEG.
        return 2;
    }
    const std::string dir = argv[1];
    bool full = false;
    int threads = 2;
    std::uint32_t seed = 23;
    for (int i = 2; i < argc; ++i) {
        // An unknown argument, or a switch whose number is missing at the end, is passed over
        // without a message.
        if (std::strcmp(argv[i], "--full") == 0) full = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) seed = static_cast<std::uint32_t>(std::atol(argv[++i]));
    }
    // At least one thread is needed or no copy would be tried; a word that is no number reads as 0
    // and so becomes 1. The upper limit is the number of example slots in run_copies.
    threads = std::max(1, std::min(threads, 64));
    long wrong_with_block = 0;
    for (const bool checksum : {true, false}) {
        // The lean run only proves the block.
        if (!full && !checksum) break;
        std::vector<Original> originals;
        if (!make_originals(dir, checksum, originals)) return 2;
        // Both rounds start from the same seed, but the positions depend on the file sizes, so the
        // damage is of the same kinds rather than byte for byte the same.
        const std::vector<Copy> copies = Damager(originals, full, seed).make();
        Tally tallies[KIND_COUNT];
        std::vector<std::string> examples;
        run_copies(originals, copies, full, threads, tallies, examples);
        const long wrong = report(checksum ? "with the checksum block" : "without the block", originals, tallies, full);
        for (std::size_t e = 0; e < examples.size() && e < 5; ++e) std::printf("  wrong, e.g.: %s\n", examples[e].c_str());
        // Only the round with the block decides the exit status; wrong results without it are
        // printed and nothing more.
        if (checksum) wrong_with_block = wrong;
    }
    if (wrong_with_block > 0) {
        std::printf("FAILED: %ld damaged files with the block restored a wrong JPEG\n", wrong_with_block);
        return 1;
    }
    return 0;
}

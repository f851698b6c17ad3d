// Streams that end before their code does must be told from streams the
// encoder wrote: the decoder knows what the encoder's termination writes for
// the interval it ends in. Only a cut that leaves exactly what the encoder
// writes for other decisions (and bytes after it, which are ignored) cannot
// be told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "coder/arithmetic_coder.h"
#include "coder_test_util.h"
#include "coding_script.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace {

using coder_test::Bytes;
using tessary::ArithmeticDecoder;
using tessary::ArithmeticEncoder;
using tessary::SymbolRange;

// One decision among the intervals [0, bounds[0]), [bounds[0], bounds[1]),
// ... of a total bounds.back().
struct Step {
    std::vector<std::uint32_t> bounds;
    int choice;
};

SymbolRange range_of(const Step& step, int choice) {
    const std::uint32_t low = choice == 0 ? 0 : step.bounds[choice - 1];
    return {low, step.bounds[choice], step.bounds.back()};
}

Bytes encode_steps(const std::vector<Step>& steps) {
    return coder_test::encode_with([&](ArithmeticEncoder& coder) {
        for (const Step& step : steps) coder.encode_range(range_of(step, step.choice));
    });
}

struct DecodedSteps {
    std::vector<Step> steps;  // with the decoded choices
    bool corrupt_on_the_way = false;
    bool clean_end = false;
};

DecodedSteps decode_steps(const Bytes& bytes, const std::vector<Step>& steps, bool from_reader) {
    tessary::Reader in(bytes);
    ArithmeticDecoder from_span(bytes.data(), bytes.size());
    ArithmeticDecoder from_stream(in);
    ArithmeticDecoder& coder = from_reader ? from_stream : from_span;
    DecodedSteps out;
    for (const Step& step : steps) {
        const std::uint32_t count = coder.decode_count(step.bounds.back());
        int choice = 0;
        while (choice + 1 < static_cast<int>(step.bounds.size()) && count >= step.bounds[choice]) ++choice;
        coder.decode_range(range_of(step, choice));
        out.steps.push_back({step.bounds, choice});
        out.corrupt_on_the_way = out.corrupt_on_the_way || coder.corrupt();
    }
    out.clean_end = coder.finish();
    return out;
}

std::vector<int> choices(const std::vector<Step>& steps) {
    std::vector<int> c;
    for (const Step& step : steps) c.push_back(step.choice);
    return c;
}

// Whether `bytes`, read with the zeros the decoder implies past their end,
// begin with `prefix`.
bool starts_with(const Bytes& bytes, const Bytes& prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (prefix[i] != (i < bytes.size() ? bytes[i] : 0)) return false;
    return true;
}

// Decisions steered into the end states the termination distinguishes:
// deferred bits left open (the middle of four), the low end in the lowest
// quarter or above it, long settled runs, and random decisions before them.
std::vector<std::vector<Step>> end_states() {
    const Step middle{{1, 3, 4}, 1};  // [1, 3) of 4: one deferred bit
    const Step fair0{{1, 2}, 0}, fair1{{1, 2}, 1};
    std::vector<std::vector<Step>> all = {{}, {fair0}, {fair1}};
    std::mt19937 rng(17);
    for (int deferred : {1, 2, 7, 8, 9, 31, 32, 33, 34, 40}) {
        for (const Step& last : {Step{{3, 8, 10}, 1}, Step{{1, 9, 10}, 0}, Step{{1, 9, 10}, 2}, fair0, fair1}) {
            std::vector<Step> steps;
            for (int i = 0; i < 5; ++i) steps.push_back(rng() % 2 ? fair1 : fair0);
            steps.insert(steps.end(), deferred, middle);
            steps.push_back(last);
            all.push_back(steps);
            all.push_back(std::vector<Step>(steps.begin(), steps.end() - 1));
        }
    }
    for (int round = 0; round < 40; ++round) {
        std::vector<Step> steps;
        const int length = 1 + static_cast<int>(rng() % 300);
        for (int i = 0; i < length; ++i) {
            Step step;
            std::uint32_t bound = 0;
            const int parts = 2 + static_cast<int>(rng() % 4);
            for (int p = 0; p < parts; ++p) step.bounds.push_back(bound += 1 + rng() % (rng() % 8 == 0 ? 5000 : 6));
            step.choice = static_cast<int>(rng() % parts);
            steps.push_back(step);
        }
        if (round % 3 == 0) steps.insert(steps.end(), rng() % 40, middle);
        all.push_back(steps);
    }
    return all;
}

TEST(Truncation, EveryStreamFromTheEncoderEndsCleanly) {
    for (const std::vector<Step>& steps : end_states()) {
        const Bytes bytes = encode_steps(steps);
        // Zeros after the end are what the decoder reads there anyway.
        Bytes longer = bytes;
        longer.resize(bytes.size() + 9, 0);
        for (const Bytes& input : {bytes, longer}) {
            for (bool from_reader : {false, true}) {
                const DecodedSteps decoded = decode_steps(input, steps, from_reader);
                ASSERT_EQ(choices(decoded.steps), choices(steps)) << steps.size();
                EXPECT_FALSE(decoded.corrupt_on_the_way) << steps.size() << " steps, " << input.size() << " bytes";
                EXPECT_TRUE(decoded.clean_end) << steps.size() << " steps, " << input.size() << " bytes";
            }
        }
    }
}

TEST(Truncation, EveryCutIsCaughtUnlessItIsAnotherStreamOfTheEncoder) {
    int cuts = 0, undetectable = 0;
    for (const std::vector<Step>& steps : end_states()) {
        const Bytes bytes = encode_steps(steps);
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
            const DecodedSteps decoded = decode_steps(cut, steps, n % 2 == 0);
            ++cuts;
            if (!decoded.clean_end) continue;
            // Harmless when the cut left only zeros out, as after a long
            // run of deferred zeros; otherwise what is left must be what the
            // encoder writes for the decisions it decodes to.
            if (choices(decoded.steps) == choices(steps)) continue;
            ++undetectable;
            EXPECT_TRUE(starts_with(cut, encode_steps(decoded.steps))) << steps.size() << " cut at " << n;
        }
    }
    // These decisions are often near certain, so a cut can leave many of
    // them for the bytes the decoder implies; the format's models cut far less.
    EXPECT_LT(undetectable * 10, cuts) << undetectable << " of " << cuts;
}

TEST(Truncation, CutsOfModelScriptsAreCaught) {
    using namespace coding_script;
    int cuts = 0, undetectable = 0;
    for (std::uint32_t seed = 400; seed < 406; ++seed) {
        const std::vector<Op> script = make_script(seed, 1500 + 500 * (seed % 3));
        const Bytes bytes = encode_fast(script);
        const Decoded whole = decode_fast(bytes, script);
        ASSERT_EQ(whole.values, coded_values(script));
        EXPECT_TRUE(whole.clean_end && !whole.corrupt_on_the_way) << seed;
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
            const Decoded decoded = decode_fast(cut, script);
            ++cuts;
            ASSERT_TRUE(decoded.in_range) << seed << " cut at " << n;
            if (!decoded.clean_end) continue;
            ++undetectable;
            EXPECT_NE(decoded.values, whole.values) << seed << " cut at " << n;
            EXPECT_TRUE(starts_with(cut, encode_fast(with_values(script, decoded.values)))) << seed << " cut at " << n;
        }
    }
    EXPECT_LT(undetectable * 50, cuts) << undetectable << " of " << cuts;
}

TEST(Truncation, ACutFarFromTheEndIsCaughtBeforeTheLastDecision) {
    using namespace coding_script;
    for (std::uint32_t seed = 500; seed < 504; ++seed) {
        const std::vector<Op> script = make_script(seed, 20000);
        const Bytes bytes = encode_fast(script);
        for (std::size_t n : {bytes.size() / 2, bytes.size() - 40}) {
            const Decoded decoded = decode_fast(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)), script);
            EXPECT_TRUE(decoded.corrupt) << seed << " cut at " << n;  // without finish()
        }
    }
}

TEST(Truncation, DecodingPastTheCodedDecisionsTurnsCorrupt) {
    // Sixteen even flags settle a bit each and close with 0 1: three bytes.
    const std::vector<Step> flags(16, Step{{1, 2}, 0});
    const Bytes bytes = encode_steps(flags);
    ASSERT_EQ(bytes.size(), 3u);
    ArithmeticDecoder coder(bytes.data(), bytes.size());
    const auto flag = [&] {
        const std::uint32_t bit = coder.decode_count(2);
        coder.decode_range({bit, bit + 1, 2});
    };
    for (int i = 0; i < 16; ++i) flag();
    EXPECT_FALSE(coder.corrupt());
    // Each flag more settles one more bit; the 24th leaves no room for the
    // closing 1 in three bytes.
    int more = 0;
    while (!coder.corrupt() && more < 100) {
        flag();
        ++more;
    }
    EXPECT_EQ(more, 8);
}

TEST(Truncation, EmptyInputIsCorrupt) {
    // The encoder writes at least one byte, even for no decisions.
    ArithmeticDecoder coder(nullptr, 0);
    EXPECT_TRUE(coder.corrupt());
}

}  // namespace

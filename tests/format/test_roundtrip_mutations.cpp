// Random small damage to real JPEGs (a flipped bit, a replaced, dropped or
// inserted byte). A damaged JPEG may be refused or warned about; if it is
// compressed without a warning it must come back byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "container.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::run_codec;

// The JPEG is taken by value, so the source stays whole for later rounds. The generator is taken
// by reference, so its sequence runs on from round to round.
Bytes mutate(Bytes jpeg, std::mt19937& random) {
    const int count = 1 + static_cast<int>(random() % 3);
    for (int m = 0; m < count; ++m) {
        // Positions run from 2 to the last byte, which leaves the two SOI bytes alone. The size is
        // read again for each change because a drop or an insertion moves it; it must stay above
        // 2, or the modulo would divide by zero.
        const std::size_t p = 2 + random() % (jpeg.size() - 2);
        switch (random() % 4) {
            case 0: jpeg[p] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 1: jpeg[p] = static_cast<std::uint8_t>(random()); break;
            case 2: jpeg.erase(jpeg.begin() + static_cast<long>(p)); break;
            default: jpeg.insert(jpeg.begin() + static_cast<long>(p), static_cast<std::uint8_t>(random())); break;
        }
    }
    return jpeg;
}

TEST(RoundTripMutations, WhatCompressesWithoutWarningComesBackExactly) {
    std::vector<Bytes> sources;
    std::vector<std::string> names;
    for (const std::string& path : test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg")) {
        if (path.find("warn_") != std::string::npos) continue;
        Bytes jpeg = test_support::read_file(path);
        if (jpeg.size() > 20000) continue;
        sources.push_back(std::move(jpeg));
        names.push_back(path.substr(path.find_last_of('/') + 1));
    }
    ASSERT_FALSE(sources.empty());
    // The fixed seed makes a reported round repeatable, as long as the list of sources and its
    // order stay the same.
    std::mt19937 random(2024);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t source = random() % sources.size();
        const Bytes jpeg = mutate(sources[source], random);
        const auto coded = run_codec(jpeg);
        if (!coded.ok) continue;
        ++accepted;
        const std::string what = "round " + std::to_string(round) + ", damaged " + names[source];
        // The result is compared with the damaged JPEG, not with the source it came from.
        const auto back = run_codec(coded.output);
        EXPECT_TRUE(back.ok) << what << ": compressed without a warning, but decompression fails: " << back.message;
        if (back.ok) {
            EXPECT_EQ(test_support::first_difference(back.output, jpeg), -1)
                << what << ": compressed without a warning, restored differently from this offset on";
        }
    }
    // Refusals are skipped above, so a codec that refused everything would otherwise pass.
    EXPECT_GT(accepted, 100) << "the damage should often be harmless";
}

}  // namespace

// A scratch directory per test and the program run inside it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver.h"
#include "test_support.h"

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::make_temp_dir("cli"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test_support::write_file(path(name), bytes);
    }
    void put_text(const std::string& name, const std::string& text) const {
        put(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::vector<std::uint8_t> get(const std::string& name) const { return test_support::read_file(path(name)); }

    // Runs the program in the scratch directory with timings masked.
    test_support::RunResult run(const std::vector<std::string>& args, const std::string& stdin_path = "") const {
        test_support::RunResult result = test_support::run_tessary(args, dir_, stdin_path);
        result.out = test_support::mask_varying(result.out);
        result.err = test_support::mask_varying(result.err);
        return result;
    }

    // Names of the files in the scratch directory, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

// Bytes that start like a JPEG or a TSY file but can never be decoded.
inline const std::vector<std::uint8_t> BARE_SOI = {0xFF, 0xD8};
inline const std::vector<std::uint8_t> BARE_TY = {'T', 'Y'};

inline const std::string COUNT_LINE_PREFIX = "\n\n-> ";

/*
 * Performs the type step: it opens the input, compares its first two bytes with TYPE_RULES and
 * opens an output for the matching rule. determine_file_type drives this and stops at the first
 * failure. Reader, writer, type and names are left in globals for the steps that follow. Output
 * names come from replacing the extension; unless overwriting is allowed, underscores are added
 * until the name is free.
 */
#include "driver/file_type.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>

#include "driver/driver_state.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"
#include "streams/file_streams.h"
#include "streams/stream_slots.h"

namespace tessary {

namespace {

struct TypeRule {
    std::uint8_t first;
    std::uint8_t second;
    int file_type;
    const char* output_extension;
};

constexpr TypeRule TYPE_RULES[] = {
    {0xFF, 0xD8, FILE_TYPE_JPEG, "tsy"},  // start-of-image marker
    {0x54, 0x59, FILE_TYPE_TSY, "jpg"},   // "TY"
};

// A name is taken when it can be opened for reading or exists in any other
// way (an unreadable file or a dangling link must not be overwritten).
bool name_taken(const std::string& name) {
    if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
        std::fclose(file);
        return true;
    }
    std::error_code ignored;
    return std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found &&
           !ignored;
}

bool same_file(const std::string& a, const std::string& b) {
    // Equal strings settle it without touching the disk. Otherwise equivalent() also sees through
    // links, and gives false when the output doesn't exist yet.
    if (a == b) return true;
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

bool open_input() {
    // Failure to open arrives as an exception. bad_alloc is caught first because the handler for
    // std::exception would take it too.
    try {
        if (stdin_mode)
            input_reader = std::make_unique<StreamReader>();
        else
            input_reader = std::make_unique<FileReader>(file_names[current_file]);
        return true;
    } catch (const std::bad_alloc&) {
        return fail_with_text(OUT_OF_MEMORY);
    } catch (const std::exception& e) {
        return fail_with_text(e.what());
    }
}

// Opens the output for `rule` and records the names of both sides.
bool open_output(const TypeRule& rule) {
    const std::string& input = file_names[current_file];
    // The rule decides which name is the input's: a JPEG is recorded in jpeg_file_name and its
    // output in tsy_file_name, a TSY the other way round.
    std::string& input_side = rule.file_type == FILE_TYPE_JPEG ? jpeg_file_name : tsy_file_name;
    std::string& output_side = rule.file_type == FILE_TYPE_JPEG ? tsy_file_name : jpeg_file_name;
    input_side = stdin_mode ? "STDIN" : input;
    const std::string output = stdin_mode ? "STDOUT" : choose_output_name(input, rule.output_extension);
    try {
        set_output_writer(stdin_mode ? make_stream_writer() : make_file_writer(output));
    } catch (const std::bad_alloc&) {
        return fail_with_text(OUT_OF_MEMORY);
    } catch (const std::exception& e) {
        return fail_with_text(e.what());
    }
    output_side = output;
    return true;
}

}  // namespace

std::string replace_extension(const std::string& name, const std::string& ext) {
    // With ext "tsy", both photo.jpg and a bare photo become photo.tsy.
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + ext;
}

std::string make_unique_name(const std::string& name, const std::string& ext) {
    std::string candidate = replace_extension(name, ext);
    // Underscores pile up before the last dot, so the extension stays intact: if photo.tsy is
    // taken, photo_.tsy is tried, then photo__.tsy.
    while (name_taken(candidate)) {
        const std::size_t dot = candidate.rfind('.');
        if (dot == std::string::npos)
            candidate += '_';
        else
            candidate.insert(dot, "_");
    }
    return candidate;
}

std::string choose_output_name(const std::string& input, const std::string& ext) {
    if (!overwrite_existing) return make_unique_name(input, ext);
    const std::string replaced = replace_extension(input, ext);
    // Opening the output truncates it, and a failed file removes it: it must
    // never be the input.
    if (same_file(input, replaced)) return make_unique_name(input, ext);
    return replaced;
}

bool determine_file_type() {
    // Cleared first, so that a failure below can't leave the previous file's names or type in
    // place.
    jpeg_file_name.clear();
    tsy_file_name.clear();
    file_type = FILE_TYPE_UNKNOWN;
    if (!open_input()) return false;
    std::uint8_t magic[2] = {0, 0};
    if (input_reader->read_bytes(magic, 2) < 2) return fail("file doesn't contain enough data");
    for (const TypeRule& rule : TYPE_RULES) {
        if (magic[0] != rule.first || magic[1] != rule.second) continue;
        // Set before the output is opened, so action_text names the right action even when that
        // fails.
        file_type = rule.file_type;
        if (!open_output(rule)) return false;
        auto_settings_flag = true;
        return true;
    }
    return fail("filetype of file \"%s\" is unknown", file_names[current_file].c_str());
}

}  // namespace tessary

// The messages of the command line's own failures (reading the input,
// writing the output), as data in the shape of the library's table: one row
// per message with its id, code, level and text. A "%s" takes the next text
// given; numbers are given as texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "tessary/tessary.h"

namespace tessary::cli {

// The name standard input and output are shown by.
constexpr const char* STDIN_NAME = "STDIN";
constexpr const char* STDOUT_NAME = "STDOUT";

enum class DriverMessage : std::uint8_t {
    out_of_memory,
    no_step,
    cannot_open_output,
    cannot_write_output,
    not_enough_data,
    unknown_file_type,
    cannot_open_input,
    cannot_read_input,
    input_too_large,
    standard_input_too_large,
    bad_partition_count,
    count  // not a message: the number of rows
};

struct DriverMessageRow {
    DriverMessage id;
    ErrorCode code;
    Level level;
    const char* text;
};

// In the order of DriverMessage; a unit test holds them to it.
inline constexpr DriverMessageRow DRIVER_MESSAGES[] = {
    {DriverMessage::out_of_memory, ErrorCode::out_of_memory, Level::fatal, "out of memory error"},
    {DriverMessage::no_step, ErrorCode::internal_error, Level::fatal, "unknown action"},
    {DriverMessage::cannot_open_output, ErrorCode::write_failed, Level::fatal,
     "Unable to open %s for writing."},
    {DriverMessage::cannot_write_output, ErrorCode::write_failed, Level::fatal,
     "FileWriter: unable to write bytes to %s (%s)"},
    {DriverMessage::not_enough_data, ErrorCode::truncated, Level::fatal, "file doesn't contain enough data"},
    {DriverMessage::unknown_file_type, ErrorCode::unknown_file_type, Level::fatal,
     "filetype of file \"%s\" is unknown"},
    {DriverMessage::cannot_open_input, ErrorCode::invalid_argument, Level::fatal,
     "FileReader: unable to open read stream for %s"},
    {DriverMessage::cannot_read_input, ErrorCode::invalid_argument, Level::fatal,
     "FileReader: unable to read bytes from %s"},
    {DriverMessage::input_too_large, ErrorCode::limit_exceeded, Level::fatal,
     "input of %s bytes exceeds the limit of %s bytes"},
    {DriverMessage::standard_input_too_large, ErrorCode::limit_exceeded, Level::fatal,
     "input exceeds the limit of %s bytes"},
    {DriverMessage::bad_partition_count, ErrorCode::invalid_argument, Level::fatal,
     "switch \"%s\" needs a partition count from 1 to %s"},
};
static_assert(sizeof(DRIVER_MESSAGES) / sizeof(DRIVER_MESSAGES[0]) ==
                  static_cast<std::size_t>(DriverMessage::count),
              "one row per message");

constexpr const DriverMessageRow& driver_row(DriverMessage id) {
    return DRIVER_MESSAGES[static_cast<std::size_t>(id)];
}

// @return how many "%s" `text` holds.
constexpr std::size_t text_slots(const char* text) {
    std::size_t slots = 0;
    for (const char* p = text; p[0] != '\0'; ++p)
        if (p[0] == '%' && p[1] == 's') ++slots;
    return slots;
}

// @return `text` with each "%s" replaced by the next of `texts`.
std::string fill_slots(const char* text, std::initializer_list<std::string> texts);

// @return the text of message `id`, one text given for each of its "%s".
template <DriverMessage id, typename... Texts>
std::string driver_message(const Texts&... texts) {
    static_assert(text_slots(driver_row(id).text) == sizeof...(Texts), "one text for each %s of the message");
    static_assert((std::is_convertible_v<const Texts&, std::string> && ...), "messages take texts");
    return fill_slots(driver_row(id).text, {std::string(texts)...});
}

}  // namespace tessary::cli

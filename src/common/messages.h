// Every message the library can leave in a report, as data: one row per
// message, its id, the public code it carries, its level and its printf text.
// A step names a message by id (fail<Message::...>), so each text is written
// here and nowhere else, and a report tells its messages apart by id.
//
// A row of level warning may also end a file: the step that finds the same
// problem where it cannot go on raises it with fail(). A row of level fatal
// is never a warning.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tessary/tessary.h"

namespace tessary {

// The value of an id is its index in MESSAGES, so an enumerator and its row must be added, moved
// or removed at the same position in both lists: none is 0 and picks MESSAGES[0], out_of_memory is
// 1 and picks MESSAGES[1]. The groups below only help reading; level and code come from the row.
enum class Message : std::uint8_t {
    // The id of a report without a message. clear() copies this row's text, so the message buffer
    // holds a terminated string from construction on.
    none,
    out_of_memory,
    // The whole message is the argument, as the text is a lone "%s". fail_like() formats with this
    // id and then puts the id of the cause in its place, so the report does not keep this one.
    exception_text,
    step_failed,
    unknown_step,
    settings_out_of_range,
    segment_count_out_of_range,
    noise_threshold_out_of_range,
    partitions_out_of_range,
    no_input_data,
    not_enough_data,
    unknown_file_type,
    not_a_jpeg,
    not_a_tsy,
    input_too_large,
    no_output_buffer,
    output_too_large,
    internal_error,
    // verification
    file_sizes_differ,
    difference_found,
    no_streams_to_compare,
    comparison_stream_error,
    output_stream_error,
    input_stream_error,
    no_streams_to_swap,
    // streams and the container
    unexpected_end_of_data,
    no_input_stream,
    no_output_stream,
    write_error,
    corrupt_tsy_data,
    unknown_header_code,
    incompatible_file,
    // The restored length comes first and the expected one second. Both are %llu, so the check at
    // compile time cannot notice them swapped.
    checksum_length_mismatch,
    checksum_mismatch,
    // the JPEG header
    header_incomplete,
    header_information_incomplete,
    sof_size_mismatch,
    precision_unsupported,
    bad_resolution,
    too_many_components,
    quant_table_number_mismatch,
    dht_size_mismatch,
    invalid_huffman_table,
    dqt_size_mismatch,
    dac_size_mismatch,
    dac_table_number_mismatch,
    conditioning_out_of_range,
    dri_size_mismatch,
    sos_size_mismatch,
    too_many_scan_components,
    scan_without_components,
    scan_component_mismatch,
    huffman_table_number_mismatch,
    spectral_selection_out_of_range,
    successive_approximation_out_of_range,
    sof3_found,
    sof5_found,
    sof6_found,
    sof7_found,
    sof11_found,
    sof13_found,
    sof14_found,
    sof15_found,
    soi_out_of_place,
    eoi_out_of_place,
    rst_out_of_place,
    unknown_marker,
    incomplete_header_segment,
    segment_size_mismatch,
    // limits
    pixels_over_limit,
    scans_over_limit,
    coefficients_over_limit,
    scan_data_too_short,
    too_many_block_visits,
    tsy_too_small,
    too_many_decisions,
    // the scans
    decode_error,
    encode_error,
    huffman_table_missing,
    scan_position_missing,
    scan_position_out_of_range,
    restart_position_missing,
    restart_position_out_of_range,
    // From here to scan_data_truncated the rows have level warning, as do unknown_marker and
    // segment_size_mismatch. warn() compiles for these ids alone; fail() takes them too and then
    // makes the report fatal.
    surplus_data,
    severe_false_rst,
    false_rst,
    inefficient_coding,
    inconsistent_padding,
    restarts_misfit,
    scan_data_truncated,
    arithmetic_not_reproducible,
    value_out_of_range,
    // Has to stay last: its value is the number of enumerators before it, which the static_assert
    // below compares with the table. It has no row, so message_row(Message::count) would index one
    // past the end.
    count  // not a message: the number of rows
};

struct MessageRow {
    // message_row() finds a row by position and does not read this field; it lets the order of the
    // table be compared with the enum.
    Message id;
    ErrorCode code;
    // warn() demands warning here, which refuses the row of none as well as the fatal ones. fail()
    // does not look at it: surplus_data is a warning row, yet fail<Message::surplus_data> raises
    // the report to fatal.
    Level level;
    // A printf format, not a finished text: raise_message() hands it to vsnprintf with the
    // caller's arguments. It points to a string literal, so nothing has to free it.
    const char* text;
};

// In the order of Message; a unit test holds them to it.
inline constexpr MessageRow MESSAGES[] = {
    {Message::none, ErrorCode::ok, Level::none, "no errormessage specified"},
    {Message::out_of_memory, ErrorCode::out_of_memory, Level::fatal, "out of memory error"},
    {Message::exception_text, ErrorCode::internal_error, Level::fatal, "%s"},
    {Message::step_failed, ErrorCode::internal_error, Level::fatal, "step \"%s\" failed"},
    {Message::unknown_step, ErrorCode::internal_error, Level::fatal, "unknown action"},
    {Message::settings_out_of_range, ErrorCode::invalid_argument, Level::fatal,
     "compression settings out of range (segment count %i, noise threshold %i)"},
    {Message::segment_count_out_of_range, ErrorCode::invalid_argument, Level::fatal,
     "segment count %i out of range"},
    {Message::noise_threshold_out_of_range, ErrorCode::invalid_argument, Level::fatal,
     "noise threshold %i out of range"},
    {Message::partitions_out_of_range, ErrorCode::invalid_argument, Level::fatal,
     "partition count %i out of range (-1 to %i)"},
    {Message::no_input_data, ErrorCode::invalid_argument, Level::fatal, "no input data"},
    {Message::not_enough_data, ErrorCode::truncated, Level::fatal, "file doesn't contain enough data"},
    {Message::unknown_file_type, ErrorCode::unknown_file_type, Level::fatal, "filetype is unknown"},
    {Message::not_a_jpeg, ErrorCode::unknown_file_type, Level::fatal, "not a jpeg file"},
    {Message::not_a_tsy, ErrorCode::unknown_file_type, Level::fatal, "not a tsy file"},
    {Message::input_too_large, ErrorCode::limit_exceeded, Level::fatal,
     "input of %zu bytes exceeds the limit of %llu bytes"},
    {Message::no_output_buffer, ErrorCode::invalid_argument, Level::fatal, "no output buffer"},
    {Message::output_too_large, ErrorCode::invalid_argument, Level::fatal,
     "output of %zu bytes does not fit in a buffer of %zu bytes"},
    {Message::internal_error, ErrorCode::internal_error, Level::fatal, "internal error"},
    {Message::file_sizes_differ, ErrorCode::verification_failed, Level::fatal, "file sizes do not match"},
    {Message::difference_found, ErrorCode::verification_failed, Level::fatal, "difference found at 0x%zx"},
    {Message::no_streams_to_compare, ErrorCode::invalid_argument, Level::fatal, "no streams to compare"},
    {Message::comparison_stream_error, ErrorCode::verification_failed, Level::fatal,
     "error in comparison stream"},
    {Message::output_stream_error, ErrorCode::verification_failed, Level::fatal, "error in output stream"},
    {Message::input_stream_error, ErrorCode::verification_failed, Level::fatal, "error in input stream"},
    {Message::no_streams_to_swap, ErrorCode::invalid_argument, Level::fatal, "no streams to swap"},
    {Message::unexpected_end_of_data, ErrorCode::truncated, Level::fatal,
     "unexpected end of data encountered"},
    {Message::no_input_stream, ErrorCode::invalid_argument, Level::fatal, "no input stream"},
    {Message::no_output_stream, ErrorCode::invalid_argument, Level::fatal, "no output stream"},
    {Message::write_error, ErrorCode::write_failed, Level::fatal, "write error, possibly drive is full"},
    {Message::corrupt_tsy_data, ErrorCode::corrupt_tsy, Level::fatal,
     "compressed data is corrupt or truncated"},
    {Message::unknown_header_code, ErrorCode::incompatible_version, Level::fatal,
     "unknown header code, use newer version of %s"},
    {Message::incompatible_file, ErrorCode::incompatible_version, Level::fatal,
     "incompatible file, use %s v%i.%i"},
    {Message::checksum_length_mismatch, ErrorCode::corrupt_tsy, Level::fatal,
     "checksum mismatch, restored %llu bytes instead of %llu"},
    {Message::checksum_mismatch, ErrorCode::corrupt_tsy, Level::fatal,
     "checksum mismatch, the restored data is damaged"},
    {Message::header_incomplete, ErrorCode::damaged_jpeg, Level::fatal,
     "header contains incomplete information"},
    {Message::header_information_incomplete, ErrorCode::damaged_jpeg, Level::fatal,
     "header information is incomplete"},
    {Message::sof_size_mismatch, ErrorCode::damaged_jpeg, Level::fatal, "size mismatch in sof marker"},
    {Message::precision_unsupported, ErrorCode::unsupported_jpeg, Level::fatal,
     "%i bit data precision is not supported"},
    {Message::bad_resolution, ErrorCode::damaged_jpeg, Level::fatal,
     "resolution is %ix%i, possible malformed JPEG"},
    {Message::too_many_components, ErrorCode::unsupported_jpeg, Level::fatal,
     "image has %i components, max 4 are supported"},
    {Message::quant_table_number_mismatch, ErrorCode::damaged_jpeg, Level::fatal,
     "quantization table number mismatch"},
    {Message::dht_size_mismatch, ErrorCode::damaged_jpeg, Level::fatal, "size mismatch in dht marker"},
    {Message::invalid_huffman_table, ErrorCode::damaged_jpeg, Level::fatal,
     "invalid huffman table in dht marker"},
    {Message::dqt_size_mismatch, ErrorCode::damaged_jpeg, Level::fatal, "size mismatch in dqt marker"},
    {Message::dac_size_mismatch, ErrorCode::damaged_jpeg, Level::fatal, "size mismatch in dac marker"},
    {Message::dac_table_number_mismatch, ErrorCode::damaged_jpeg, Level::fatal,
     "table number mismatch in dac marker"},
    {Message::conditioning_out_of_range, ErrorCode::damaged_jpeg, Level::fatal,
     "conditioning value out of range in dac marker"},
    {Message::dri_size_mismatch, ErrorCode::damaged_jpeg, Level::fatal, "size mismatch in dri marker"},
    {Message::sos_size_mismatch, ErrorCode::damaged_jpeg, Level::fatal, "size mismatch in sos marker"},
    {Message::too_many_scan_components, ErrorCode::damaged_jpeg, Level::fatal,
     "%i components in scan, only %i are allowed"},
    {Message::scan_without_components, ErrorCode::damaged_jpeg, Level::fatal,
     "start-of-scan names no components"},
    {Message::scan_component_mismatch, ErrorCode::damaged_jpeg, Level::fatal,
     "component id mismatch in start-of-scan"},
    {Message::huffman_table_number_mismatch, ErrorCode::damaged_jpeg, Level::fatal,
     "huffman table number mismatch"},
    {Message::spectral_selection_out_of_range, ErrorCode::damaged_jpeg, Level::fatal,
     "spectral selection parameter out of range"},
    {Message::successive_approximation_out_of_range, ErrorCode::damaged_jpeg, Level::fatal,
     "successive approximation parameter out of range"},
    {Message::sof3_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof3 marker found, image is coded lossless"},
    {Message::sof5_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof5 marker found, image is coded diff. sequential"},
    {Message::sof6_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof6 marker found, image is coded diff. progressive"},
    {Message::sof7_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof7 marker found, image is coded diff. lossless"},
    {Message::sof11_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof11 marker found, image is coded arithm. lossless"},
    {Message::sof13_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof13 marker found, image is coded arithm. diff. sequential"},
    {Message::sof14_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof14 marker found, image is coded arithm. diff. progressive"},
    {Message::sof15_found, ErrorCode::unsupported_jpeg, Level::fatal,
     "sof15 marker found, image is coded arithm. diff. lossless"},
    {Message::soi_out_of_place, ErrorCode::damaged_jpeg, Level::fatal, "soi marker found out of place"},
    {Message::eoi_out_of_place, ErrorCode::damaged_jpeg, Level::fatal, "eoi marker found out of place"},
    {Message::rst_out_of_place, ErrorCode::damaged_jpeg, Level::fatal, "rst marker found out of place"},
    {Message::unknown_marker, ErrorCode::damaged_jpeg, Level::warning, "unknown marker found: FF %2X"},
    {Message::incomplete_header_segment, ErrorCode::damaged_jpeg, Level::fatal,
     "incomplete marker segment at the end of the header"},
    {Message::segment_size_mismatch, ErrorCode::damaged_jpeg, Level::warning,
     "size mismatch in marker segment FF %2X"},
    {Message::pixels_over_limit, ErrorCode::limit_exceeded, Level::fatal,
     "image of %ix%i exceeds the limit of %llu pixels"},
    {Message::scans_over_limit, ErrorCode::limit_exceeded, Level::fatal,
     "%llu scans exceed the limit of %u scans"},
    {Message::coefficients_over_limit, ErrorCode::limit_exceeded, Level::fatal,
     "coefficients of %llu bytes exceed the limit of %llu bytes"},
    {Message::scan_data_too_short, ErrorCode::limit_exceeded, Level::fatal,
     "%ix%i image needs at least %llu bytes of scan data, the file has %zu"},
    {Message::too_many_block_visits, ErrorCode::limit_exceeded, Level::fatal,
     "%llu scans visit %llu blocks, too many for %zu bytes of scan data"},
    {Message::tsy_too_small, ErrorCode::limit_exceeded, Level::fatal,
     "%ix%i image cannot be coded in %llu bytes of compressed data"},
    {Message::too_many_decisions, ErrorCode::limit_exceeded, Level::fatal,
     "scan%i decodes too many decisions for %zu bytes of scan data"},
    {Message::decode_error, ErrorCode::damaged_jpeg, Level::fatal, "decode error in scan%i / mcu%i"},
    {Message::encode_error, ErrorCode::not_reproducible, Level::fatal, "encode error in scan%i / mcu%i"},
    {Message::huffman_table_missing, ErrorCode::damaged_jpeg, Level::fatal,
     "huffman table missing in scan%i"},
    {Message::scan_position_missing, ErrorCode::corrupt_tsy, Level::fatal,
     "scan position missing for scan %i"},
    {Message::scan_position_out_of_range, ErrorCode::corrupt_tsy, Level::fatal,
     "scan position out of range in scan %i"},
    {Message::restart_position_missing, ErrorCode::corrupt_tsy, Level::fatal,
     "restart position missing for scan %i"},
    {Message::restart_position_out_of_range, ErrorCode::corrupt_tsy, Level::fatal,
     "restart position out of range in scan %i"},
    {Message::surplus_data, ErrorCode::not_reproducible, Level::warning,
     "surplus data found after coded image data"},
    {Message::severe_false_rst, ErrorCode::not_reproducible, Level::warning,
     "Severe false use of RST markers (%i)"},
    {Message::false_rst, ErrorCode::not_reproducible, Level::warning, "false use of RST markers in scan%i"},
    {Message::inefficient_coding, ErrorCode::not_reproducible, Level::warning,
     "reconstruction of inefficient coding not supported"},
    {Message::inconsistent_padding, ErrorCode::not_reproducible, Level::warning,
     "inconsistent use of padbits"},
    {Message::restarts_misfit, ErrorCode::not_reproducible, Level::warning,
     "restart markers do not fit the restart intervals"},
    {Message::scan_data_truncated, ErrorCode::truncated, Level::warning,
     "coded image data truncated / too short"},
    {Message::arithmetic_not_reproducible, ErrorCode::not_reproducible, Level::fatal,
     "arithmetic-coded data does not code back to the same bytes"},
    {Message::value_out_of_range, ErrorCode::unsupported_jpeg, Level::fatal,
     "value out of range error: cmp%i, frq%i, val %i, max %i"},
};
// The array takes its length from its rows, so an id added without a row, or a row without an id,
// stops the build here. Two rows in each other's place keep the count equal and pass.
static_assert(sizeof(MESSAGES) / sizeof(MESSAGES[0]) == static_cast<std::size_t>(Message::count),
              "one row per message");

// Indexes without a range check: the ids below count are valid indices because the enum starts at
// 0 and has no gaps. The reference is to a constant with static storage, so it may be kept.
constexpr const MessageRow& message_row(Message id) { return MESSAGES[static_cast<std::size_t>(id)]; }
constexpr const char* message_text(Message id) { return message_row(id).text; }

// What a printf conversion takes, for checking a call's arguments against
// its text when it is compiled.
enum class ArgumentKind : std::uint8_t { end, integer, long_long, size, text, unknown };

namespace message_format {

// Looser than printf, as these characters may come in any order and number. A precision needs no
// rule of its own, since '.' and the digits cover it. '*' is not accepted: it would take an
// argument of its own, so "%*i" stops at the '*' and counts as unknown. Length letters are not
// accepted either, because conversion() derives the kind from them.
constexpr bool is_flag_or_width(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || (c >= '1' && c <= '9') || c == '.';
}

// The kind of conversion `n` of `text`, or end when it has fewer.
constexpr ArgumentKind conversion(const char* text, int n) {
    // Each round passes one plain character or one whole conversion. With n = 2 in "image of %ix%i
    // exceeds the limit of %llu pixels", the first %i takes n to 1, the x is plain text, the
    // second %i takes n to 0, and %llu is returned as long_long. With n = 3 the loop runs out and
    // the result is end.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        // %% prints a percent sign and takes no argument, so it must not use up n. p stands on the
        // second sign here and the loop's own step passes it; otherwise that sign would be read as
        // the start of another conversion.
        if (*p == '%') continue;
        while (is_flag_or_width(*p)) ++p;
        ArgumentKind kind = ArgumentKind::integer;
        // p[1] is read only when p[0] is 'l', so the test cannot go beyond the terminator. Other
        // prefixes, such as a single l or an h, are not stepped over: p stays on that letter,
        // which is not a conversion known here, and the kind becomes unknown.
        if (p[0] == 'l' && p[1] == 'l') {
            kind = ArgumentKind::long_long;
            p += 2;
        } else if (p[0] == 'z') {
            kind = ArgumentKind::size;
            ++p;
        }
        const char c = *p;
        const bool integral = c == 'i' || c == 'd' || c == 'u' || c == 'x' || c == 'X';
        // A text must come without a length prefix: kind is still integer for "%s" but size for
        // "%zs", which gives unknown. For the integral letters kind stays as the prefix set it, so
        // %zx is size.
        if (c == 's')
            kind = kind == ArgumentKind::integer ? ArgumentKind::text : ArgumentKind::unknown;
        else if (!integral)
            kind = ArgumentKind::unknown;
        // Compares n before lowering it, so n = 0 returns the first conversion. The letter has
        // been judged by now, so a conversion that is not supported is returned as unknown.
        if (n-- == 0) return kind;
        // The text ended inside a conversion, as in "100%". p is on the terminator and the loop's
        // step would move past it, so the search has to stop.
        if (c == '\0') return ArgumentKind::unknown;
    }
    return ArgumentKind::end;
}

// The conversion an argument of type T fits, after the default promotions.
template <typename T>
constexpr ArgumentKind kind_of() {
    using U = std::remove_cv_t<T>;
    // std::size_t must be tested ahead of the integral case, or it would count as integer where it
    // is no wider than int. Where it is unsigned long, a value of that type fits %zu and needs a
    // cast to unsigned long long to fit %llu. bool, char and short count as integer because they
    // are promoted to int; floating-point types, enum classes and other pointers are unknown.
    if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
        return ArgumentKind::text;
    else if constexpr (std::is_same_v<U, std::size_t>)
        return ArgumentKind::size;
    else if constexpr (std::is_same_v<U, long long> || std::is_same_v<U, unsigned long long>)
        return ArgumentKind::long_long;
    else if constexpr (std::is_integral_v<U> && sizeof(U) <= sizeof(int))
        return ArgumentKind::integer;
    else
        return ArgumentKind::unknown;
}

}  // namespace message_format

// @return true when `Args` are exactly what the conversions of `text` take.
template <typename... Args>
constexpr bool arguments_fit(const char* text) {
    // The closing end makes the number of arguments part of the comparison and keeps the array
    // from being empty when there are none. Where std::size_t and unsigned long long are distinct
    // types, the two give {size, long_long, end}, which is what the text of input_too_large yields
    // for n = 0, 1 and 2.
    const ArgumentKind given[] = {message_format::kind_of<Args>()..., ArgumentKind::end};
    for (std::size_t i = 0; i < sizeof(given) / sizeof(given[0]); ++i) {
        // Tested before the comparison, since conversion() can answer unknown too: a double given
        // for %f would otherwise match as unknown against unknown.
        if (given[i] == ArgumentKind::unknown) return false;
        // A missing argument shows up as end against a conversion, a surplus one as its kind
        // against end; both are refused here.
        if (message_format::conversion(text, static_cast<int>(i)) != given[i]) return false;
    }
    return true;
}

}  // namespace tessary

// The message table as data, the compile-time check of a call's arguments,
// and what a report keeps of its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "common/failure_report.h"
#include "common/messages.h"

namespace tessary {
namespace {

using message_format::conversion;

// A row must stand at the position given by the number of its id. The loop stops before count,
// which is only a bound and is not looked up. A row put in the wrong place fails with its text
// printed.
TEST(MessageTable, RowsStandInTheOrderOfTheirIds) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(Message::count); ++i)
        EXPECT_EQ(static_cast<std::size_t>(MESSAGES[i].id), i) << MESSAGES[i].text;
}

// Inserting into the set tells whether the text was new, so the second of two equal rows is the
// one that fails and is named.
TEST(MessageTable, NoTextIsWrittenTwice) {
    std::set<std::string> seen;
    for (const MessageRow& row : MESSAGES) EXPECT_TRUE(seen.insert(row.text).second) << row.text;
}

TEST(MessageTable, OnlyTheEmptyReportIsWithoutLevelOrCode) {
    for (const MessageRow& row : MESSAGES) {
        // Comparing two truth values checks both directions at once: the row of none must have
        // neither a level nor an error code, and a row with any other id must have both.
        const bool empty = row.id == Message::none;
        EXPECT_EQ(row.level == Level::none, empty) << row.text;
        EXPECT_EQ(row.code == ErrorCode::ok, empty) << row.text;
    }
}

// Formats `text` one conversion at a time with a sample of the kind each takes.
std::string format_with_samples(const char* text) {
    std::string out;
    const char* piece = text;
    for (int n = 0;; ++n) {
        // The index n counts conversions over the whole text, while piece moves forward, so the
        // two must advance together. For "use %s v%i.%i" the pieces are "use %s v", "%i.", "%i"
        // and at last an empty one, which give "use x v7.7".
        const ArgumentKind kind = conversion(text, n);
        // The piece runs to the conversion after this one.
        const char* next = piece;
        for (int percents = 0; *next != '\0'; ++next) {
            // A doubled percent sign takes no argument, so it must not count as a conversion. Both
            // characters are passed: one by this step, the other by the loop's own.
            if (next[0] == '%' && next[1] == '%') {
                ++next;
                continue;
            }
            // The first percent sign belongs to this piece's own conversion, so the piece ends
            // just before the second.
            if (*next == '%' && ++percents == 2) break;
        }
        const std::string part(piece, next);
        char buffer[256];
        switch (kind) {
        // What follows the last conversion still goes through snprintf, so that a doubled percent
        // sign there comes out as one. The 0 is a surplus argument, which printf ignores.
        case ArgumentKind::end: std::snprintf(buffer, sizeof buffer, part.c_str(), 0); break;
        // Each sample must have exactly the type its conversion reads, since a variadic call does
        // not convert it: a plain 7 for %llu would be undefined behaviour.
        case ArgumentKind::integer: std::snprintf(buffer, sizeof buffer, part.c_str(), 7); break;
        case ArgumentKind::long_long: std::snprintf(buffer, sizeof buffer, part.c_str(), 7ULL); break;
        case ArgumentKind::size: std::snprintf(buffer, sizeof buffer, part.c_str(), std::size_t{7}); break;
        case ArgumentKind::text: std::snprintf(buffer, sizeof buffer, part.c_str(), "x"); break;
        case ArgumentKind::unknown: return "unknown conversion";
        }
        out += buffer;
        if (kind == ArgumentKind::end) return out;
        piece = next;
    }
}

TEST(MessageTable, EveryRowFormatsWithinTheLimit) {
    for (const MessageRow& row : MESSAGES) {
        const std::string formatted = format_with_samples(row.text);
        // A percent sign left in the result fails the row, so no row of the table can print one.
        EXPECT_EQ(formatted.find('%'), std::string::npos) << row.text << " -> " << formatted;
        EXPECT_LE(formatted.size(), MESSAGE_LIMIT) << row.text;
    }
    EXPECT_EQ(format_with_samples(message_text(Message::incompatible_file)), "incompatible file, use x v7.7");
    // The 7 is padded with a blank to a field two wide, hence the two blanks after FF.
    EXPECT_EQ(format_with_samples(message_text(Message::segment_size_mismatch)),
              "size mismatch in marker segment FF  7");
}

TEST(MessageArguments, FitOnlyTheConversionsOfTheText) {
    // What printf takes after the default promotions, and nothing wider.
    EXPECT_TRUE((arguments_fit<>("plain")));
    EXPECT_TRUE((arguments_fit<>("100%% done")));
    EXPECT_TRUE((arguments_fit<int>("scan%i")));
    // A std::uint8_t reaches a variadic function as an int, so it fits %X like any other small
    // integer.
    EXPECT_TRUE((arguments_fit<std::uint8_t>("FF %2X")));
    EXPECT_TRUE((arguments_fit<unsigned>("%u scans")));
    // The inner parentheses are needed here: without them the comma between the template arguments
    // would split the macro's argument in two.
    EXPECT_TRUE((arguments_fit<unsigned long long, unsigned long long>("%llu of %llu")));
    EXPECT_TRUE((arguments_fit<std::size_t>("at 0x%zx")));
    EXPECT_TRUE((arguments_fit<const char*, int, int>("use %s v%i.%i")));

    EXPECT_FALSE((arguments_fit<>("scan%i")));                  // too few
    EXPECT_FALSE((arguments_fit<int, int>("scan%i")));          // too many
    EXPECT_FALSE((arguments_fit<int>("100%% done")));           // %% takes none
    EXPECT_FALSE((arguments_fit<const char*>("scan%i")));       // a text for a number
    EXPECT_FALSE((arguments_fit<int>("%s")));                   // a number for a text
    EXPECT_FALSE((arguments_fit<unsigned long>("%llu")));       // another type of the same size
    EXPECT_FALSE((arguments_fit<std::uint64_t>("%i")));         // wider than the conversion
    EXPECT_FALSE((arguments_fit<int>("%llu")));                 // narrower than the conversion
    EXPECT_FALSE((arguments_fit<unsigned long long>("%zu")));   // not a size
    EXPECT_FALSE((arguments_fit<double>("%f")));                // no message takes these
    EXPECT_FALSE((arguments_fit<int>("%li")));
}

// One report goes through all the steps, each starting from what the one before left, so their
// order matters.
TEST(FailureReport, KeepsTheIdAndOnlyRaisesItsLevel) {
    FailureReport report;
    EXPECT_STREQ(report.message, "no errormessage specified");
    EXPECT_EQ(report.id, Message::none);

    warn<Message::segment_size_mismatch>(report, 0xE1);
    EXPECT_EQ(report.level, Level::warning);
    EXPECT_EQ(report.id, Message::segment_size_mismatch);
    EXPECT_EQ(report.code, ErrorCode::damaged_jpeg);
    EXPECT_STREQ(report.message, "size mismatch in marker segment FF E1");
    EXPECT_TRUE(report.failed());  // warnings are not tolerated by default

    // The same text ends the file where it cannot go on.
    EXPECT_FALSE(fail<Message::segment_size_mismatch>(report, 0xDB));
    // The id is the same as before; it is the call to fail that raises the level from warning to
    // fatal.
    EXPECT_EQ(report.level, Level::fatal);

    // A later warning replaces the id but cannot lower the level, so a report that was fatal stays
    // fatal.
    warn<Message::surplus_data>(report);
    EXPECT_EQ(report.level, Level::fatal);
    EXPECT_EQ(report.id, Message::surplus_data);

    // Here the error code comes from the call, and the 0 and 11 fill the two numbers of the text.
    fail_as<Message::settings_out_of_range>(report, ErrorCode::corrupt_tsy, 0, 11);
    EXPECT_EQ(report.code, ErrorCode::corrupt_tsy);
    EXPECT_STREQ(report.message, "compression settings out of range (segment count 0, noise threshold 11)");

    // Clearing is what brings the level back down, and it restores the default text as well.
    report.clear();
    EXPECT_EQ(report.level, Level::none);
    EXPECT_EQ(report.id, Message::none);
    EXPECT_STREQ(report.message, "no errormessage specified");
}

TEST(FailureReport, CutsLongTextsAndPassesOnAnotherReportsMessage) {
    // The text must be longer than MESSAGE_LIMIT, or the equality below would not show that
    // anything was cut.
    const std::string long_text(300, 'a');
    FailureReport cause;
    fail<Message::exception_text>(cause, long_text.c_str());
    EXPECT_EQ(std::strlen(cause.message), MESSAGE_LIMIT);

    FailureReport other;
    fail<Message::decode_error>(other, 3, 17);
    FailureReport report;
    // The second report takes over the finished text with its numbers 3 and 17, along with the id,
    // code and level.
    fail_like(report, other);
    EXPECT_STREQ(report.message, "decode error in scan3 / mcu17");
    EXPECT_EQ(report.id, Message::decode_error);
    EXPECT_EQ(report.code, ErrorCode::damaged_jpeg);
    EXPECT_EQ(report.level, Level::fatal);
}

}  // namespace
}  // namespace tessary

// The command line's message table as data, and how its texts are filled.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "driver/messages.h"

namespace tessary::cli {
namespace {

TEST(DriverMessages, RowsStandInOrderWithTextsWrittenOnce) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < static_cast<std::size_t>(DriverMessage::count); ++i) {
        const DriverMessageRow& row = DRIVER_MESSAGES[i];
        // A row's position equals its id, so an id can serve directly as an index into the table.
        // A row added in the wrong place fails here.
        EXPECT_EQ(static_cast<std::size_t>(row.id), i) << row.text;
        // insert() reports false for a text that is already in the set, which catches two ids
        // sharing one text.
        EXPECT_TRUE(seen.insert(row.text).second) << row.text;
        EXPECT_EQ(row.level, Level::fatal) << row.text;
        EXPECT_NE(row.code, ErrorCode::ok) << row.text;
    }
}

TEST(DriverMessages, FillEachSlotWithItsTextTakenAsIs) {
    struct Case {
        const char* text;
        std::initializer_list<std::string> texts;
        const char* filled;
    };
    const Case cases[] = {
        {"plain", {}, "plain"},
        {"open %s now", {"a"}, "open a now"},
        {"%s (%s)", {"name", "reason"}, "name (reason)"},
        {"%s", {"100% %s %i"}, "100% %s %i"},  // a text given is never read as a format
        {"ends in %", {}, "ends in %"},
    };
    // Slots are filled from left to right: "%s (%s)" with "name" and "reason" gives "name
    // (reason)". A percent sign that starts no %s stays as it is.
    for (const Case& c : cases) EXPECT_EQ(fill_slots(c.text, c.texts), c.filled) << c.text;
    EXPECT_EQ(text_slots("FileWriter: unable to write bytes to %s (%s)"), 2u);
}

TEST(DriverMessages, GiveTheTextsTheProgramPrints) {
    // The message is chosen at compile time by the template argument, and its slots take
    // std::string objects as well as plain literals.
    EXPECT_EQ(driver_message<DriverMessage::unknown_file_type>(std::string("a b.png")),
              "filetype of file \"a b.png\" is unknown");
    EXPECT_EQ(driver_message<DriverMessage::input_too_large>("10", "4"),
              "input of 10 bytes exceeds the limit of 4 bytes");
    EXPECT_EQ(driver_message<DriverMessage::cannot_write_output>(STDOUT_NAME, "Broken pipe"),
              "FileWriter: unable to write bytes to STDOUT (Broken pipe)");
}

}  // namespace
}  // namespace tessary::cli

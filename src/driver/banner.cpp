/*
 * Builds the driver's fixed texts as strings and prints none of them, so the caller chooses the
 * stream and the moment. The usage and help screens come from one builder, whose flag adds the
 * longer switch table and one more example; whatever the two screens share is therefore edited in
 * one place. The banner and the version line are put together separately. No state is kept between
 * calls.
 */
#include "driver/banner.h"

#include "tessary/tessary.h"

namespace tessary::cli {

namespace {

// Filled in by the preprocessor when this source is compiled, so builds made on different days
// give different banner text.
constexpr const char* BUILD_DATE = __DATE__;
constexpr const char* AUTHOR_CREDIT = "the tessary developers";
constexpr const char* RIGHTS_NOTICE =
    "Copyright (c) 2026 the tessary developers\n"
    "All rights reserved\n";

constexpr const char* WEBSITE = "https://tessary.example.org";
constexpr const char* EMAIL = "tessary@example.org";
constexpr const char* COMMAND = PROGRAM_NAME;

// These lines appear on both screens. Each entry carries its own newline, because the loops that
// append them add none.
constexpr const char* OPTION_LINES[] = {
    " [-ver]   verify files after processing\n",
    " [-v?]    set level of verbosity (max: 2) (def: 0)\n",
    " [-np]    no pause after processing files\n",
    " [-o]     overwrite existing files\n",
    " [-p]     proceed on warnings\n",
    " [-d]     discard meta-info\n",
};

// Shown by --help only, so the plain usage screen stays as it always was.
constexpr const char* MORE_OPTION_LINES[] = {
    " [-vp]    show a progress bar (the default)\n",
    " [-j?]    use up to ? threads: files at once, or parts of one (-j: one per core)\n",
    " [--test] check files: run both directions in memory, write nothing\n",
    " [--list] show type, size, dimensions and coding of files\n",
    " [--checksum] store the JPEG's length and CRC-32C, checked whenever it is restored\n",
    " [--partitions=?] split each photo into ? parts coded at once, 1 to 4096 (1: one\n",
    "          part, the plain format; alone: a count chosen from the photo's size)\n",
    " [--help] show this screen\n",
    " [--version] show the version\n",
    " [--]     end of switches: every later argument is a file name\n",
    " [-]      read standard input, write the result to standard output\n",
    " [folder] every JPEG and TSY file below it, sorted; one beside its other\n",
    "          type (same stem) is left alone, so a second run does nothing\n",
};

// The text opens with an empty line and ends with a newline. Each concatenation starts from a
// std::string, since two C strings cannot be joined with +.
std::string screen(bool every_switch) {
    std::string text = "\n";
    text += std::string("Website: ") + WEBSITE + "\n";
    text += std::string("Email  : ") + EMAIL + "\n";
    text += "\n";
    text += std::string("Usage: ") + COMMAND + " [switches] [filename(s)]";
    text += "\n\n";
    for (const char* line : OPTION_LINES) text += line;
    // Follows the common switches directly, with no gap, so that --help reads as one continuous
    // list.
    if (every_switch)
        for (const char* line : MORE_OPTION_LINES) text += line;
    text += "\n";
    text += std::string("Examples: \"") + COMMAND + " -v1 -o baboon.tsy\"\n";
    text += std::string("          \"") + COMMAND + " -p *.jpg\"\n";
    if (every_switch) text += std::string("          \"") + COMMAND + " -np -j --test *.tsy\"\n";
    return text;
}

}  // namespace

// Needs no newline at the end, as the rights notice already brings one.
std::string banner_text() {
    return std::string("\n--> ") + PROGRAM_TITLE + " v" + TESSARY_VERSION_STRING + " (" + BUILD_DATE +
           ") by " + AUTHOR_CREDIT + " <--\n" + RIGHTS_NOTICE;
}

std::string usage_text() { return screen(false); }

std::string help_text() { return screen(true); }

std::string version_text() { return std::string(COMMAND) + " " + version_string() + "\n"; }

}  // namespace tessary::cli

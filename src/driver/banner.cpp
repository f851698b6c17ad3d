#include "driver/banner.h"

#include <cstdio>

#include "driver/driver_state.h"

namespace tessary {

namespace {

constexpr const char* PROGRAM_NAME = "Tessary";
constexpr int VERSION_MAJOR = 2;
constexpr int VERSION_MINOR = 5;
constexpr const char* VERSION_SUFFIX = "k";
constexpr const char* BUILD_DATE = __DATE__;
constexpr const char* AUTHOR_CREDIT = "the tessary developers";
constexpr const char* RIGHTS_NOTICE =
    "Copyright (c) 2026 the tessary developers\n"
    "All rights reserved\n";

constexpr const char* WEBSITE = "https://tessary.example.org";
constexpr const char* EMAIL = "tessary@example.org";
constexpr const char* COMMAND = "tessary";

constexpr const char* OPTION_LINES[] = {
    " [-ver]   verify files after processing\n",
    " [-v?]    set level of verbosity (max: 2) (def: 0)\n",
    " [-np]    no pause after processing files\n",
    " [-o]     overwrite existing files\n",
    " [-p]     proceed on warnings\n",
    " [-d]     discard meta-info\n",
};

}  // namespace

void print_banner() {
    std::fprintf(message_stream, "\n--> %s v%i.%i%s (%s) by %s <--\n", PROGRAM_NAME, VERSION_MAJOR,
                 VERSION_MINOR, VERSION_SUFFIX, BUILD_DATE, AUTHOR_CREDIT);
    std::fputs(RIGHTS_NOTICE, message_stream);
}

void print_usage() {
    std::FILE* out = message_stream;
    std::fprintf(out, "\n");
    std::fprintf(out, "Website: %s\n", WEBSITE);
    std::fprintf(out, "Email  : %s\n", EMAIL);
    std::fprintf(out, "\n");
    std::fprintf(out, "Usage: %s [switches] [filename(s)]", COMMAND);
    std::fprintf(out, "\n\n");
    for (const char* line : OPTION_LINES) std::fputs(line, out);
    std::fprintf(out, "\n");
    std::fprintf(out, "Examples: \"%s -v1 -o baboon.%s\"\n", COMMAND, "tsy");
    std::fprintf(out, "          \"%s -p *.%s\"\n", COMMAND, "jpg");
}

}  // namespace tessary

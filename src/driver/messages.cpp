/*
 * Fills the "%s" slots from left to right in one pass, so a "%s" inside a given text is kept as it
 * is.
 */
#include "driver/messages.h"

namespace tessary::cli {

std::string fill_slots(const char* text, std::initializer_list<std::string> texts) {
    std::string out;
    const std::string* next = texts.begin();
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's' && next != texts.end()) {
            out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace tessary::cli

/* tessary's version, for both faces of the library: tessary.h (C++) and
 * tessary_c.h (C). Only macros, so that C and C++ compilers read it alike. */
#ifndef TESSARY_VERSION_H
#define TESSARY_VERSION_H

#define TESSARY_VERSION_MAJOR 2
#define TESSARY_VERSION_MINOR 5
#define TESSARY_VERSION_SUFFIX "k"
/* "2.5k": made from the three above, so the version is written down once. */
#define TESSARY_VERSION_STRING \
    TESSARY_VERSION_QUOTE_(TESSARY_VERSION_MAJOR) "." TESSARY_VERSION_QUOTE_(TESSARY_VERSION_MINOR) TESSARY_VERSION_SUFFIX
#define TESSARY_VERSION_QUOTE_(number) TESSARY_VERSION_QUOTE_DIGITS_(number)
#define TESSARY_VERSION_QUOTE_DIGITS_(number) #number

#endif

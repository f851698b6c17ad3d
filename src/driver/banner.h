// The fixed texts: banner, usage screen, help screen and version line.
#pragma once
#include <string>

namespace tessary::cli {

// @return the banner line and the two-line rights notice, printed first on
// every run that processes files or shows the usage screen.
std::string banner_text();

// @return the usage screen shown when no file is named.
std::string usage_text();

// @return the usage screen with every switch, for --help.
std::string help_text();

// @return the one line printed by --version.
std::string version_text();

}  // namespace tessary::cli

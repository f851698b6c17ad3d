// The banner printed on every run and the usage screen.
#pragma once

namespace tessary {

// Prints the banner line and the two-line rights notice to message_stream.
void print_banner();

// Prints the usage screen to message_stream.
void print_usage();

}  // namespace tessary

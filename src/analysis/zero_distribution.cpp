// Not built yet: every entry point ends the file with a fatal error.
#include "analysis/zero_distribution.h"
#include "jpeg/failure_report.h"

namespace tessary {
bool calculate_zero_distribution() { return fail("step \"Calculating zero dist lists\" is not built yet"); }
}  // namespace tessary

// Not built yet: every entry point ends the file with a fatal error.
#include "analysis/range_check.h"
#include "jpeg/failure_report.h"

namespace tessary {
bool check_value_range() { return fail("step \"Checking values range\" is not built yet"); }
}  // namespace tessary

// Not built yet: every entry point ends the file with a fatal error.
#include "analysis/dc_prediction.h"
#include "jpeg/failure_report.h"

namespace tessary {
int dc_limit_for(int) { return 0; }
bool apply_dc_prediction() { return fail("step \"Applying prediction to DC\" is not built yet"); }
bool remove_dc_prediction() { return fail("step \"Removing prediction from DC\" is not built yet"); }
int row_edge(int, int, int) { return 0; }
int column_edge(int, int, int) { return 0; }
int predict_dc(int, int) { return 0; }
}  // namespace tessary

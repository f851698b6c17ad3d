// Not built yet: every entry point ends the file with a fatal error.
#include "jpeg/jpeg_writer.h"
#include "jpeg/failure_report.h"

namespace tessary {
bool merge_jpeg() { return fail("step \"Merging header & image data\" is not built yet"); }
}  // namespace tessary

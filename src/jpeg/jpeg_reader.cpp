// Not built yet: every entry point ends the file with a fatal error.
#include "jpeg/jpeg_reader.h"
#include "jpeg/failure_report.h"

namespace tessary {
bool read_jpeg() { return fail("step \"Reading header & image data\" is not built yet"); }
}  // namespace tessary

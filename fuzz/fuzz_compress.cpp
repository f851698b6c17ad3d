// Arbitrary bytes after SOI through compression. A file that compresses
// without any warning must decompress to the very same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes jpeg{0xFF, 0xD8};
    jpeg.insert(jpeg.end(), data, data + size);
    fuzz::check_round_trip(jpeg);
    return 0;
}

// Arbitrary bytes after "TY" through decompression. A JPEG that comes out is
// the encoder's coding of arbitrary coefficients; it must in turn survive
// compression exactly, unless compressing it warns.
#include <cstddef>
#include <cstdint>

#include "fuzz_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes input{'T', 'Y'};
    input.insert(input.end(), data, data + size);
    fuzz::start_allocation_budget();
    fuzz::Bytes jpeg;
    const tessary::Result result = tessary::decompress(input.data(), input.size(), jpeg, fuzz::fuzz_options());
    if (result.ok()) fuzz::check_round_trip(jpeg);
    return 0;
}

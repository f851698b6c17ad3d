// Arbitrary bytes after "TY" through the decompression steps. A JPEG that comes
// out is the encoder's coding of arbitrary coefficients; it must in
// turn survive compression exactly, unless compressing it warns.
#include <cstddef>
#include <cstdint>

#include "analysis/dc_prediction.h"
#include "analysis/dct_tables.h"
#include "format/container.h"
#include "fuzz_pipeline.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/jpeg_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessary;
    fuzz::Bytes input{'T', 'Y'};
    input.insert(input.end(), data, data + size);
    fuzz::start_file(input);
    const bool restored = fuzz::run_steps({uncompress_from_tsy}) && !fuzz::frame_too_large() &&
                          fuzz::run_steps({adapt_dct_tables, remove_dc_prediction, encode_jpeg_scans, merge_jpeg});
    const fuzz::Bytes jpeg = restored ? fuzz::output_bytes() : fuzz::Bytes();
    fuzz::end_file();
    if (restored) fuzz::check_round_trip(jpeg);
    return 0;
}

// For tests: the scans of an image coded in bands on several threads.
#pragma once
#include <cstddef>

#include "jpeg/huffman_encoder.h"

namespace tessary {

struct ScanBandsProbe {
    // Set by the test: the least blocks (MCUs of an interleaved scan) a band
    // holds, so that small pictures are cut too, and whether the calling
    // thread leaves every band to the others.
    std::size_t min_band_units = DEFAULT_MIN_BAND_UNITS;
    bool others_take_all = false;
    // Scans joined from bands, scans cut but coded on one thread after all
    // (a band could not start on its own), and bands coded off the calling thread.
    std::size_t scans_in_bands = 0;
    std::size_t scans_left_whole = 0;
    std::size_t bands_off_caller = 0;
};

// encode_jpeg_scans with the probe.
bool encode_jpeg_scans(ImageState& image, FailureReport& report, std::size_t input_size, int threads,
                       ScanBandsProbe& probe);

}  // namespace tessary

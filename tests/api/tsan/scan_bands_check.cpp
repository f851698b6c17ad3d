// For the ThreadSanitizer program: every JPEG in a folder Huffman-coded again
// from its coefficients in bands of one block upward on other threads, against
// the same on one thread.
#include "scan_bands_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/scan_bands_testing.h"
#include "streams/reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Codes the coefficients held in `ctx.image` again. The data and the report of the previous run
// are cleared first, so that two calls on one context can be compared. A failed coding is returned
// as no bytes.
Bytes code(tessary::CodecContext& ctx, int threads, tessary::ScanBandsProbe& probe) {
    ctx.image.huffman_data.clear();
    ctx.report = tessary::FailureReport{};
    if (!tessary::encode_jpeg_scans(ctx.image, ctx.report, 0, threads, probe)) return {};
    return ctx.image.huffman_data;
}

}  // namespace

bool scan_bands_check(const std::string& dir, int threads, std::string& problem) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".jpg") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::size_t joined = 0;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const Bytes jpeg(std::istreambuf_iterator<char>(in), {});
        tessary::CodecContext ctx;
        ctx.limits = tessary::Limits::defaults();
        ctx.input_reader = std::make_unique<tessary::Reader>(jpeg);
        // Takes the two-byte start marker off the reader, so that read_jpeg begins right after it.
        std::uint8_t soi[2];
        ctx.input_reader->read_bytes(soi, 2);
        // Files that cannot be read or decoded are skipped without a message; the count of scans
        // below notices a folder where nothing was left to compare.
        if (!tessary::read_jpeg(ctx) || !tessary::decode_jpeg_scans(ctx)) continue;
        tessary::ScanBandsProbe serial, banded;
        banded.min_band_units = 1;
        banded.others_take_all = true;
        const Bytes one = code(ctx, 1, serial);
        if (code(ctx, threads, banded) != one) problem += path.filename().string() + " differs in bands\n";
        joined += banded.scans_in_bands;
    }
    // Equal bytes prove nothing if the banded run never used bands, so that counts as a failure.
    if (joined == 0) problem += "no scan of " + dir + " was coded in bands\n";
    // The verdict is the text itself: the caller must pass an empty `problem`.
    return problem.empty();
}

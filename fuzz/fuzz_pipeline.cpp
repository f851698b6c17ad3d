/*
 * Runs a JPEG through compression and back and aborts the process when the library breaks its
 * promise, which a fuzzer records as a crash. A compression without problems must restore the
 * input exactly. One stopped by a warning is tried again with warnings tolerated, and a fatal
 * result ends the check without complaint, since refusing an input is allowed.
 */
#include "fuzz_pipeline.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

void require(bool condition, const char* what, const tessary::Result& result) {
    if (condition) return;
    std::fprintf(stderr, "round trip broken: %s (%s: %s)\n", what, result.step.c_str(), result.message.c_str());
    std::abort();
}

void require_same(const Bytes& restored, const Bytes& jpeg, const tessary::Result& result) {
    if (restored == jpeg) return;
    // Ends at the first differing byte, or at the shorter length when one is a prefix of the
    // other: 3 restored bytes matching the start of 5 give 3.
    std::size_t at = 0;
    while (at < restored.size() && at < jpeg.size() && restored[at] == jpeg[at]) ++at;
    std::fprintf(stderr, "restored %zu bytes for %zu, first difference at %zu\n", restored.size(), jpeg.size(), at);
    require(false, "restored JPEG differs", result);
}

}  // namespace

tessary::Options fuzz_options() {
    tessary::Options options;
    options.limits.max_pixels = MAX_PIXELS;
    return options;
}

void check_round_trip(const Bytes& jpeg) {
    tessary::Context context;
    // Half of the inputs, by their length, also go through a checksum block,
    // which decompression then checks.
    tessary::Options options = fuzz_options();
    options.checksum = jpeg.size() % 2 == 1;
    // Set after the context exists, so memory it already holds does not count against the budget.
    start_allocation_budget();
    Bytes tsy;
    const tessary::Result compressed = context.compress(jpeg.data(), jpeg.size(), tsy, options);
    if (compressed.level == tessary::Level::none) {
        Bytes restored;
        const tessary::Result back = context.decompress(tsy.data(), tsy.size(), restored, fuzz_options());
        require(back.ok(), "decompressing the result failed", back);
        require_same(restored, jpeg, back);
    }
    if (compressed.level != tessary::Level::warning) return;

    // Tolerated warnings: whatever is written must come back.
    tessary::Options tolerant = options;
    tolerant.proceed_on_warnings = true;
    start_allocation_budget();
    const tessary::Result accepted = context.compress(jpeg.data(), jpeg.size(), tsy, tolerant);
    if (!accepted.ok()) return;
    Bytes restored;
    const tessary::Result back = context.decompress(tsy.data(), tsy.size(), restored, tolerant);
    require(back.ok(), "a file accepted with warnings does not decompress", back);
    // Only the library's own word that the file is not byte exact excuses a difference.
    if (accepted.byte_exact) require_same(restored, jpeg, back);
}

}  // namespace fuzz

// End-of-band runs of AC refinement scans that the JPEG's encoder ended before
// it had to. libjpeg-family encoders keep the correction bits of the pending
// run in a buffer of fixed size and write the run out as soon as the buffer
// holds more than a certain number of bits, to be sure the next block's bits
// still fit. A re-encoder that knows that number ends the runs at the same
// places; the number itself is found from the runs of the file.
#pragma once
#include <cstdint>
#include <vector>

#include "jpeg/encoder_facts.h"

namespace tessary {

struct FailureReport;
struct ImageState;

// Gathers, while the decoder reads AC refinement scans, how many correction
// bits each run carried when it went on and when it was ended early. A limit
// L explains the file when every run went on while it held at most L bits
// and every run ended early held more than L. The same is gathered for each
// scan on its own, since an encoder may end the runs of different scans at
// different limits.
class RefinementRuns {
public:
    explicit RefinementRuns(HabitWarnings& warnings) : warnings_(warnings) {}

    // Before and after the decoding of each AC refinement scan.
    void scan_started() { scan_ = Bounds{}; }
    void scan_finished() { scans_.push_back(scan_); }

    // A block read an end-of-band run; `bits` correction bits followed it.
    void run_started(int bits) {
        finished_bits_ = run_bits_;
        run_bits_ = bits;
    }

    // A further block of the pending run, carrying `bits` correction bits.
    void block_in_run(int bits) {
        if (run_bits_ > all_.most_kept) all_.most_kept = run_bits_;
        if (run_bits_ > scan_.most_kept) scan_.most_kept = run_bits_;
        run_bits_ += bits;
    }

    // The run before the block that just started a run ended although that
    // block had nothing new and the run was shorter than the longest codable.
    // Raises the inefficient-coding warning as a file that fits no limit gets it.
    void run_ended_early(FailureReport& report);

    bool any_ended_early() const { return ended_early_; }
    // @return true when some limit explains every run.
    bool limit_fits() const { return all_.fits(); }
    // The largest limit that explains every run (when limit_fits()).
    std::uint32_t limit() const { return all_.limit(); }
    // @return true when each scan's runs fit a limit of their own, and then
    // those limits, one per AC refinement scan.
    bool limits_per_scan(std::vector<std::uint32_t>& limits) const;

private:
    struct Bounds {
        std::int64_t most_kept = 0;  // most bits a run held and still went on
        std::int64_t fewest_at_early_end = INT64_MAX;
        bool fits() const { return fewest_at_early_end > most_kept; }
        std::uint32_t limit() const;
    };

    HabitWarnings& warnings_;
    std::int64_t run_bits_ = 0;       // pending in the current run
    std::int64_t finished_bits_ = 0;  // carried by the run before it
    Bounds all_;                      // of every scan
    Bounds scan_;                     // of the scan being decoded
    std::vector<Bounds> scans_;       // of each finished scan
    bool ended_early_ = false;
};

// After all scans were decoded: when runs ended early and one limit explains
// them, sets image.refinement_limit to it, for confirm_encoder_facts();
// when none does but each scan's runs fit one of their own, sets
// image.refinement_limits to those.
void propose_refinement_limit(ImageState& image, const RefinementRuns& runs);

}  // namespace tessary

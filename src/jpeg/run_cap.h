// End-of-band runs that the JPEG's encoder ended before the longest run its
// table can code, at the same length every time: the longest run of its own
// is shorter (one that writes no runs at all ends each after one block). A
// re-encoder that knows the length ends the runs at the same places.
#pragma once

namespace tessary {

// Gathers the lengths of the runs that ended early.
class RunCap {
public:
    void ended_early(int length) {
        if (cap_ == 0)
            cap_ = length;
        else if (length != cap_)
            fits_ = false;
    }

    // The length that explains every early end; 0 when none ended early or
    // they ended at different lengths.
    int cap() const { return fits_ ? cap_ : 0; }

private:
    int cap_ = 0;
    bool fits_ = true;
};

}  // namespace tessary

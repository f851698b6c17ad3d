// Small helpers for the coder tests: code bare ranges, or run a lambda
// against a fresh encoder and collect what it writes.
#pragma once
#include <cstdint>
#include <vector>

#include "coder/arithmetic_coder.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace coder_test {

using Bytes = std::vector<std::uint8_t>;

template <class Body>
Bytes encode_with(Body body) {
    tessary::Writer out;
    {
        tessary::ArithmeticEncoder coder(out);
        body(coder);
        coder.finish();
    }
    return out.view();
}

inline Bytes encode_ranges(const std::vector<tessary::SymbolRange>& ranges) {
    return encode_with([&](tessary::ArithmeticEncoder& coder) {
        for (const tessary::SymbolRange& r : ranges) coder.encode_range(r);
    });
}

}  // namespace coder_test

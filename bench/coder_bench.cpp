// Symbols and bits per second through the arithmetic coder and its models,
// with the shapes and context patterns the coefficient segments use.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "coder/arithmetic_coder.h"
#include "coder/binary_model.h"
#include "common/dispatch.h"
#include "coder/model_coding.h"
#include "coder/symbol_model.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace {

using namespace tessary;

// Every pass codes 65,536 symbols or bits, and each benchmark reports iterations times COUNT as
// its items, so items per second are symbols or bits per second.
constexpr int COUNT = 1 << 16;

// Bit lengths of coefficients: mostly 0, a geometric tail up to 10, with two
// contexts (neighbour length, segment) and a bound on the length.
struct LengthData {
    std::vector<int> symbols, neighbour, segment, bound;
    LengthData() {
        std::mt19937 rng(1);
        for (int i = 0; i < COUNT; ++i) {
            // Each further step is taken with a chance of 35 in 100, so about 65% of the lengths
            // are 0 and about 23% are 1 (0.35 x 0.65). The check on 10 comes first and ends the
            // tail there.
            int s = 0;
            while (s < 10 && rng() % 100 < 35) ++s;
            symbols.push_back(s);
            // The neighbour is the symbol itself or one more, so this context predicts the symbol
            // well, while the segment below is independent of it. The cap keeps it within 0..10,
            // the 11 context values the model is built for.
            neighbour.push_back(std::min(10, s + static_cast<int>(rng() % 2)));
            segment.push_back(static_cast<int>(rng() % 11));
            // The bound must never fall below the symbol, since a symbol excluded from the model
            // could not be coded. A draw of 6 next to a symbol of 8 therefore gives 8, while next
            // to a symbol of 2 it stays 6.
            bound.push_back(std::max(s, 6 + static_cast<int>(rng() % 5)));
        }
    }
};
const LengthData& lengths() {
    // Built once from a fixed seed and then shared, so the encoder and the decoder walk through
    // identical contexts and bounds.
    static const LengthData data;
    return data;
}

// Residual bits, a third of them ones, under two contexts.
struct BitData {
    std::vector<int> bits, segment, position;
    BitData() {
        std::mt19937 rng(2);
        for (int i = 0; i < COUNT; ++i) {
            bits.push_back(rng() % 3 == 0);
            segment.push_back(static_cast<int>(rng() % 16));
            position.push_back(static_cast<int>(rng() % 10));
        }
    }
};
const BitData& bit_data() {
    static const BitData data;
    return data;
}

ByteVector encode_lengths() {
    const LengthData& d = lengths();
    Writer out;
    ArithmeticEncoder coder(out);
    // 11 symbols (0..10), 11 context values and order 2. The decoders of these bytes must build
    // their model with the same three numbers, or their probabilities part from the encoder's.
    SymbolModel model(11, 11, 2);
    for (int i = 0; i < COUNT; ++i) {
        // With order 2, the two shifts replace the whole context for each symbol: nothing of the
        // previous symbol's context remains. The order, neighbour before segment, is part of the
        // coding and has to be the same when decoding.
        model.shift_context(d.neighbour[i]);
        model.shift_context(d.segment[i]);
        model.exclude_above(d.bound[i]);
        coder.encode_symbol(model, d.symbols[i]);
    }
    // The coder has to finish before the bytes are taken, because an arithmetic coder still holds
    // back part of its output until then.
    coder.finish();
    return out.view();
}

ByteVector encode_bits() {
    const BitData& d = bit_data();
    Writer out;
    ArithmeticEncoder coder(out);
    // 16 context values cover both the segment (0..15) and the position (0..9).
    BinaryModel model(16, 2);
    for (int i = 0; i < COUNT; ++i) {
        model.shift_context(d.segment[i]);
        model.shift_context(d.position[i]);
        coder.encode_bit(model, d.bits[i]);
    }
    coder.finish();
    return out.view();
}

void BM_EncodeLengthSymbols(benchmark::State& state) {
    // Writer, coder and model are made anew in each pass, so the time includes setting them up and
    // the model's learning from its initial state.
    for (auto _ : state) benchmark::DoNotOptimize(encode_lengths());
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EncodeLengthSymbols);

void BM_DecodeLengthSymbols(benchmark::State& state) {
    const LengthData& d = lengths();
    // Encoded before the loop, so that only decoding is timed.
    const ByteVector bytes = encode_lengths();
    for (auto _ : state) {
        // Each pass needs a new reader, decoder and model: decoding has to start at the first byte
        // with a model in the state the encoder's had there.
        Reader in(bytes);
        ArithmeticDecoder coder(in);
        SymbolModel model(11, 11, 2);
        // The sum uses every decoded symbol, so the compiler cannot drop the decoding as unused
        // work.
        int sum = 0;
        for (int i = 0; i < COUNT; ++i) {
            model.shift_context(d.neighbour[i]);
            model.shift_context(d.segment[i]);
            model.exclude_above(d.bound[i]);
            sum += coder.decode_symbol(model);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_DecodeLengthSymbols);

// The same through the coder's state held in registers, as the coefficient
// segments code: what the chain of decisions itself costs.
TESSARY_DISPATCH ByteVector encode_bits_in_loop() {
    const BitData& d = bit_data();
    Writer out;
    ArithmeticEncoder coder(out);
    BinaryModel model(16, 2);
    LocalEncoder local(coder);
    for (int i = 0; i < COUNT; ++i) {
        // One call stands for the two shift_context calls of encode_bits(), with the segment still
        // first. BM_EncodeBitsInLoop depends on both leaving the same context.
        model.shift_contexts(d.segment[i], d.position[i]);
        local.encode_bit(model, d.bits[i]);
    }
    // The local copy of the coder's state goes back before finish(), which would otherwise end the
    // stream from the state the coder had before the loop.
    local.save();
    coder.finish();
    return out.view();
}

// Mirrors encode_bits_in_loop() and returns the number of ones decoded, which gives the caller a
// result that depends on the whole loop.
TESSARY_DISPATCH int decode_bits_in_loop(const ByteVector& bytes) {
    const BitData& d = bit_data();
    ArithmeticDecoder coder(bytes.data(), bytes.size());
    BinaryModel model(16, 2);
    LocalDecoder local(coder);
    int sum = 0;
    for (int i = 0; i < COUNT; ++i) {
        model.shift_contexts(d.segment[i], d.position[i]);
        sum += local.decode_bit(model);
    }
    local.save();
    return sum;
}

void BM_EncodeBitsInLoop(benchmark::State& state) {
    // Checked once, ahead of the timed loop: a faster loop that wrote other bytes would not be a
    // fair comparison, so the benchmark reports an error instead of a time.
    if (encode_bits_in_loop() != encode_bits()) return state.SkipWithError("bytes differ");
    for (auto _ : state) benchmark::DoNotOptimize(encode_bits_in_loop());
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EncodeBitsInLoop);

void BM_DecodeBitsInLoop(benchmark::State& state) {
    // These bytes come from the plain encoder, so the local decoder has to follow exactly the same
    // model steps as encode_bits().
    const ByteVector bytes = encode_bits();
    for (auto _ : state) benchmark::DoNotOptimize(decode_bits_in_loop(bytes));
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_DecodeBitsInLoop);

void BM_EncodeBits(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encode_bits());
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EncodeBits);

void BM_DecodeBits(benchmark::State& state) {
    const BitData& d = bit_data();
    const ByteVector bytes = encode_bits();
    for (auto _ : state) {
        Reader in(bytes);
        ArithmeticDecoder coder(in);
        BinaryModel model(16, 2);
        int sum = 0;
        for (int i = 0; i < COUNT; ++i) {
            model.shift_context(d.segment[i]);
            model.shift_context(d.position[i]);
            sum += coder.decode_bit(model);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_DecodeBits);

// The edge coefficients' high bits: an order-3 model over 128 context
// values (magnitude class, bits so far, length), far more contexts than it
// uses, so its nodes live in a hash table.
struct HighBitData {
    std::vector<int> bits, magnitude, prefix, length;
    HighBitData() {
        std::mt19937 rng(4);
        for (int i = 0; i < COUNT; ++i) {
            // A length of 1 to 7 bits keeps the prefix, drawn below 2^n, under 128: for n = 3 it
            // is 0..7, for n = 7 it is 0..127. So all three contexts fit the model's 128 values.
            const int n = 1 + static_cast<int>(rng() % 7);
            length.push_back(n);
            // Two draws in three stay within 0..7 and the rest spread over 0..127, so about 69% of
            // the magnitudes are below 8. A few contexts are met often and many are met rarely.
            magnitude.push_back(static_cast<int>(rng() % 3 == 0 ? rng() % 128 : rng() % 8));
            prefix.push_back(static_cast<int>(rng() % (1u << n)));
            bits.push_back(rng() % 4 == 0);
        }
    }
};
const HighBitData& high_bits() {
    static const HighBitData data;
    return data;
}

ByteVector encode_high_bits() {
    const HighBitData& d = high_bits();
    Writer out;
    ArithmeticEncoder coder(out);
    // Three contexts of 128 values make 128^3 = 2,097,152 combinations, while one pass codes
    // 65,536 bits and so can reach at most one in 32 of them.
    BinaryModel model(128, 3);
    for (int i = 0; i < COUNT; ++i) {
        model.shift_context(d.magnitude[i]);
        model.shift_context(d.prefix[i]);
        model.shift_context(d.length[i]);
        coder.encode_bit(model, d.bits[i]);
    }
    coder.finish();
    return out.view();
}

void BM_EncodeHighBits(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encode_high_bits());
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EncodeHighBits);

void BM_DecodeHighBits(benchmark::State& state) {
    const HighBitData& d = high_bits();
    const ByteVector bytes = encode_high_bits();
    for (auto _ : state) {
        ArithmeticDecoder coder(bytes.data(), bytes.size());
        BinaryModel model(128, 3);
        int sum = 0;
        for (int i = 0; i < COUNT; ++i) {
            model.shift_context(d.magnitude[i]);
            model.shift_context(d.prefix[i]);
            model.shift_context(d.length[i]);
            sum += coder.decode_bit(model);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_DecodeHighBits);

// Length symbols again, the decoder reading straight from memory instead of
// through a Reader.
void BM_DecodeLengthSymbolsFromMemory(benchmark::State& state) {
    const LengthData& d = lengths();
    const ByteVector bytes = encode_lengths();
    for (auto _ : state) {
        ArithmeticDecoder coder(bytes.data(), bytes.size());
        SymbolModel model(11, 11, 2);
        int sum = 0;
        for (int i = 0; i < COUNT; ++i) {
            // The bytes were coded with two separate shifts, so this single call must leave the
            // same context, neighbour first and segment second.
            model.shift_contexts(d.neighbour[i], d.segment[i]);
            model.exclude_above(d.bound[i]);
            sum += coder.decode_symbol(model);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_DecodeLengthSymbolsFromMemory);

// Byte strings (header, trailing data): order 1 over 257 symbols, a few
// byte values common, the rest rare.
const std::vector<int>& string_bytes() {
    static const std::vector<int> bytes = [] {
        std::mt19937 rng(3);
        std::vector<int> b(COUNT);
        // Three bytes in four are drawn from 0..15 and the fourth from the full range, so about
        // 77% of them are below 16.
        for (int& v : b) v = rng() % 4 == 0 ? static_cast<int>(rng() % 256) : static_cast<int>(rng() % 16);
        return b;
    }();
    return bytes;
}

ByteVector encode_string() {
    Writer out;
    ArithmeticEncoder coder(out);
    // Symbols 0..255 are the bytes and 256 marks the end. There are only 256 context values
    // because the end mark is never shifted in.
    SymbolModel model(257, 256, 1);
    for (int b : string_bytes()) {
        coder.encode_symbol(model, b);
        // Shifted in after coding, so each byte is coded under the one before it. The decoder
        // knows a byte only once it is decoded and could not follow any other order.
        model.shift_context(b);
    }
    // No length is stored: this mark is what stops the decoder's loop. It is left out of the item
    // count, which stays at COUNT.
    coder.encode_symbol(model, 256);
    coder.finish();
    return out.view();
}

void BM_EncodeByteString(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encode_string());
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EncodeByteString);

void BM_DecodeByteString(benchmark::State& state) {
    const ByteVector bytes = encode_string();
    for (auto _ : state) {
        Reader in(bytes);
        ArithmeticDecoder coder(in);
        SymbolModel model(257, 256, 1);
        int sum = 0;
        for (int b; (b = coder.decode_symbol(model)) != 256;) {
            model.shift_context(b);
            sum += b;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_DecodeByteString);

}  // namespace

BENCHMARK_MAIN();

/*
 * Makes random scripts of model operations and replays them through the tessary coder and the
 * reference coder, so that tests can compare the bytes and the decoded values. Both sides build
 * the same set of models from the shape tables, and an operation names its model by index. When
 * decoding, the script still supplies the pushes, exclusions and halvings, while symbols and bits
 * come from the bytes. Exclusions gather per symbol model until its next symbol, and both the
 * script maker and the fast decoder keep their own record of them to know which symbols are
 * allowed.
 */
#include "coding_script.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

#include "coder/arithmetic_coder.h"
#include "coder/binary_model.h"
#include "coder/symbol_model.h"
#include "reference_coder.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace coding_script {

namespace {

// Derived from the tables, so an added shape is used without further changes, though it also
// changes the script a given seed produces.
constexpr int SYMBOL_MODELS = sizeof(SYMBOL_SHAPES) / sizeof(SYMBOL_SHAPES[0]);
constexpr int BINARY_MODELS = sizeof(BINARY_SHAPES) / sizeof(BINARY_SHAPES[0]);
// Larger than any symbol count in the tables, so taking the minimum with it leaves just the
// alphabet's own bound.
constexpr int NO_LIMIT = 1 << 30;

// Mostly small values, now and then anything up to `max`, so that some
// contexts and symbols recur often enough to reach the rescaling count.
int skewed(std::mt19937& rng, int max) {
    // Covers a model with one symbol or one context, and keeps the modulo below from being taken
    // of zero when max is -1.
    if (max <= 0) return 0;
    if (rng() % 8 == 0) return static_cast<int>(rng() % (max + 1));
    // Each further step has an even chance, so 0 comes up half the time, 1 a quarter, and so on up
    // to max.
    int v = 0;
    while (v < max && rng() % 2 == 0) ++v;
    return v;
}

// The fast and the reference models side by side, so one script drives both.
template <class Symbol, class Binary>
struct Models {
    // Entry i is built from shape i, which is what lets op.model index these lists directly.
    std::vector<std::unique_ptr<Symbol>> symbols;
    std::vector<std::unique_ptr<Binary>> bits;
    Models() {
        for (const SymbolShape& s : SYMBOL_SHAPES)
            symbols.push_back(std::make_unique<Symbol>(s.symbol_count, s.context_count, s.max_order));
        for (const BinaryShape& b : BINARY_SHAPES)
            bits.push_back(std::make_unique<Binary>(b.context_count, b.max_order));
    }
    // Applies the ops that do not code.
    void apply(const Op& op) {
        // Symbols and bits fall through to the default, because coding them needs a coder and is
        // left to the callers. Exclusions exist only for symbol models, so op.binary is not looked
        // at there.
        switch (op.kind) {
        case Kind::shift:
            if (op.binary) bits[op.model]->shift_context(op.value);
            else symbols[op.model]->shift_context(op.value);
            break;
        case Kind::exclude: symbols[op.model]->exclude_above(op.value); break;
        case Kind::halve:
            if (op.binary) bits[op.model]->halve_counts();
            else symbols[op.model]->halve_counts();
            break;
        default: break;
        }
    }
};
using FastModels = Models<tessary::SymbolModel, tessary::BinaryModel>;
using ReferenceModels = Models<reference::SymbolModel, reference::BinaryModel>;

}  // namespace

std::vector<Op> make_script(std::uint32_t seed, int length, bool caller_errors) {
    std::mt19937 rng(seed);
    // The lowest exclusion bound given to each symbol model since its last symbol.
    std::vector<int> limit(SYMBOL_MODELS, NO_LIMIT);
    std::vector<Op> script;
    script.reserve(length);
    for (int i = 0; i < length; ++i) {
        // A value from 0 to 99, so the branches below get 30 percent pushes, 8 percent exclusions,
        // 32 percent symbols and 30 percent bits, apart from the rare halvings.
        const int roll = static_cast<int>(rng() % 1000) / 10;
        const bool halve = rng() % 1000 == 0;  // rare, so counts still climb to the rescaling point
        const bool binary = rng() % 2 == 0;
        const auto sm = static_cast<std::uint8_t>(rng() % SYMBOL_MODELS);
        const auto bm = static_cast<std::uint8_t>(rng() % BINARY_MODELS);
        const SymbolShape& shape = SYMBOL_SHAPES[sm];
        if (halve) {
            script.push_back({Kind::halve, binary ? bm : sm, 0, binary});
        } else if (roll < 30) {
            const int contexts = binary ? BINARY_SHAPES[bm].context_count : shape.context_count;
            // One push in twenty is -1, which is no context number; the others stay within the
            // model's contexts.
            const int c = rng() % 20 == 0 ? -1 : skewed(rng, contexts - 1);
            script.push_back({Kind::shift, binary ? bm : sm, c, binary});
        } else if (roll < 38) {
            // Runs from 0 to symbol_count + 1, so some bounds lie past the alphabet and exclude
            // nothing.
            int n = static_cast<int>(rng() % (shape.symbol_count + 2));
            // The extra draw happens only with caller_errors, so one seed gives different scripts
            // with and without it.
            if (caller_errors && rng() % 20 == 0) n = -1;
            // Exclusions add up: after bounds of 5, 3 and 4, symbols up to 3 remain.
            limit[sm] = std::min(limit[sm], n);
            script.push_back({Kind::exclude, sm, n, false});
        } else if (roll < 70) {
            const int max = std::min(limit[sm], shape.symbol_count - 1);
            // When a bound of -1 has excluded everything, the script records 0, the value
            // decode_fast expects in that case.
            script.push_back({Kind::symbol, sm, max < 0 ? 0 : skewed(rng, max), false});
            // Coding a symbol ends the exclusions of its model, so the next one may again be any
            // symbol of the alphabet.
            limit[sm] = NO_LIMIT;
        } else {
            // Each binary model leans its own way: model 0 to zeros, 1 to ones...
            const int one = static_cast<int>(rng() % 10) < 2 + 2 * bm;
            // The share of ones is 20 percent for model 0 and grows by 20 with each index; from
            // model 4 on only ones are coded, which drives one count up quickly.
            script.push_back({Kind::bit, bm, one, true});
        }
    }
    return script;
}

namespace {
// Runs the script through fresh fast models into `coder`, then finishes it.
void run_fast(tessary::ArithmeticEncoder& coder, const std::vector<Op>& script) {
    // Fresh models are needed for every run, since counts left from an earlier script would change
    // the bytes.
    FastModels models;
    for (const Op& op : script) {
        if (op.kind == Kind::symbol) coder.encode_symbol(*models.symbols[op.model], op.value);
        else if (op.kind == Kind::bit) coder.encode_bit(*models.bits[op.model], op.value);
        else models.apply(op);
    }
    coder.finish();
}
}  // namespace

std::vector<std::uint8_t> encode_fast(const std::vector<Op>& script) {
    tessary::Writer out;
    {
        tessary::ArithmeticEncoder coder(out);
        run_fast(coder, script);
    }
    return out.view();
}

std::vector<std::uint8_t> encode_reference(const std::vector<Op>& script) {
    reference::Encoder coder;
    ReferenceModels models;
    for (const Op& op : script) {
        // Here the model drives the coder, the reverse of the fast side, but operations are taken
        // in the same order.
        if (op.kind == Kind::symbol) models.symbols[op.model]->encode(coder, op.value);
        else if (op.kind == Kind::bit) models.bits[op.model]->encode(coder, op.value);
        else models.apply(op);
    }
    return coder.finish();
}

// Decodes along the script without looking at the values recorded for its symbols and bits. The
// bytes need not belong to the script: in_range tells whether every decoded value was still one
// its model allowed.
Decoded decode_fast(const std::vector<std::uint8_t>& bytes, const std::vector<Op>& script) {
    tessary::Reader in(bytes);
    tessary::ArithmeticDecoder coder(in);
    FastModels models;
    std::vector<int> limit(SYMBOL_MODELS, NO_LIMIT);
    // Only in_range starts as true, as it is cleared by the first bad value and never set again.
    Decoded result{{}, false, false, false, true};
    for (const Op& op : script) {
        if (op.kind == Kind::symbol) {
            const int v = coder.decode_symbol(*models.symbols[op.model]);
            const int max = std::min(limit[op.model], SYMBOL_SHAPES[op.model].symbol_count - 1);
            // With everything excluded the decoder can only give 0.
            const bool ok = max < 0 ? v == 0 : v >= 0 && v <= max;
            result.in_range = result.in_range && ok;
            limit[op.model] = NO_LIMIT;
            result.values.push_back(v);
        } else if (op.kind == Kind::bit) {
            const int v = coder.decode_bit(*models.bits[op.model]);
            result.in_range = result.in_range && (v == 0 || v == 1);
            result.values.push_back(v);
        } else {
            // The bound is noted here as well as passed to the model, so that the range check does
            // not rely on the model under test.
            if (op.kind == Kind::exclude) limit[op.model] = std::min(limit[op.model], op.value);
            models.apply(op);
        }
        // Sampled after every operation and kept once seen, while corrupt below holds only the
        // state after the last one.
        result.corrupt_on_the_way = result.corrupt_on_the_way || coder.corrupt();
    }
    // Read before finish(), so it reflects the decoding steps alone.
    result.corrupt = coder.corrupt();
    result.clean_end = coder.finish();
    return result;
}

std::vector<int> decode_reference(const std::vector<std::uint8_t>& bytes, const std::vector<Op>& script) {
    reference::Decoder coder(bytes);
    ReferenceModels models;
    std::vector<int> values;
    for (const Op& op : script) {
        if (op.kind == Kind::symbol) values.push_back(models.symbols[op.model]->decode(coder));
        else if (op.kind == Kind::bit) values.push_back(models.bits[op.model]->decode(coder));
        else models.apply(op);
    }
    return values;
}

std::vector<int> coded_values(const std::vector<Op>& script) {
    std::vector<int> values;
    for (const Op& op : script)
        if (op.kind == Kind::symbol || op.kind == Kind::bit) values.push_back(op.value);
    return values;
}

// Works on its own copy of the script. If values runs out, the remaining operations keep what they
// had, and surplus values are ignored.
std::vector<Op> with_values(std::vector<Op> script, const std::vector<int>& values) {
    std::size_t next = 0;
    for (Op& op : script)
        if ((op.kind == Kind::symbol || op.kind == Kind::bit) && next < values.size()) op.value = values[next++];
    return script;
}

}  // namespace coding_script

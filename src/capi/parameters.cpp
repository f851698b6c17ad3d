// The parameters of a C context: one table row for each, with its range and
// the field of tessary::Options it stands for.
#include <climits>
#include <cstdint>

#include "capi/c_context.h"

namespace tessary {
namespace capi {

namespace {

// Carries every option as long long, whatever the field's own type. The accessors are plain
// function pointers, which the captureless lambdas of the table convert to. set() stores without
// checking, so the range has to be tested before it is called.
struct Parameter {
    tessary_parameter id;
    long long min;
    long long max;
    long long (*get)(const Options&);
    void (*set)(Options&, long long);
};

// decltype casts the value back to the field's type, so a row's min and max must lie within that
// type: a wider range would let the cast change the value silently.
#define TESSARY_OPTION(id, field, min, max)                                          \
    {                                                                               \
        id, min, max, [](const Options& o) { return static_cast<long long>(o.field); }, \
            [](Options& o, long long v) { o.field = static_cast<decltype(o.field)>(v); } \
    }

// Both ends of a range are accepted: partitions takes -1 but refuses -2, and a 0..1 switch refuses
// 2 instead of reading it as on.
const Parameter PARAMETERS[] = {
    TESSARY_OPTION(TESSARY_p_discard_meta, discard_meta, 0, 1),
    TESSARY_OPTION(TESSARY_p_proceed_on_warnings, proceed_on_warnings, 0, 1),
    TESSARY_OPTION(TESSARY_p_verify, verify, 0, 1),
    TESSARY_OPTION(TESSARY_p_checksum, checksum, 0, 1),
    TESSARY_OPTION(TESSARY_p_threads, threads, INT_MIN, INT_MAX),
    TESSARY_OPTION(TESSARY_p_partitions, partitions, -1, MAX_PARTITIONS),
    TESSARY_OPTION(TESSARY_p_max_pixels, limits.max_pixels, 0, LLONG_MAX),
    TESSARY_OPTION(TESSARY_p_max_coefficient_bytes, limits.max_coefficient_bytes, 0, LLONG_MAX),
    TESSARY_OPTION(TESSARY_p_max_scans, limits.max_scans, 0, UINT32_MAX),
    TESSARY_OPTION(TESSARY_p_max_input_bytes, limits.max_input_bytes, 0, LLONG_MAX),
};

#undef TESSARY_OPTION

// Returns nullptr for an id without a row, which both callers report as an invalid argument.
const Parameter* find_parameter(tessary_parameter id) {
    for (const Parameter& p : PARAMETERS)
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace

Options call_options(tessary_ctx_s& ctx) {
    // The observer goes into a copy, so ctx.options never holds a pointer into its own context.
    // The copy does point into ctx and must not outlive it.
    Options options = ctx.options;
    // CallbackObserver calls its callback without a null test, so it is attached only when there
    // is one.
    options.observer = ctx.observer.callback != nullptr ? &ctx.observer : nullptr;
    return options;
}

}  // namespace capi
}  // namespace tessary

using tessary::capi::error_result;

extern "C" {

size_t tessary_ctx_set_parameter(tessary_ctx* ctx, tessary_parameter param, long long value) {
    const tessary::capi::Parameter* p = tessary::capi::find_parameter(param);
    // The null test of p has to precede the range test, which reads through it. A refused value
    // leaves the options as they were.
    if (ctx == nullptr || p == nullptr || value < p->min || value > p->max)
        return error_result(TESSARY_error_invalid_argument);
    p->set(ctx->options, value);
    return 0;
}

size_t tessary_ctx_get_parameter(const tessary_ctx* ctx, tessary_parameter param, long long* value) {
    const tessary::capi::Parameter* p = tessary::capi::find_parameter(param);
    if (ctx == nullptr || p == nullptr || value == nullptr) return error_result(TESSARY_error_invalid_argument);
    *value = p->get(ctx->options);
    return 0;
}

size_t tessary_ctx_set_settings(tessary_ctx* ctx, const unsigned char segment_count[4],
                                const unsigned char noise_threshold[4]) {
    // True when exactly one of the arrays is null: they are given together or not at all.
    if (ctx == nullptr || (segment_count == nullptr) != (noise_threshold == nullptr))
        return error_result(TESSARY_error_invalid_argument);
    ctx->options.use_fixed_settings = segment_count != nullptr;
    // Starting from defaults means that two null arrays also wipe settings fixed by an earlier
    // call.
    ctx->options.settings = tessary::Settings{};
    if (segment_count != nullptr) {
        for (int c = 0; c < 4; ++c) {
            ctx->options.settings.segment_count[c] = segment_count[c];
            ctx->options.settings.noise_threshold[c] = noise_threshold[c];
        }
    }
    return 0;
}

void tessary_ctx_reset_parameters(tessary_ctx* ctx) {
    if (ctx == nullptr) return;
    // Fixed settings go too, as they are part of the options; the outcome and output of the last
    // call stay.
    ctx->options = tessary::Options();
    ctx->observer.callback = nullptr;
    ctx->observer.opaque = nullptr;
}

void tessary_ctx_set_step_callback(tessary_ctx* ctx, tessary_step_callback callback, void* opaque) {
    if (ctx == nullptr) return;
    ctx->observer.callback = callback;
    ctx->observer.opaque = callback != nullptr ? opaque : nullptr;
}

}  // extern "C"

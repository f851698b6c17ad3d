// What a tessary_ctx of the C interface holds, for its two sources and their
// tests. The C interface is a client of the C++ one (tessary.h) only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tessary/tessary.h"
#include "tessary/tessary_c.h"

namespace tessary {
namespace capi {

// Hands each step to the C callback of a context.
class CallbackObserver final : public StepObserver {
public:
    tessary_step_callback callback = nullptr;
    void* opaque = nullptr;

    void step_started(const char* name) override { callback(opaque, name, 0, 0, 0); }
    void step_finished(const char* name, bool succeeded, int milliseconds) override {
        callback(opaque, name, 1, succeeded ? 1 : 0, milliseconds);
    }
};

// The outcome of the last call, as the tessary_ctx_last_* functions tell it.
struct LastCall {
    Level level = Level::none;
    std::string message;
    std::string step;
    bool byte_exact = true;
    std::uint64_t output_size = 0;
};

// The code a size_t result carries: (size_t)0 - code.
inline std::size_t error_result(int code) { return std::size_t{0} - static_cast<std::size_t>(code); }

// The Options a context's calls are made with: its parameters, settings and
// callback.
Options call_options(tessary_ctx_s& ctx);

}  // namespace capi
}  // namespace tessary

struct tessary_ctx_s {
    tessary::Context context;
    tessary::Options options;  // observer left null: call_options adds it
    tessary::capi::CallbackObserver observer;
    tessary::capi::LastCall last;
    std::vector<std::uint8_t> output;  // the last result, before it is copied out
};

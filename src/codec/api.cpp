// The public interface: one CodecContext per Context, fresh for every call.
#include <algorithm>
#include <memory>
#include <thread>
#include <new>
#include <string>
#include <utility>

#include "codec/codec_context.h"
#include "common/constants.h"
#include "codec/context_state.h"
#include "codec/jpeg_steps.h"
#include "codec/pipeline.h"
#include "codec/verification.h"
#include "format/checksum_block.h"
#include "jpeg/image_state.h"
#include "jpeg/segment_bytes.h"
#include "tessary/tessary.h"

namespace tessary {

namespace {

// The identifying bytes of a JPEG file, its SOI marker (a TSY file's are TSY_MAGIC).
constexpr std::uint8_t JPEG_MAGIC[2] = {0xFF, MARKER_SOI};

// Stops at the first component with either value out of range and leaves that component's pair in
// count and threshold, so the refusal can quote the offending numbers. After a false result the
// two hold the last component's values and are not meant to be used.
bool settings_problem(const Settings& settings, int& count, int& threshold) {
    for (int c = 0; c < MAX_COMPONENTS; ++c) {
        count = settings.segment_count[c];
        threshold = settings.noise_threshold[c];
        if (!segment_count_in_range(count) || !noise_threshold_in_range(threshold)) return true;
    }
    return false;
}

// -1 asks for a count taken from the picture's size, and 0 and 1 both mean plain coding, so -2 is
// already out of range while MAX_PARTITIONS itself is still accepted.
bool partitions_in_range(int partitions) { return partitions >= -1 && partitions <= MAX_PARTITIONS; }

}  // namespace

// Puts the context into a known state for one file, since a Context is reused and would otherwise
// carry over the report, settings and checksum of the file before. The streams are left alone on
// purpose: inspect creates its reader before calling this, and resetting it here would leave the
// header step without input.
void start_file(CodecContext& ctx, FileType type, const Options& options) {
    reset_image_state(ctx);
    // Zeroed so that a call refused before its first step reports sizes of 0 instead of those of
    // the preceding file.
    ctx.image.jpeg_size = 0;
    ctx.image.compressed_size = 0;
    ctx.report = FailureReport{};
    // The lowest level that counts as a failure: with warnings tolerated only a fatal error stops
    // the steps, otherwise a warning does too.
    ctx.report.threshold = options.proceed_on_warnings ? Level::fatal : Level::warning;
    ctx.settings = CodecSettings{};
    ctx.checksum = ChecksumState{};
    // Only a compression is asked for a block; a TSY file brings its own.
    ctx.checksum.write = options.checksum && type == FileType::jpeg;
    ctx.discard_meta = options.discard_meta;
    ctx.limits = options.limits;
    // 0 asks for the machine's own thread count. hardware_concurrency may itself return 0 when it
    // cannot tell, hence the floor of 1; a negative request such as -3 also becomes 1.
    ctx.threads = options.threads == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                                       : std::max(1, options.threads);
    // The file says how it is split; only a compression is asked for it.
    ctx.partitions = type == FileType::jpeg ? options.partitions : 0;
    ctx.file_type = type;
    ctx.byte_exact = true;
}

// Copies the outcome out of the context, so it has to run before the image state is reset. The
// code, message and step are filled in for a tolerated warning as well, not just for a failure;
// with level none they keep the defaults of Result.
Result make_result(const CodecContext& ctx, ProcessingStep failed_step, bool proceed_on_warnings) {
    Result result;
    result.proceed_on_warnings = proceed_on_warnings;
    result.level = ctx.report.level;
    if (ctx.report.level > Level::none) {
        // A raised level without a code must not read as "ok", so it is passed on as an internal
        // error.
        result.code = ctx.report.code == ErrorCode::ok ? ErrorCode::internal_error : ctx.report.code;
        result.message = ctx.report.message;
        result.step = step_name(failed_step);
    }
    result.byte_exact = ctx.byte_exact;
    result.jpeg_size = ctx.image.jpeg_size;
    result.tsy_size = ctx.image.compressed_size;
    return result;
}

// Works from a report of its own rather than a context's, so an input can be refused before any
// State exists. No step has run, which is why the step is the text for a null one.
Result refusal(const FailureReport& report, const Options& options) {
    Result result;
    result.code = report.code;
    result.level = report.level;
    result.message = report.message;
    result.step = step_name(nullptr);
    result.proceed_on_warnings = options.proceed_on_warnings;
    return result;
}

// A limit of 0 means the caller sets none, but LARGEST_INPUT holds in any case. With a limit of
// 1000, an input of 1000 bytes passes and one of 1001 is refused; with 0 the bound is 4294967295.
Result input_size_refusal(std::size_t size, const Options& options) {
    const std::uint64_t asked = options.limits.max_input_bytes;
    const std::uint64_t limit = asked == 0 ? LARGEST_INPUT : std::min(asked, LARGEST_INPUT);
    if (size <= limit) return Result();
    return refusal<Message::input_too_large>(options, size, static_cast<unsigned long long>(limit));
}

namespace {

// The Context outlives the call, but its readers refer to the caller's bytes without copying them,
// so they must not be kept once the call returns.
void release_streams(CodecContext& ctx) {
    ctx.input_reader.reset();
    ctx.output_writer.reset();
    ctx.compare_reader.reset();
    ctx.held_output_writer.reset();
}

// Runs the direction of `type` on the input, then what the options ask for.
Result run_file(CodecContext& ctx, FileType type, const std::uint8_t* data, std::size_t size,
                std::vector<std::uint8_t>& out, const Options& options) {
    out.clear();
    start_file(ctx, type, options);
    // Both argument checks come before the streams are created, so these early returns have no
    // stream to release. A TSY input skips them because its split and settings are not taken from
    // the options.
    if (type == FileType::jpeg && !partitions_in_range(options.partitions)) {
        fail<Message::partitions_out_of_range>(ctx, options.partitions, MAX_PARTITIONS);
        return make_result(ctx, nullptr, options.proceed_on_warnings);
    }
    if (type == FileType::jpeg && options.use_fixed_settings) {
        int count = 0, threshold = 0;
        if (settings_problem(options.settings, count, threshold)) {
            fail<Message::settings_out_of_range>(ctx, count, threshold);
            return make_result(ctx, nullptr, options.proceed_on_warnings);
        }
        for (int c = 0; c < MAX_COMPONENTS; ++c) {
            ctx.settings.segment_count[c] = options.settings.segment_count[c];
            ctx.settings.noise_threshold[c] = options.settings.noise_threshold[c];
        }
        ctx.settings.auto_settings = false;
    }
    // Stays null until run_step records a step that raised the report's level or failed.
    ProcessingStep failed_step = nullptr;
    try {
        // The steps turn their own exceptions into failures, but these two allocations happen
        // outside any step and rely on the catch below.
        ctx.input_reader = reader_past_magic(data, size);
        ctx.output_writer = std::make_unique<Writer>();
        StepObserver* observer = options.observer;
        bool ok = run_steps(ctx, forward_steps(type), observer, &failed_step);
        // A compression accepted with warnings may not come back byte for
        // byte: the reverse run's comparison names the difference, or learns
        // what the checksum block is to hold (its values are those of the
        // very bytes compared with).
        if (type == FileType::jpeg && ctx.report.level == Level::warning) ctx.checksum.enforced = false;
        // The return values of the second run are not needed, because a failing step leaves its
        // failure in ctx.report, which is tested next. A full verification takes the place of the
        // restorability check, so at most one of them runs.
        if (ok && options.verify) {
            run_steps(ctx, verification_steps(type), observer, &failed_step);
        } else if (ok && type == FileType::jpeg && ctx.report.level == Level::warning) {
            // Accepted with warnings: it must at least decompress again.
            run_steps(ctx, restorability_steps(), observer, &failed_step);
        }
        if (!ctx.report.failed()) {
            // After a swap for the second run, output_writer belongs to that run and the real
            // result waits in held_output_writer. Taking the wrong one would return the input's
            // format instead of the converted file.
            Writer& result = ctx.held_output_writer ? *ctx.held_output_writer : *ctx.output_writer;
            out = result.take_data();
            // The output was finished before the reverse run found the difference, so its checksum
            // block is brought up to date in the finished bytes.
            if (!ctx.byte_exact) restamp_checksum_block(ctx.checksum, out);
        }
    } catch (const std::bad_alloc&) {
        fail<Message::out_of_memory>(ctx);
        out.clear();
    }
    // The result reads its sizes from ctx.image, so it is built before the reset that follows.
    Result result = make_result(ctx, failed_step, options.proceed_on_warnings);
    reset_image_state(ctx);
    release_streams(ctx);
    // The caller gets either a complete file or an empty vector, never a partial one next to a
    // failed result.
    if (!result.ok()) out.clear();
    return result;
}

}  // namespace

const char* version_string() { return TESSARY_VERSION_STRING; }

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new code without a name. The return after it serves values outside the enumeration.
const char* error_code_name(ErrorCode code) {
    switch (code) {
    case ErrorCode::ok: return "ok";
    case ErrorCode::unknown_file_type: return "unknown_file_type";
    case ErrorCode::truncated: return "truncated";
    case ErrorCode::unsupported_jpeg: return "unsupported_jpeg";
    case ErrorCode::damaged_jpeg: return "damaged_jpeg";
    case ErrorCode::not_reproducible: return "not_reproducible";
    case ErrorCode::corrupt_tsy: return "corrupt_tsy";
    case ErrorCode::incompatible_version: return "incompatible_version";
    case ErrorCode::limit_exceeded: return "limit_exceeded";
    case ErrorCode::out_of_memory: return "out_of_memory";
    case ErrorCode::verification_failed: return "verification_failed";
    case ErrorCode::write_failed: return "write_failed";
    case ErrorCode::invalid_argument: return "invalid_argument";
    case ErrorCode::internal_error: return "internal_error";
    }
    return "unknown";
}

// Looks at the first two bytes and nothing else, so a known type does not mean that the rest of
// the file is valid. Null or shorter input is unknown rather than an error.
FileType detect_file_type(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 2) return FileType::unknown;
    if (data[0] == JPEG_MAGIC[0] && data[1] == JPEG_MAGIC[1]) return FileType::jpeg;
    if (data[0] == TSY_MAGIC[0] && data[1] == TSY_MAGIC[1]) return FileType::tsy;
    return FileType::unknown;
}

Context::Context() : state_(std::make_unique<State>()) {}
// Defined here, where State is a complete type, because destroying the owned State needs its full
// definition.
Context::~Context() = default;
// Leaves the source without a State; process and inspect create a new one when they find none, so
// a moved-from Context can be used again.
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;

// The refusals are ordered so that each check can rely on the one before: null data with a size,
// then too few bytes for the type, then the type, then the size limit. Null data with size 0 is
// reported as not enough data.
Result Context::process(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                        const Options& options) {
    out.clear();
    if (data == nullptr && size > 0) return refusal<Message::no_input_data>(options);
    if (size < 2) return refusal<Message::not_enough_data>(options);
    const FileType type = detect_file_type(data, size);
    if (type == FileType::unknown) return refusal<Message::unknown_file_type>(options);
    const Result too_large = input_size_refusal(size, options);
    if (!too_large.ok()) return too_large;
    if (!state_) {
        try {
            state_ = std::make_unique<State>();
        } catch (const std::bad_alloc&) {
            return refusal<Message::out_of_memory>(options);
        }
    }
    return run_file(state_->ctx, type, data, size, out, options);
}

// Refuses a TSY file, which process would otherwise decompress. Null or too short input is let
// through on purpose, so that process can name the more exact reason.
Result Context::compress(const std::uint8_t* jpeg, std::size_t size, std::vector<std::uint8_t>& tsy,
                         const Options& options) {
    if (jpeg && size >= 2 && detect_file_type(jpeg, size) != FileType::jpeg) {
        tsy.clear();
        return refusal<Message::not_a_jpeg>(options);
    }
    return process(jpeg, size, tsy, options);
}

// The counterpart of compress: a JPEG given here is refused instead of being compressed.
Result Context::decompress(const std::uint8_t* tsy, std::size_t size, std::vector<std::uint8_t>& jpeg,
                           const Options& options) {
    if (tsy && size >= 2 && detect_file_type(tsy, size) != FileType::tsy) {
        jpeg.clear();
        return refusal<Message::not_a_tsy>(options);
    }
    return process(tsy, size, jpeg, options);
}

namespace {

// The one-shot forms own their context, so that its allocation failing is a
// result like any other rather than an exception.
template <typename Call>
Result with_fresh_context(const Options& options, Call call) {
    try {
        Context context;
        return call(context);
    } catch (const std::bad_alloc&) {
        return refusal<Message::out_of_memory>(options);
    }
}

}  // namespace

// The lambda may capture by reference because it is called before with_fresh_context returns.
Result compress(const std::uint8_t* jpeg, std::size_t size, std::vector<std::uint8_t>& tsy, const Options& options) {
    return with_fresh_context(options, [&](Context& c) { return c.compress(jpeg, size, tsy, options); });
}

Result decompress(const std::uint8_t* tsy, std::size_t size, std::vector<std::uint8_t>& jpeg,
                  const Options& options) {
    return with_fresh_context(options, [&](Context& c) { return c.decompress(tsy, size, jpeg, options); });
}

Result process(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, const Options& options) {
    return with_fresh_context(options, [&](Context& c) { return c.process(data, size, out, options); });
}

// The default options serve only the out-of-memory refusal; the caller's limits go to the member
// call.
Result inspect(const std::uint8_t* data, std::size_t size, ImageInfo& info, const Limits& limits) {
    return with_fresh_context(Options(), [&](Context& c) { return c.inspect(data, size, info, limits); });
}

}  // namespace tessary

// The public interface, as an embedding program sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/context_state.h"
#include "test_support.h"
#include "tessary/tessary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) { return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name); }

// Records the step names it is told about.
class StepLog final : public tessary::StepObserver {
public:
    void step_started(const char* name) override { started.emplace_back(name); }
    // A failed step is entered in both finished and failed, so after an aborted run
    // finished.back() names the step that stopped it.
    void step_finished(const char* name, bool succeeded, int milliseconds) override {
        finished.emplace_back(name);
        if (!succeeded) failed.emplace_back(name);
        EXPECT_GE(milliseconds, 0);
    }
    std::vector<std::string> started, finished, failed;
};

TEST(Api, RoundTripOfFixturesGivesTheSameBytesEveryTime) {
    // One context serves all four files and both compressions of each, so state left over from an
    // earlier run would show up as differing bytes.
    tessary::Context context;
    for (const char* name : {"baseline_420_q75.jpg", "prog_420_default.jpg", "cmyk_restart.jpg", "meta_all.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes jpeg = fixture(name);
        // Kept so that the caller's buffer can be compared after both compressions have read it.
        const Bytes copy = jpeg;
        Bytes tsy, again, restored;
        const tessary::Result first = context.compress(jpeg.data(), jpeg.size(), tsy);
        ASSERT_TRUE(first.ok()) << first.message;
        EXPECT_EQ(first.level, tessary::Level::none);
        EXPECT_EQ(first.code, tessary::ErrorCode::ok);
        EXPECT_EQ(first.jpeg_size, jpeg.size());
        EXPECT_EQ(first.tsy_size, tsy.size());
        EXPECT_TRUE(first.byte_exact);
        ASSERT_TRUE(context.compress(jpeg.data(), jpeg.size(), again).ok());
        EXPECT_EQ(again, tsy) << "a second compression differs";
        EXPECT_EQ(jpeg, copy) << "the input was changed";
        // Restoring goes through the free function and not through the context that compressed, so
        // the file has to be decodable from its own bytes.
        const tessary::Result back = tessary::decompress(tsy.data(), tsy.size(), restored);
        ASSERT_TRUE(back.ok()) << back.message;
        EXPECT_EQ(restored, jpeg);
        EXPECT_EQ(back.jpeg_size, jpeg.size());
        EXPECT_EQ(back.tsy_size, tsy.size());
    }
}

// The same call is made twice: JPEG bytes come out as TSY, and feeding that output back returns
// the original JPEG.
TEST(Api, ProcessChoosesTheDirectionByTheFirstBytes) {
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    Bytes tsy, restored;
    ASSERT_TRUE(tessary::process(jpeg.data(), jpeg.size(), tsy).ok());
    EXPECT_EQ(tessary::detect_file_type(tsy.data(), tsy.size()), tessary::FileType::tsy);
    ASSERT_TRUE(tessary::process(tsy.data(), tsy.size(), restored).ok());
    EXPECT_EQ(restored, jpeg);
    EXPECT_EQ(tessary::detect_file_type(jpeg.data(), jpeg.size()), tessary::FileType::jpeg);
}

TEST(Api, RefusalsCarryCodeLevelMessageAndStep) {
    struct Case {
        const char* what;
        Bytes input;
        tessary::ErrorCode code;
        // Null where the wording is left open; the message must then merely be non-empty.
        const char* message;
    };
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    Bytes cut_tsy;
    ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), cut_tsy).ok());
    // Half the file keeps the leading bytes intact, so it is still recognised as TSY and fails
    // later, in the compressed data.
    cut_tsy.resize(cut_tsy.size() / 2);
    // The byte after the two magic bytes decides two of the cases: 30 is read as a version and
    // reported as v3.0, while 5 is refused as an unknown header code.
    const Case cases[] = {
        {"one byte", {0xFF}, tessary::ErrorCode::truncated, "file doesn't contain enough data"},
        {"unknown type", {'G', 'I', 'F'}, tessary::ErrorCode::unknown_file_type, nullptr},
        {"future version", {'T', 'Y', 30}, tessary::ErrorCode::incompatible_version, "incompatible file, use tessary v3.0"},
        {"old header code", {'T', 'Y', 5}, tessary::ErrorCode::incompatible_version,
         "unknown header code, use newer version of tessary"},
        {"cut TSY body", cut_tsy, tessary::ErrorCode::corrupt_tsy, "compressed data is corrupt or truncated"},
        {"lossless coding", test_support::read_file(test_support::fixtures_dir() + "/refused/lossless.jpg"),
         tessary::ErrorCode::unsupported_jpeg, "sof3 marker found, image is coded lossless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with content so that the final check shows a refused call empties the output
        // rather than leaving old bytes in it.
        Bytes out{1, 2, 3};
        const tessary::Result result = tessary::process(c.input.data(), c.input.size(), out);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.level, tessary::Level::fatal);
        EXPECT_EQ(result.code, c.code) << tessary::error_code_name(result.code) << ": " << result.message;
        if (c.message) EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.message.empty());
        EXPECT_FALSE(result.step.empty());
        EXPECT_TRUE(out.empty());
    }
}

TEST(Api, ObserverSeesEveryStepInOrderIncludingVerification) {
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    StepLog log;
    tessary::Options options;
    options.verify = true;
    options.observer = &log;
    Bytes tsy;
    ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), tsy, options).ok());
    // The first seven names are the compression. From "Resetting program" on, verification
    // decompresses the result again and compares it with the input, which is why the DCT tables
    // are adapted twice. Order and repetition both matter, so a step added, renamed or moved must
    // be changed here too.
    const std::vector<std::string> expected = {
        "Reading header & image data", "Decompressing JPEG image data", "Checking values range",
        "Adapting DCT precalc. tables", "Applying prediction to DC", "Calculating zero dist lists",
        "Compressing data to TSY", "Resetting program", "Swapping input/output streams",
        "Uncompressing data from TSY", "Adapting DCT precalc. tables", "Removing prediction from DC",
        "Recompressing JPEG image data", "Merging header & image data", "Verifying output stream"};
    EXPECT_EQ(log.started, expected);
    // Equal lists mean that each step that started also finished, in the same order.
    EXPECT_EQ(log.finished, expected);
    EXPECT_TRUE(log.failed.empty());
}

TEST(Api, FailingStepIsNamedAndNothingIsWritten) {
    Bytes jpeg = fixture("baseline_420_q75.jpg");
    jpeg.resize(jpeg.size() * 2 / 3);  // scan data cut off
    StepLog log;
    tessary::Options options;
    options.observer = &log;
    Bytes tsy;
    const tessary::Result result = tessary::compress(jpeg.data(), jpeg.size(), tsy, options);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(tsy.empty());
    // back() on an empty vector is undefined, so the test stops here if no step was reported.
    ASSERT_FALSE(log.finished.empty());
    // The run ends at the failing step, so the last finished name must be the one in the result.
    // The test does not fix which step notices the missing data.
    EXPECT_EQ(result.step, log.finished.back());
}

// Metadata can be dropped while compressing or while decompressing, and both routes must end in
// the same JPEG bytes. Both calls that discard also verify, so verification has to compare against
// the stripped form and not against the full input.
TEST(Api, DiscardMetaAndVerifyAgreeInBothDirections) {
    const Bytes jpeg = fixture("meta_all.jpg");
    tessary::Options options;
    options.discard_meta = true;
    options.verify = true;
    Bytes stripped_tsy, full_tsy, stripped;
    ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), stripped_tsy, options).ok());
    ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), full_tsy).ok());
    // Guards against a discard_meta that does nothing: the comparison at the end would then still
    // hold, with the metadata present on both sides.
    EXPECT_LT(stripped_tsy.size(), full_tsy.size());
    // A TSY file that still holds its meta-information, decompressed with
    // discard_meta and verified: the promise is kept, so the call succeeds.
    const tessary::Result result = tessary::decompress(full_tsy.data(), full_tsy.size(), stripped, options);
    ASSERT_TRUE(result.ok()) << result.message;
    Bytes expected;
    // No options are needed on this side, since the metadata was already left out when this file
    // was written.
    ASSERT_TRUE(tessary::decompress(stripped_tsy.data(), stripped_tsy.size(), expected).ok());
    EXPECT_EQ(stripped, expected);
}

TEST(Api, FixedSettingsAreStoredAndRangeChecked) {
    const Bytes jpeg = fixture("baseline_444_q90.jpg");
    tessary::Options options;
    options.use_fixed_settings = true;
    // The first list holds the segment counts and the second the noise thresholds, each with one
    // entry per component. The checks below read back entry 0 of both, 20 and 5.
    options.settings = tessary::Settings{{20, 3, 1, 10}, {5, 4, 4, 0}};
    Bytes tsy, restored;
    ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), tsy, options).ok());
    // Must stop the test on failure, because the next check indexes into the buffer.
    ASSERT_GT(tsy.size(), 11u);
    EXPECT_EQ(tsy[2], 0) << "a settings block follows the magic";
    tessary::ImageInfo info;
    ASSERT_TRUE(tessary::inspect(tsy.data(), tsy.size(), info).ok());
    EXPECT_TRUE(info.has_settings);
    EXPECT_EQ(info.settings.segment_count[0], 20);
    EXPECT_EQ(info.settings.noise_threshold[0], 5);
    ASSERT_TRUE(tessary::decompress(tsy.data(), tsy.size(), restored).ok());
    EXPECT_EQ(restored, jpeg);

    // Only this entry changes from the accepted settings, so the refusal must come from the value
    // 50.
    options.settings.segment_count[2] = 50;
    const tessary::Result refused = tessary::compress(jpeg.data(), jpeg.size(), tsy, options);
    EXPECT_EQ(refused.code, tessary::ErrorCode::invalid_argument);
    // tsy still held the file from the successful call, so being empty shows that the refusal
    // cleared it.
    EXPECT_TRUE(tsy.empty());
}

TEST(Api, InspectTellsWhatTheHeadersSay) {
    const Bytes jpeg = fixture("prog_420_default.jpg");
    tessary::ImageInfo info;
    ASSERT_TRUE(tessary::inspect(jpeg.data(), jpeg.size(), info).ok());
    EXPECT_EQ(info.type, tessary::FileType::jpeg);
    EXPECT_EQ(info.coding, tessary::Coding::progressive);
    EXPECT_EQ(info.components, 3);
    // In 4:2:0 the luma component is sampled 2 by 2 and the chroma components 1 by 1, which the
    // next lines check.
    EXPECT_EQ(info.h_sampling[0], 2);
    EXPECT_EQ(info.v_sampling[0], 2);
    EXPECT_EQ(info.h_sampling[1], 1);
    EXPECT_GT(info.scans, 1);
    EXPECT_GT(info.width, 0);
    EXPECT_FALSE(info.has_settings);

    Bytes tsy;
    ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), tsy).ok());
    tessary::ImageInfo tsy_info;
    ASSERT_TRUE(tessary::inspect(tsy.data(), tsy.size(), tsy_info).ok());
    EXPECT_EQ(tsy_info.type, tessary::FileType::tsy);
    // Inspecting the TSY file must give the same picture as inspecting the JPEG it was made from,
    // since the JPEG header is stored inside it.
    EXPECT_EQ(tsy_info.width, info.width);
    EXPECT_EQ(tsy_info.height, info.height);
    EXPECT_EQ(tsy_info.coding, tessary::Coding::progressive);
    EXPECT_FALSE(tsy_info.has_settings);

    const Bytes restarts = fixture("cmyk_restart.jpg");
    // info is reused on purpose or not, but it still holds the progressive three-component result,
    // so each field checked below has to be overwritten by this call.
    ASSERT_TRUE(tessary::inspect(restarts.data(), restarts.size(), info).ok());
    EXPECT_EQ(info.components, 4);
    EXPECT_EQ(info.restart_interval, 2);
    EXPECT_EQ(info.coding, tessary::Coding::sequential);
}

TEST(Api, NullAndEmptyInputsAreRefusedCleanly) {
    Bytes out;
    // A null pointer with a nonzero size is a bad argument. With size 0 the pointer does not
    // matter, and the input is reported as too short instead.
    EXPECT_EQ(tessary::compress(nullptr, 10, out).code, tessary::ErrorCode::invalid_argument);
    EXPECT_EQ(tessary::decompress(nullptr, 0, out).code, tessary::ErrorCode::truncated);
    const Bytes tsy{'T', 'Y'};
    // compress accepts only JPEG input; it does not switch direction on the TSY magic as process
    // does.
    EXPECT_EQ(tessary::compress(tsy.data(), tsy.size(), out).code, tessary::ErrorCode::unknown_file_type);
    EXPECT_TRUE(out.empty());
}

TEST(Api, InputAboveTheLimitIsRefusedBeforeAnyStep) {
    EXPECT_EQ(tessary::Limits::defaults().max_input_bytes, std::uint64_t{2} << 30);
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    Bytes tsy;
    ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), tsy).ok());
    // The cast gives both list elements the type const Bytes*; tsy itself is not const, and a
    // braced list of differing pointer types would not compile here.
    for (const Bytes* input : {&jpeg, static_cast<const Bytes*>(&tsy)}) {
        const bool is_jpeg = input == &jpeg;
        SCOPED_TRACE(is_jpeg ? "jpeg" : "tsy");
        tessary::Options options;
        StepLog log;
        options.observer = &log;
        // One byte below the input's size is the tightest limit that must refuse it. The same size
        // as the limit is accepted further down, so the limit is inclusive.
        options.limits.max_input_bytes = input->size() - 1;
        const std::string message = "input of " + std::to_string(input->size()) + " bytes exceeds the limit of " +
                                    std::to_string(input->size() - 1) + " bytes";
        tessary::Context context;
        Bytes out{1};
        // The direct call, process and inspect each have to make the size check, and all three
        // must give the same code, level and message.
        const tessary::Result direct = is_jpeg ? context.compress(input->data(), input->size(), out, options)
                                               : context.decompress(input->data(), input->size(), out, options);
        const tessary::Result either = context.process(input->data(), input->size(), out, options);
        tessary::ImageInfo info;
        const tessary::Result inspected = context.inspect(input->data(), input->size(), info, options.limits);
        for (const tessary::Result& result : {direct, either, inspected}) {
            EXPECT_EQ(result.code, tessary::ErrorCode::limit_exceeded);
            EXPECT_EQ(result.level, tessary::Level::fatal);
            EXPECT_EQ(result.message, message);
        }
        EXPECT_TRUE(out.empty());
        // The observer is attached to the direct call and to process; an empty log shows that both
        // refused before starting any step.
        EXPECT_TRUE(log.started.empty()) << "a step ran";
        options.limits.max_input_bytes = input->size();  // at the limit: accepted
        EXPECT_TRUE(context.process(input->data(), input->size(), out, options).ok());
        EXPECT_TRUE(context.inspect(input->data(), input->size(), info, options.limits).ok());
    }
}

// Sizes of 2 GiB and more, told by the size check alone: each is refused
// with its true size before a byte past the identifying two is read, or is
// within bounds. Nothing wraps through a narrower type.
TEST(Api, InputsOfTwoGibibytesAndMoreAreJudgedByTheirTrueSize) {
    if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a 32-bit size cannot tell such inputs";
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    struct Case {
        std::uint64_t size;
        std::uint64_t limit;  // 0: none
        // The expected message, where an empty string means that the size is accepted.
        const char* problem;
    };
    // A ceiling of 2^32 - 1 bytes applies whatever the limit says: with no limit 4 GiB - 1 passes
    // and 4 GiB does not, and a limit of 8 GiB does not raise it. In 32 bits 4 GiB would wrap to
    // 0, and 2^63 would turn negative in a signed 64-bit type, so both would slip past a check on
    // a narrower or signed size.
    const Case cases[] = {
        {2 * GiB, 2 * GiB, ""},
        {2 * GiB + 1, 2 * GiB, "input of 2147483649 bytes exceeds the limit of 2147483648 bytes"},
        {3 * GiB, 0, ""},
        {4 * GiB - 1, 0, ""},
        {4 * GiB, 0, "input of 4294967296 bytes exceeds the limit of 4294967295 bytes"},
        {4 * GiB, 8 * GiB, "input of 4294967296 bytes exceeds the limit of 4294967295 bytes"},
        {std::uint64_t{1} << 63, 0,
         "input of 9223372036854775808 bytes exceeds the limit of 4294967295 bytes"},
    };
    const Bytes jpeg{0xFF, 0xD8};
    const Bytes tsy{'T', 'Y'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        tessary::Limits limits;
        limits.max_input_bytes = c.limit;
        const std::size_t size = static_cast<std::size_t>(c.size);
        {
            tessary::Options checked;
            checked.limits = limits;
            // This check takes only the size and the options, so accepted sizes can be tested
            // without allocating gigabytes.
            EXPECT_EQ(tessary::input_size_refusal(size, checked).message, c.problem);
        }
        // The buffers below hold two bytes while the calls are told a size of gigabytes. That
        // works only for sizes that are refused; an accepted one would be read past the end of the
        // buffer.
        if (*c.problem == 0) continue;  // the whole input would be read
        tessary::Options options;
        options.limits = limits;
        for (const Bytes* input : {&jpeg, &tsy}) {
            Bytes out;
            const tessary::Result result = tessary::process(input->data(), size, out, options);
            EXPECT_EQ(result.code, tessary::ErrorCode::limit_exceeded);
            EXPECT_EQ(result.message, c.problem);
            tessary::ImageInfo info;
            EXPECT_EQ(tessary::inspect(input->data(), size, info, limits).message, c.problem);
            // The true size is filled in even though the call is refused.
            EXPECT_EQ(info.file_size, c.size);
        }
    }
}

// The sizes a file's run records reach the Result whole.
TEST(Api, ResultSizesAboveFourGibibytesKeepEveryBit) {
    if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a 32-bit size cannot tell such inputs";
    tessary::CodecContext ctx;
    // 5 GiB + 3 would come out as 1 GiB + 3 if it passed through 32 bits, and the 4 GiB + 1 below
    // would come out as 1. The sizes are written straight into the context, so no large file is
    // needed.
    ctx.image.jpeg_size = (std::size_t{5} << 30) + 3;
    ctx.image.compressed_size = (std::size_t{1} << 32) + 1;
    const tessary::Result result = tessary::make_result(ctx, nullptr, false);
    EXPECT_EQ(result.jpeg_size, (std::uint64_t{5} << 30) + 3);
    EXPECT_EQ(result.tsy_size, (std::uint64_t{1} << 32) + 1);
}

TEST(Api, ErrorCodesKeepTheirValues) {
    // Stored by callers: these numbers must never change.
    EXPECT_EQ(static_cast<int>(tessary::ErrorCode::ok), 0);
    EXPECT_EQ(static_cast<int>(tessary::ErrorCode::corrupt_tsy), 6);
    EXPECT_EQ(static_cast<int>(tessary::ErrorCode::internal_error), 13);
    EXPECT_STREQ(tessary::error_code_name(tessary::ErrorCode::limit_exceeded), "limit_exceeded");
    // Compares the string returned by the library with the macro from the header this test was
    // compiled against, so a mismatch between the two is noticed.
    EXPECT_STREQ(tessary::version_string(), TESSARY_VERSION_STRING);
}

}  // namespace

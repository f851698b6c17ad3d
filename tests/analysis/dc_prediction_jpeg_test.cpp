// DC prediction on the coefficients of real JPEG files.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dc_prediction.h"
#include "analysis/dc_prediction_testing.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/jpeg_reader.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "test_support.h"

using namespace tessary;

namespace {

std::vector<std::string> sample_jpegs() {
    std::vector<std::string> paths = test_support::list_files(test_support::vectors_dir(), ".jpg");
    for (const std::string& path : test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg"))
        paths.push_back(path);
    return paths;
}

// Splits and decodes `path` into the image state. @return false (with the
// failure report filled) when the file is refused.
bool load_coefficients(CodecContext& ctx, const std::string& path) {
    reset_image_state(ctx);
    ctx.report.clear();
    ctx.input_reader = std::make_unique<Reader>(test_support::read_file(path));
    ctx.input_reader->skip(2);  // SOI
    const bool loaded = read_jpeg(ctx) && decode_jpeg_scans(ctx) && ctx.report.level < Level::fatal;
    ctx.input_reader.reset();
    return loaded;
}

using Planes = std::vector<CoefficientPlane>;

Planes all_planes(const ImageState& image) {
    Planes planes;
    for (int c = 0; c < image.component_count; ++c)
        for (const auto& plane : image.coefficients[c].planes) planes.push_back(plane);
    return planes;
}

// The DC bound of component c, widened for a JPEG whose DC values drift.
int dc_limit_of(const ImageState& image, int c) {
    return dc_bound_for(image.components[c].quant_table[0], image.wide_dc);
}

// Applies and removes the prediction; every residual must lie within the DC
// bound and every coefficient must come back.
void expect_round_trip(CodecContext& ctx, const std::string& name) {
    const ImageState& image = ctx.image;
    ASSERT_TRUE(adapt_dct_tables(ctx));
    const Planes before = all_planes(image);
    ASSERT_TRUE(apply_dc_prediction(ctx));
    for (int c = 0; c < image.component_count; ++c) {
        const int limit = dc_limit_of(image, c);
        for (std::int16_t residual : image.coefficients[c].planes[0]) {
            ASSERT_LE(residual, limit) << name << " component " << c;
            ASSERT_GE(residual, -limit) << name << " component " << c;
        }
    }
    ASSERT_TRUE(remove_dc_prediction(ctx));
    EXPECT_TRUE(all_planes(image) == before) << name;
}

}  // namespace

TEST(DcPredictionJpeg, RemovingRestoresDecodedCoefficients) {
    CodecContext ctx;
    int checked = 0;
    for (const std::string& path : sample_jpegs()) {
        // Refused files are not ours to test.
        if (!load_coefficients(ctx, path) || !check_value_range(ctx)) continue;
        expect_round_trip(ctx, path);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

// The same images with DC values pushed to both ends of their bound, so that
// residuals wrap.
TEST(DcPredictionJpeg, RemovingRestoresExtremeDcValues) {
    CodecContext ctx;
    ImageState& image = ctx.image;
    int checked = 0;
    for (const std::string& path : sample_jpegs()) {
        if (!load_coefficients(ctx, path) || !check_value_range(ctx)) continue;
        for (int c = 0; c < image.component_count; ++c) {
            const int limit = dc_limit_of(image, c);
            CoefficientPlane& dc = image.coefficients[c].planes[0];
            for (std::size_t b = 0; b < dc.size(); b += 3)
                dc[b] = static_cast<std::int16_t>(b % 2 ? limit : -limit);
        }
        ASSERT_TRUE(check_value_range(ctx)) << path;
        expect_round_trip(ctx, path);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

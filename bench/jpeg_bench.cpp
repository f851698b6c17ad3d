// The JPEG side alone: splitting the file and setting up the frame, Huffman
// decoding, Huffman re-encoding and merging, each timed by itself on one
// JPEG ($TESSARY_BENCH_JPEG, or the largest fixture when that is unset).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/failure_report.h"
#include "jpeg/codec_settings.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "streams/reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& jpeg_input() {
    // Loaded once, at the first call, and kept until the program ends, so a reader over these
    // bytes cannot outlive them. A file that does not open leaves the vector empty.
    static const Bytes bytes = [] {
        const char* path = std::getenv("TESSARY_BENCH_JPEG");
        const std::string file =
            path ? path : std::string(TESSARY_FIXTURES) + "/jpeg/large_baseline_q85.jpg";
        std::ifstream in(file, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// What the JPEG steps work on, with the reader just past SOI as the pipeline
// hands it over.
struct JpegParts {
    tessary::ImageState image;
    tessary::FailureReport report;
    tessary::CodecSettings settings;
    tessary::Reader input{jpeg_input().data(), jpeg_input().size()};

    JpegParts() { input.skip(2); }
    // Has to run before decode(), which works on the frame set up here. Without limits, a very
    // large benchmark picture is not refused for its size.
    bool read() { return tessary::read_jpeg(image, report, input, tessary::Limits::unlimited(), settings); }
    // A true return is not enough: the report must be free of failures too.
    bool decode() { return tessary::decode_jpeg_scans(image, report) && !report.failed(); }
};

bool read_and_decode(JpegParts& parts) { return parts.read() && parts.decode(); }

void finish(benchmark::State& state) {
    // All four benchmarks count the size of the whole JPEG file, whatever the step really handles,
    // so their rates can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg_input().size()));
}

void BM_read(benchmark::State& state) {
    for (auto _ : state) {
        // New parts for every pass; allocating and freeing them falls within the measured time.
        auto parts = std::make_unique<JpegParts>();
        if (!parts->read()) return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(parts->image.huffman_data.data());
    }
    finish(state);
}

void BM_decode(benchmark::State& state) {
    for (auto _ : state) {
        // Decoding needs a freshly read frame each time, so reading is repeated with the clock
        // stopped.
        state.PauseTiming();
        auto parts = std::make_unique<JpegParts>();
        if (!parts->read()) return state.SkipWithError("read failed");
        state.ResumeTiming();
        if (!parts->decode()) return state.SkipWithError("decode failed");
        state.PauseTiming();
        // Freed while the clock is stopped, so the release of the image is not charged to
        // decoding. The clock then has to run again before the loop goes on.
        parts.reset();
        state.ResumeTiming();
    }
    finish(state);
}

void BM_encode(benchmark::State& state) {
    // Read and decoded once, outside the timing; every pass then encodes the same image again.
    auto parts = std::make_unique<JpegParts>();
    if (!read_and_decode(*parts)) return state.SkipWithError("decode failed");
    for (auto _ : state)
        if (!tessary::encode_jpeg_scans(parts->image, parts->report, jpeg_input().size()))
            return state.SkipWithError("encode failed");
    finish(state);
}

void BM_merge(benchmark::State& state) {
    auto parts = std::make_unique<JpegParts>();
    if (!read_and_decode(*parts)) return state.SkipWithError("decode failed");
    for (auto _ : state) {
        // Starts empty in each pass, so the time includes growing the output buffer.
        Bytes out;
        if (!tessary::assemble_jpeg(parts->image, parts->report, parts->image.header_data, out))
            return state.SkipWithError("merge failed");
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

}  // namespace

BENCHMARK(BM_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_merge)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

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

#include "codec/codec_context.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& jpeg_input() {
    static const Bytes bytes = [] {
        const char* path = std::getenv("TESSARY_BENCH_JPEG");
        const std::string file =
            path ? path : std::string(TESSARY_FIXTURES) + "/jpeg/large_baseline_q85.jpg";
        std::ifstream in(file, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// A fresh context with its reader just past SOI, as the pipeline hands it over.
std::unique_ptr<tessary::CodecContext> context_for_input() {
    auto ctx = std::make_unique<tessary::CodecContext>();
    const Bytes& input = jpeg_input();
    ctx->input_reader = std::make_unique<tessary::Reader>(input.data(), input.size());
    ctx->input_reader->skip(2);
    return ctx;
}

bool read_and_decode(tessary::CodecContext& ctx) {
    return tessary::read_jpeg(ctx) && tessary::decode_jpeg_scans(ctx) && !ctx.report.failed();
}

void finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg_input().size()));
}

void BM_read(benchmark::State& state) {
    for (auto _ : state) {
        auto ctx = context_for_input();
        if (!tessary::read_jpeg(*ctx)) return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(ctx->image.huffman_data.data());
    }
    finish(state);
}

void BM_decode(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = context_for_input();
        if (!tessary::read_jpeg(*ctx)) return state.SkipWithError("read failed");
        state.ResumeTiming();
        if (!tessary::decode_jpeg_scans(*ctx) || ctx->report.failed()) return state.SkipWithError("decode failed");
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
    finish(state);
}

void BM_encode(benchmark::State& state) {
    auto ctx = context_for_input();
    if (!read_and_decode(*ctx)) return state.SkipWithError("decode failed");
    for (auto _ : state)
        if (!tessary::encode_jpeg_scans(*ctx)) return state.SkipWithError("encode failed");
    finish(state);
}

void BM_merge(benchmark::State& state) {
    auto ctx = context_for_input();
    if (!read_and_decode(*ctx)) return state.SkipWithError("decode failed");
    for (auto _ : state) {
        ctx->output_writer = std::make_unique<tessary::Writer>();
        if (!tessary::merge_jpeg(*ctx)) return state.SkipWithError("merge failed");
    }
    finish(state);
}

}  // namespace

BENCHMARK(BM_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_merge)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Compression and decompression of one JPEG in memory, whole and step by step.
// The JPEG is $TESSARY_BENCH_JPEG, or the largest fixture when that is unset;
// bench/run_bench.sh makes multi-megapixel ones.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dc_prediction.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "analysis/zero_distribution.h"
#include "format/container.h"
#include "jpeg/failure_report.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "streams/memory_streams.h"
#include "streams/stream_slots.h"

namespace {

using namespace tessary;
using Step = bool (*)();
using Bytes = std::vector<std::uint8_t>;

const std::vector<Step> COMPRESS = {read_jpeg, decode_jpeg_scans, check_value_range, adapt_dct_tables,
                                    apply_dc_prediction, calculate_zero_distribution, compress_to_tsy};
const std::vector<Step> DECOMPRESS = {uncompress_from_tsy, adapt_dct_tables, remove_dc_prediction,
                                      encode_jpeg_scans, merge_jpeg};

Bytes read_input() {
    const char* path = std::getenv("TESSARY_BENCH_JPEG");
    const std::string file = path ? path : std::string(TESSARY_FIXTURES) + "/jpeg/large_baseline_q85.jpg";
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const Bytes& jpeg_input() {
    static const Bytes bytes = read_input();
    return bytes;
}

void start(const Bytes& input) {
    error_level = 0;
    error_threshold = 1;
    auto_settings_flag = true;
    reset_image_state();
    input_reader = std::make_unique<MemoryReader>(input);
    input_reader->skip(2);
    set_output_writer(std::make_unique<MemoryWriter>());
}

// Runs steps [0, count) of a sequence; false once any fails or warns.
bool run(const std::vector<Step>& steps, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!steps[i]() || error_level > 0) return false;
    return true;
}

const Bytes& tsy_input() {
    static const Bytes bytes = [] {
        start(jpeg_input());
        Bytes out;
        if (run(COMPRESS, COMPRESS.size())) out = output_writer->get_data();
        reset_image_state();
        return out;
    }();
    return bytes;
}

// Times step `index` of a sequence, the steps before it run untimed.
void time_step(benchmark::State& state, const std::vector<Step>& steps, const Bytes& input) {
    const std::size_t index = static_cast<std::size_t>(state.range(0));
    if (input.size() < 2) return state.SkipWithError("no input");
    for (auto _ : state) {
        state.PauseTiming();
        start(input);
        const bool ready = run(steps, index);
        state.ResumeTiming();
        if (!ready || !steps[index]() || error_level > 0) return state.SkipWithError(error_message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg_input().size()));
    reset_image_state();
}

void BM_compress(benchmark::State& state) {
    for (auto _ : state) {
        start(jpeg_input());
        if (!run(COMPRESS, COMPRESS.size())) return state.SkipWithError(error_message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg_input().size()));
    reset_image_state();
}

void BM_decompress(benchmark::State& state) {
    if (tsy_input().empty()) return state.SkipWithError("compression failed");
    for (auto _ : state) {
        start(tsy_input());
        if (!run(DECOMPRESS, DECOMPRESS.size())) return state.SkipWithError(error_message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg_input().size()));
    reset_image_state();
}

void BM_compress_step(benchmark::State& state) { time_step(state, COMPRESS, jpeg_input()); }
void BM_decompress_step(benchmark::State& state) {
    if (tsy_input().empty()) return state.SkipWithError("compression failed");
    time_step(state, DECOMPRESS, tsy_input());
}

}  // namespace

BENCHMARK(BM_compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decompress)->Unit(benchmark::kMillisecond);
// Arguments: index of the step in its sequence (read, decode, range, tables,
// prediction, zero lists, container / container, tables, prediction, encode, merge).
// A fixed count of iterations: the untimed steps before a fast one would
// otherwise be run many thousand times.
BENCHMARK(BM_compress_step)->DenseRange(0, 6)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decompress_step)->DenseRange(0, 4)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Compression and decompression of one JPEG in memory, with the time of each
// step as counters. The JPEG is $TESSARY_BENCH_JPEG, or the largest fixture
// when that is unset; bench/run_bench.sh makes multi-megapixel ones.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tessary/tessary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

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

Bytes compressed_input(bool checksum) {
    tessary::Options options;
    options.checksum = checksum;
    Bytes out;
    tessary::compress(jpeg_input().data(), jpeg_input().size(), out, options);
    return out;
}

const Bytes& tsy_input() {
    static const Bytes bytes = compressed_input(false);
    return bytes;
}

// With a checksum block, which every decompression checks.
const Bytes& tsy_checksum_input() {
    static const Bytes bytes = compressed_input(true);
    return bytes;
}

// Adds up the milliseconds of every step by name.
class StepTimes final : public tessary::StepObserver {
public:
    void step_finished(const char* name, bool, int milliseconds) override { total_[name] += milliseconds; }
    void report(benchmark::State& state) const {
        for (const auto& [name, ms] : total_)
            state.counters[name] = benchmark::Counter(ms / static_cast<double>(state.iterations()));
    }

private:
    std::map<std::string, double> total_;
};

void run(benchmark::State& state, const Bytes& input, bool compress) {
    if (input.size() < 2) return state.SkipWithError("no input");
    tessary::Context context;
    StepTimes times;
    tessary::Options options;
    options.observer = &times;
    Bytes out;
    for (auto _ : state) {
        const tessary::Result result = compress ? context.compress(input.data(), input.size(), out, options)
                                                : context.decompress(input.data(), input.size(), out, options);
        if (!result.ok()) return state.SkipWithError(result.message.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg_input().size()));
    times.report(state);
}

void BM_compress(benchmark::State& state) { run(state, jpeg_input(), true); }
void BM_decompress(benchmark::State& state) { run(state, tsy_input(), false); }
void BM_decompress_checksum(benchmark::State& state) { run(state, tsy_checksum_input(), false); }

}  // namespace

// Step counters are milliseconds per iteration.
BENCHMARK(BM_compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decompress_checksum)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

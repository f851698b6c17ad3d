// The CRC-32C of the checksum block, in bytes per second: what checking a
// restored JPEG adds to its decompression (compare BM_decompress and
// BM_decompress_checksum of pipeline_bench).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "format/crc32c.h"

namespace {

void BM_crc32c(benchmark::State& state) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)));
    std::uint32_t seed = 1;
    for (auto& byte : data) byte = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    for (auto _ : state) benchmark::DoNotOptimize(tessary::crc32c(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_crc32c)->Arg(4096)->Arg(1 << 24);

BENCHMARK_MAIN();

// The bands of partitioned files coded and decoded on several threads, for
// the ThreadSanitizer build: every JPEG in the folder is compressed into
// bands on threads, two files at once, then restored on threads and compared.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/context_state.h"
#include "codec/pipeline.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tessary;

// Codes one buffer in either direction with a context of its own, and succeeds only if the steps
// pass and the report stays at Level::none. The main program runs it on two threads, which share
// the input files read-only and the atomic counters, while each call codes with four threads.
bool code(const Bytes& input, FileType type, int partitions, int threads, Bytes& output) {
    CodecContext ctx;
    Options options;
    options.threads = threads;
    start_file(ctx, type, options);
    ctx.partitions = partitions;
    ctx.input_reader = reader_past_magic(input.data(), input.size());
    ctx.output_writer = std::make_unique<Writer>();
    const bool ok = run_steps(ctx, forward_steps(type), nullptr) && ctx.report.level == Level::none;
    output = ctx.output_writer->take_data();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s JPEG_DIR\n", argv[0]);
        return 2;
    }
    std::vector<Bytes> jpegs;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() != ".jpg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        jpegs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::atomic<int> restored{0}, wrong{0};
    std::vector<std::thread> files;
    // Thread 0 takes the even-numbered files with 3 partitions, thread 1 the odd ones with 3 + 5 =
    // 8.
    for (int t = 0; t < 2; ++t) {
        files.emplace_back([&, t] {
            for (std::size_t i = t; i < jpegs.size(); i += 2) {
                Bytes tsy, back;
                // A JPEG that does not compress is skipped and counts as neither wrong nor
                // restored.
                if (!code(jpegs[i], FileType::jpeg, 3 + 5 * t, 4, tsy)) continue;
                if (!code(tsy, FileType::tsy, 0, 4, back) || back != jpegs[i]) ++wrong;
                ++restored;
            }
        });
    }
    // The counters are final only once both threads are joined.
    for (std::thread& f : files) f.join();
    // At least half the files must have compressed, or the run proves too little: with 10 files, 4
    // fail and 5 pass.
    if (wrong > 0 || restored * 2 < static_cast<int>(jpegs.size())) {
        std::fprintf(stderr, "%d of %d partitioned files did not come back\n", wrong.load(), restored.load());
        return 1;
    }
    std::printf("%d partitioned files restored on threads\n", restored.load());
    return 0;
}

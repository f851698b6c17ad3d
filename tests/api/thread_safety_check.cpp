/*
 * Builds a reference result for each .jpg file of a folder on a single context, then lets several
 * threads, each with a context of its own, repeat the work and compares bytes, code and message
 * with that reference. The samples are complete before the first worker starts and are only read
 * afterwards, so the workers share them without a lock. What the workers write in common is the
 * problem text, under the mutex, and an atomic flag.
 */
#include "thread_safety_check.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "tessary/tessary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::string name;
    Bytes jpeg;
    Bytes tsy;  // the single-threaded result
    tessary::ErrorCode code = tessary::ErrorCode::ok;
    std::string message;
};

std::vector<Sample> load(const std::string& dir) {
    std::vector<Sample> samples;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".jpg") paths.push_back(entry.path());
    // The iteration order of a directory is unspecified; sorting gives each run the same split of
    // files over threads.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        samples.push_back({path.filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}), {}});
    }
    return samples;
}

}  // namespace

bool thread_safety_check(const std::string& dir, int threads, std::string& problem) {
    std::vector<Sample> samples = load(dir);
    if (samples.empty()) {
        problem = "no JPEG in " + dir;
        return false;
    }
    tessary::Context single;
    std::size_t compressed = 0;
    for (Sample& s : samples) {
        const tessary::Result r = single.compress(s.jpeg.data(), s.jpeg.size(), s.tsy);
        s.code = r.code;
        s.message = r.message;
        compressed += r.ok();
    }
    // Files that fail everywhere would agree with their empty results; most
    // fixtures are ordinary photographs that must compress.
    if (compressed * 4 < samples.size() * 3) {
        // Reached with 7 of 10 files compressed (28 < 30), but not with 8 (32).
        problem = std::to_string(samples.size() - compressed) + " of " + std::to_string(samples.size()) +
                  " files do not compress on one thread";
        return false;
    }

    std::mutex mutex;
    std::atomic<bool> ok{true};
    const std::size_t rounds = 3;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop changes it while the worker runs.
        workers.emplace_back([&, t] {
            tessary::Context context;
            Bytes tsy, jpeg;
            // Every other thread also models segments and codes scans on threads of its own.
            tessary::Options options;
            options.threads = t % 2 == 0 ? 1 : 3;
            // Each index goes to exactly one thread, so each file is coded `rounds` times. With 8
            // threads and 5 files the indices are 0 to 14: thread 0 takes 0 and 8, which are files
            // 0 and 3.
            for (std::size_t i = t; i < samples.size() * rounds; i += threads) {
                const Sample& s = samples[i % samples.size()];
                const tessary::Result c = context.compress(s.jpeg.data(), s.jpeg.size(), tsy, options);
                bool same = tsy == s.tsy && c.code == s.code && c.message == s.message;
                // A file that failed on one thread has to fail here with the same code and
                // message, and has nothing to decompress.
                if (same && c.ok()) {
                    context.decompress(tsy.data(), tsy.size(), jpeg, options);  // larger scans in bands
                    same = jpeg == s.jpeg;
                }
                if (!same) {
                    std::lock_guard<std::mutex> lock(mutex);
                    problem += s.name + " differs on thread " + std::to_string(t) + "\n";
                    ok = false;
                }
            }
        });
    }
    // The workers hold references to locals of this function, so all must end before it returns.
    for (std::thread& w : workers) w.join();
    return ok;
}

#include "format/segment_threads.h"
#include "format/segment_threads_testing.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "coder/range_log.h"
#include "common/constants.h"
#include "format/segments.h"

namespace tessary {
namespace {

// Logs of segments ahead of the one being coded are held up to as many
// bytes as the coefficients take, and 64 MB at most, so that threads do not
// double the memory a compression needs; their threads wait beyond it. The
// segment being coded is never held back, so the coding thread always has
// work.
constexpr std::size_t MAX_HELD_BYTES = std::size_t(64) << 20;
constexpr std::size_t COEFFICIENT_BYTES_PER_BLOCK = 64 * sizeof(std::int16_t);
// Chunks kept for reuse: new chunks cost page faults.
constexpr std::size_t SPARE_CHUNKS = 8;
// Below this many blocks threads cost more than they save.
constexpr long MIN_BLOCKS_FOR_THREADS = 4096;

// Thrown into a waiting modelling thread when the compression ends early.
struct Cancelled {};

bool encode_in_turn(const SegmentParts& parts, ArithmeticEncoder& coder) {
    for (int c = 0; c < parts.image.component_count; ++c) {
        for (SegmentEncoder encode : SEGMENT_ENCODERS)
            if (!encode(parts, coder, c)) return false;
    }
    return true;
}

long block_total(const SegmentParts& parts) {
    long blocks = 0;
    for (int c = 0; c < parts.image.component_count; ++c) blocks += parts.image.components[c].block_count;
    return blocks;
}

// The encoders fail only on settings without a table row; they must not
// fail on a modelling thread, where the report is not theirs to set.
bool worth_threads(const SegmentParts& parts, int threads) {
    if (threads < 2) return false;
    for (int c = 0; c < parts.image.component_count; ++c) {
        if (!segment_count_in_range(parts.settings.segment_count[c]) ||
            !noise_threshold_in_range(parts.settings.noise_threshold[c]))
            return false;
    }
    return block_total(parts) >= MIN_BLOCKS_FOR_THREADS;
}

class SegmentJobs {
public:
    SegmentJobs(const SegmentParts& parts, int workers, const SegmentThreading& threading,
                SegmentThreadsProbe& probe)
        : parts_(parts), threading_(threading), probe_(probe) {
        // The costliest job by far is the inner coefficients of the
        // component with the most blocks; the coding thread would only wait
        // for its log, so it codes that one itself.
        int most_blocks = -1;
        for (int c = 0; c < parts.image.component_count; ++c) {
            const int blocks = parts.image.components[c].block_count;
            for (SegmentEncoder encode : SEGMENT_ENCODERS) {
                if (encode == encode_inner_coefficients && blocks > most_blocks) {
                    most_blocks = blocks;
                    own_ = jobs_.size();
                }
                jobs_.emplace_back(c, encode);
            }
        }
        spare_.reserve(SPARE_CHUNKS);
        const std::size_t wanted = std::min(static_cast<std::size_t>(workers), jobs_.size() - 1);
        threads_.reserve(wanted);
        try {
            for (std::size_t w = 0; w < wanted; ++w) threads_.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer threads, or none: the coding thread takes what is left.
            // (The constructor must not throw once a thread runs: only the
            // destructor joins them.)
        }
    }

    ~SegmentJobs() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        consumed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    SegmentJobs(const SegmentJobs&) = delete;
    SegmentJobs& operator=(const SegmentJobs&) = delete;

    bool code_all(ArithmeticEncoder& coder) {
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            Job& job = jobs_[i];
            std::unique_lock<std::mutex> lock(mutex_);
            current_ = i;
            consumed_.notify_all();
            const bool leave = probe_.others_take_all && !threads_.empty();
            if (i == own_ || (next_ == i && !leave)) {  // code it here, directly
                if (next_ == i) ++next_;
                lock.unlock();
                if (!job.encode(parts_, coder, job.component)) return false;
                continue;
            }
            for (;;) {
                produced_.wait(lock, [&] { return !job.chunks.empty() || job.done; });
                if (job.chunks.empty()) break;
                RangeLog::Chunk chunk = std::move(job.chunks.front());
                job.chunks.pop_front();
                held_ -= chunk.size();
                lock.unlock();
                consumed_.notify_all();
                coder.replay(chunk.data(), chunk.size());
                lock.lock();
                if (spare_.size() < SPARE_CHUNKS) spare_.push_back(std::move(chunk));
            }
            if (job.error) std::rethrow_exception(job.error);
            if (!job.ok) return false;
            ++probe_.coded_from_logs;
        }
        return true;
    }

private:
    struct Job {
        Job(int c, SegmentEncoder e) : component(c), encode(e) {}
        int component;
        SegmentEncoder encode;
        std::deque<RangeLog::Chunk> chunks;  // logged, not coded yet
        bool done = false;
        bool ok = false;
        std::exception_ptr error;
    };

    class JobSink final : public RangeLog::Sink {
    public:
        JobSink(SegmentJobs& jobs, std::size_t index) : jobs_(jobs), index_(index) {}
        void take(RangeLog::Chunk&& chunk) override { jobs_.hand_over(index_, std::move(chunk)); }
        RangeLog::Chunk next_chunk() override { return jobs_.spare_chunk(); }

    private:
        SegmentJobs& jobs_;
        std::size_t index_;
    };

    void work() {
        for (;;) {
            std::size_t i = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (next_ == own_) ++next_;
                if (cancelled_ || next_ == jobs_.size()) return;
                i = next_++;
            }
            Job& job = jobs_[i];
            bool ok = false;
            std::exception_ptr error;
            try {
                JobSink sink(*this, i);
                RangeLog log(sink, threading_.chunk_words);
                ArithmeticEncoder recorder(log);
                ok = job.encode(parts_, recorder, job.component);
                recorder.finish();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job.done = true;
                job.ok = ok;
                job.error = error;
            }
            produced_.notify_one();
        }
    }

    void hand_over(std::size_t i, RangeLog::Chunk&& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        consumed_.wait(lock, [&] { return cancelled_ || i == current_ || held_ < threading_.held_words; });
        if (cancelled_) throw Cancelled{};
        held_ += chunk.size();
        jobs_[i].chunks.push_back(std::move(chunk));
        lock.unlock();
        produced_.notify_one();
    }

    RangeLog::Chunk spare_chunk() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return RangeLog::Chunk();
        RangeLog::Chunk chunk = std::move(spare_.back());
        spare_.pop_back();
        return chunk;
    }

    const SegmentParts parts_;
    const SegmentThreading threading_;
    SegmentThreadsProbe& probe_;
    std::vector<Job> jobs_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable produced_;  // a chunk or the end of a job is there
    std::condition_variable consumed_;  // held_ fell, current_ moved or cancelled_
    std::size_t own_ = 0;      // the job the coding thread keeps for itself
    std::size_t next_ = 0;     // jobs below are taken
    std::size_t current_ = 0;  // the job being coded
    std::size_t held_ = 0;     // words logged and not coded yet
    bool cancelled_ = false;
    std::vector<RangeLog::Chunk> spare_;
};

}  // namespace

bool encode_segments_with(const SegmentParts& parts, ArithmeticEncoder& coder, int threads,
                          const SegmentThreading& threading, SegmentThreadsProbe& probe) {
    if (!worth_threads(parts, threads)) return encode_in_turn(parts, coder);
    SegmentJobs jobs(parts, threads - 1, threading, probe);
    return jobs.code_all(coder);
}

bool encode_segments_with(const SegmentParts& parts, ArithmeticEncoder& coder, int threads,
                          const SegmentThreading& threading) {
    SegmentThreadsProbe probe;
    return encode_segments_with(parts, coder, threads, threading, probe);
}

bool encode_segments(const SegmentParts& parts, ArithmeticEncoder& coder, int threads,
                     SegmentThreadsProbe& probe) {
    const std::size_t held_bytes =
        std::min(MAX_HELD_BYTES, static_cast<std::size_t>(block_total(parts)) * COEFFICIENT_BYTES_PER_BLOCK);
    return encode_segments_with(parts, coder, threads,
                                {held_bytes / sizeof(RangeLog::Word), RangeLog::CHUNK_WORDS}, probe);
}

bool encode_segments(const SegmentParts& parts, ArithmeticEncoder& coder, int threads) {
    SegmentThreadsProbe probe;
    return encode_segments(parts, coder, threads, probe);
}

}  // namespace tessary

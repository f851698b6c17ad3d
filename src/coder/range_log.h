// Decisions kept instead of coded: an encoder in recording mode writes each
// interval it would narrow to into a RangeLog, so that modelling can run on
// another thread while one encoder codes the logs in the file's order
// (ArithmeticEncoder::replay gives the very bytes coding them directly
// would have). One word a decision; totals of 2^10 and more take three.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

class RangeLog {
public:
    using Word = std::uint32_t;
    using Chunk = std::vector<Word>;
    static constexpr std::size_t CHUNK_WORDS = std::size_t(1) << 16;

    // Receives the log in chunks, in order. take() may block (to bound the
    // memory held) and may throw; next_chunk() gives an empty chunk to fill,
    // recycled where possible.
    class Sink {
    public:
        virtual void take(Chunk&& chunk) = 0;
        virtual Chunk next_chunk() = 0;

    protected:
        ~Sink() = default;
    };

    // chunk_words: at least 3.
    explicit RangeLog(Sink& sink, std::size_t chunk_words = CHUNK_WORDS) : sink_(sink), chunk_words_(chunk_words) {}
    ~RangeLog() = default;  // what close() did not hand over is dropped
    RangeLog(const RangeLog&) = delete;
    RangeLog& operator=(const RangeLog&) = delete;

    // REQUIRES: low < high <= total, 2 <= total <= 2^29.
    void add(std::uint32_t low, std::uint32_t high, std::uint32_t total) {
        if (end_ - next_ < 3) start_chunk();
        if (total < NARROW_LIMIT) {  // every binary decision, most symbols
            *next_++ = total | low << FIELD_BITS | high << 2 * FIELD_BITS;
            return;
        }
        *next_++ = WIDE | total;
        *next_++ = low;
        *next_++ = high;
    }
    // Hands over what is left. Later adds start a new chunk.
    void close();

    // Decodes the entry at words[i], advancing i past it. @return whether
    // it is a narrow one, whose total is below 2^10.
    static bool unpack(const Word* words, std::size_t& i, std::uint32_t& low, std::uint32_t& high,
                       std::uint32_t& total) {
        const Word w = words[i++];
        if ((w & WIDE) == 0) {
            total = w & FIELD;
            low = (w >> FIELD_BITS) & FIELD;
            high = w >> 2 * FIELD_BITS;
            return true;
        }
        total = w & ~WIDE;
        low = words[i++];
        high = words[i++];
        return false;
    }
    static constexpr int FIELD_BITS = 10;
    static constexpr std::uint32_t NARROW_LIMIT = std::uint32_t(1) << FIELD_BITS;

private:
    static constexpr Word FIELD = NARROW_LIMIT - 1;
    static constexpr Word WIDE = Word(1) << 31;  // never set in a narrow entry: high < 2^10

    void start_chunk();

    Sink& sink_;
    std::size_t chunk_words_;
    Chunk chunk_;  // chunk_words_ long while filled: [data, next_) is the log
    Word* next_ = nullptr;
    Word* end_ = nullptr;
};

}  // namespace tessary

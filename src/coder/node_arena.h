// Bump allocator for the nodes and tables of one model: chunks are freed all
// at once when the arena goes, so coding never returns memory piecemeal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessary {

class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // @return `bytes` bytes of uninitialised memory, aligned for any pointer
    // or integer type. Throws std::bad_alloc when memory runs out.
    void* allocate(std::size_t bytes) {
        bytes = (bytes + ALIGN - 1) & ~(ALIGN - 1);
        if (bytes > left_) add_chunk(bytes);
        void* p = next_;
        next_ += bytes;
        left_ -= bytes;
        return p;
    }

private:
    static constexpr std::size_t ALIGN = alignof(std::max_align_t);
    static constexpr std::size_t FIRST_CHUNK = 1024;
    static constexpr std::size_t LARGEST_CHUNK = std::size_t(1) << 20;

    // Starts a chunk that holds at least `bytes`; chunks grow geometrically
    // so small models stay small and large ones need few chunks.
    void add_chunk(std::size_t bytes);

    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunk_size_ = FIRST_CHUNK;
};

}  // namespace tessary

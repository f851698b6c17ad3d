// Caps what one fuzz input may hold at once. A frame can declare up to
// 65535x65535 pixels; on a real machine such an allocation fails, and the
// library must then report "out of memory error". Here an allocation that would
// take the input's live total past the budget throws std::bad_alloc instead of
// exhausting the fuzzer's memory.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "fuzz_pipeline.h"

namespace {

constexpr std::size_t BUDGET = std::size_t(128) << 20;
std::size_t live_bytes = 0;
std::size_t baseline = 0;

void* allocate(std::size_t n) noexcept {
    const std::size_t used = live_bytes > baseline ? live_bytes - baseline : 0;
    if (n > BUDGET || used > BUDGET - n) return nullptr;
    void* p = std::malloc(n ? n : 1);
    if (p) live_bytes += malloc_usable_size(p);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

void* allocate_or_throw(std::size_t n) {
    void* p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace fuzz {
void start_allocation_budget() { baseline = live_bytes; }
}  // namespace fuzz

void* operator new(std::size_t n) { return allocate_or_throw(n); }
void* operator new[](std::size_t n) { return allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

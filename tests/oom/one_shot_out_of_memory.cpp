// The one-shot calls report a context they cannot allocate as a result, never
// as an exception. A program of its own, since it replaces operator new.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "tessary/tessary.h"

namespace {
// Large requests fail, as when a context's state no longer fits; the small
// ones of a result's message still succeed.
bool refuse_allocations = false;
constexpr std::size_t LARGE = 1024;
}

void* operator new(std::size_t size) {
    if (refuse_allocations && size >= LARGE) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    std::vector<std::uint8_t> out;
    tessary::ImageInfo info;
    tessary::Result results[4];
    refuse_allocations = true;
    try {
        results[0] = tessary::compress(jpeg.data(), jpeg.size(), out);
        results[1] = tessary::decompress(jpeg.data(), jpeg.size(), out);
        results[2] = tessary::process(jpeg.data(), jpeg.size(), out);
        results[3] = tessary::inspect(jpeg.data(), jpeg.size(), info);
    } catch (...) {
        refuse_allocations = false;
        std::puts("a one-shot call threw");
        return 1;
    }
    refuse_allocations = false;
    for (int i = 0; i < 4; ++i) {
        if (results[i].code != tessary::ErrorCode::out_of_memory) {
            std::printf("call %d: %s\n", i, tessary::error_code_name(results[i].code));
            return 1;
        }
    }
    return 0;
}

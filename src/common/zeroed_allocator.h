// An allocator whose memory starts out zero: its blocks come from calloc,
// which takes fresh pages for large ones and need not write them, and
// elements that are value-initialised are left as they are. Pages nobody
// writes (the all-zero stretches of a sparse image's coefficient planes) are
// then never given memory of their own, nor cleared.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessary {

template <typename T>
struct ZeroedAllocator {
    // All-zero bytes are a value-initialised element only for these.
    static_assert(std::is_arithmetic_v<T>, "zeroed buffers hold numbers");
    using value_type = T;

    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
#if defined(TESSARY_ZEROED_THROUGH_NEW)
        // For builds that account every allocation through operator new (the
        // fuzz targets' cap on memory).
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = ::operator new(n * sizeof(T));
        std::memset(p, 0, n * sizeof(T));
#else
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr && n != 0) throw std::bad_alloc();
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept {
#if defined(TESSARY_ZEROED_THROUGH_NEW)
        ::operator delete(p);
#else
        std::free(p);
#endif
    }

    // The memory is zero: a value-initialised element is left as it is.
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const ZeroedAllocator<U>&) const noexcept {
        return false;
    }
};

// A buffer of zeros of a number type T, to be made whole only (ZeroedVector<T>(n)):
// one grown after it shrank would keep the old values past its former end.
template <typename T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

}  // namespace tessary

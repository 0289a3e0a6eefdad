// Frame- and picture-sized buffers: blocks of 2 MB and more are aligned to 2 MB and marked for
// transparent huge pages, so touching them the first time costs a few page faults instead of
// thousands (on virtual machines each fault is expensive, and a 1080p frame is 2000 pages).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace vix {

// At least 64-byte aligned; never null (std::bad_alloc). Free with std::free.
void* AllocateLarge(size_t bytes);

template <class T>
struct THugePageAllocator {
    using value_type = T;

    THugePageAllocator() = default;
    template <class U>
    THugePageAllocator(const THugePageAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) { std::free(p); }

    template <class U>
    bool operator==(const THugePageAllocator<U>&) const { return true; }
};

template <class T>
using THugeVector = std::vector<T, THugePageAllocator<T>>;

}  // namespace vix

/*
 * Allocates buffers rounded up to 64 bytes, or, from 2 MB up, to 2 MB with a huge-page hint. A
 * request for zero bytes still gets one aligned block.
 */
#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vix {

void* AllocateLarge(size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    const bool huge = bytes >= kHuge;
    const size_t align = huge ? kHuge : 64;
    if (bytes > size_t(-1) - align) throw std::bad_alloc();
    const size_t rounded = (bytes + align - 1) & ~(align - 1);
    void* p = std::aligned_alloc(align, rounded ? rounded : align);
    if (!p) throw std::bad_alloc();
    if (huge) ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages nothing changes
    return p;
}

}  // namespace vix

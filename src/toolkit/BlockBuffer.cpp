#include "toolkit/BlockBuffer.h"

#include <sys/mman.h>

#include <new>

TBlockBuffer MakeBlockBuffer(size_t Size)
{
    constexpr size_t HugePage = size_t{2} << 20;
    if (Size < HugePage / 2) {
        void* bytes = std::malloc(Size > 0 ? Size : 1);
        if (!bytes)
            throw std::bad_alloc();
        return TBlockBuffer(static_cast<uint8_t*>(bytes));
    }
    // Whole huge pages, aligned to them: only those can be backed by one.
    const size_t rounded = (Size + HugePage - 1) / HugePage * HugePage;
    void* bytes = std::aligned_alloc(HugePage, rounded);
    if (!bytes)
        throw std::bad_alloc();
    // Only a hint: refused, the buffer works the same in small pages.
    madvise(bytes, rounded, MADV_HUGEPAGE);
    return TBlockBuffer(static_cast<uint8_t*>(bytes));
}

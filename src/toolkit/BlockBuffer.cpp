#include "toolkit/BlockBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr size_t HugePage = size_t{2} << 20;
// Mappings given back are kept for the next buffers of their size: the scans of an analysis open a reader
// after another, and a fresh mapping costs its page faults (and the clearing of its huge pages) again.
constexpr size_t KeptBytes = size_t{32} << 20;

struct TKeptMappings {
    std::mutex Lock;
    std::vector<std::pair<size_t, uint8_t*>> Mappings;
    size_t Bytes = 0;
};

TKeptMappings& Kept()
{
    // Never destroyed: buffers may be given back while the program ends.
    static auto* kept = new TKeptMappings;
    return *kept;
}

uint8_t* TakeKeptMapping(size_t Size)
{
    TKeptMappings& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.Lock);
    for (auto it = kept.Mappings.begin(); it != kept.Mappings.end(); ++it)
        if (it->first == Size) {
            uint8_t* bytes = it->second;
            kept.Bytes -= Size;
            kept.Mappings.erase(it);
            return bytes;
        }
    return nullptr;
}

bool KeepMapping(uint8_t* Bytes, size_t Size)
{
    TKeptMappings& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.Lock);
    if (kept.Bytes + Size > KeptBytes)
        return false;
    try {
        kept.Mappings.emplace_back(Size, Bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    kept.Bytes += Size;
    return true;
}

} // namespace

void TBlockBufferFree::operator()(uint8_t* Bytes) const noexcept
{
    if (Mapped == 0)
        std::free(Bytes);
    else if (!KeepMapping(Bytes, Mapped))
        munmap(Bytes, Mapped);
}

TBlockBuffer MakeBlockBuffer(size_t Size)
{
    if (Size < HugePage / 2) {
        void* bytes = std::malloc(Size > 0 ? Size : 1);
        if (!bytes)
            throw std::bad_alloc();
        return TBlockBuffer(static_cast<uint8_t*>(bytes));
    }
    // Whole huge pages, aligned to them: only those can be backed by one. The mapping is taken a huge page
    // larger and trimmed to the aligned part.
    const size_t rounded = (Size + HugePage - 1) / HugePage * HugePage;
    if (uint8_t* kept = TakeKeptMapping(rounded))
        return TBlockBuffer(kept, TBlockBufferFree{rounded});
    void* mapped = mmap(nullptr, rounded + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* first = static_cast<uint8_t*>(mapped);
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(first) + HugePage - 1) & ~(HugePage - 1));
    if (aligned > first)
        munmap(first, static_cast<size_t>(aligned - first));
    if (const size_t behind = static_cast<size_t>(first + rounded + HugePage - (aligned + rounded)); behind > 0)
        munmap(aligned + rounded, behind);
    // Only a hint: refused, the buffer works the same in small pages.
    madvise(aligned, rounded, MADV_HUGEPAGE);
    return TBlockBuffer(aligned, TBlockBufferFree{rounded});
}

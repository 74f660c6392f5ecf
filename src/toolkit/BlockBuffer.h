#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Gives back what MakeBlockBuffer took: a mapping of its own (Mapped bytes), or the heap's.
struct TBlockBufferFree {
    size_t Mapped = 0;
    void operator()(uint8_t* Bytes) const noexcept;
};

// The buffer of a big block of a file (a read cache, a block read ahead, a writer's ring). Its bytes are left
// as they come.
using TBlockBuffer = std::unique_ptr<uint8_t[], TBlockBufferFree>;

// A buffer of at least Size bytes. One of a megabyte or more is a mapping of its own, laid out in huge pages
// where the system offers them: its first fill then takes a page fault per 2 MiB instead of one per 4 KiB, and
// on virtual machines a page fault costs as much as reading a few hundred kilobytes. (From the heap, such a
// buffer may share its pages with others and miss the huge pages.) Throws std::bad_alloc when there is no
// memory.
TBlockBuffer MakeBlockBuffer(size_t Size);

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Frees what MakeBlockBuffer allocated.
struct TBlockBufferFree {
    void operator()(uint8_t* Bytes) const noexcept { std::free(Bytes); }
};

// The buffer of a big block of a file (a read cache, a block read ahead). Its bytes are left as they come.
using TBlockBuffer = std::unique_ptr<uint8_t[], TBlockBufferFree>;

// A buffer of at least Size bytes. One of a megabyte or more is laid out in huge pages where the system
// offers them: the first fill of a fresh buffer then takes a page fault per 2 MiB instead of one per 4 KiB,
// and a page fault costs about as much as reading the page. Throws std::bad_alloc when there is no memory.
TBlockBuffer MakeBlockBuffer(size_t Size);

#pragma once

#include <cstdint>
#include <string>

// A recording of at least MinBytes made from a real capture by repeating its packets with continuity
// counters kept continuous; made once per run in $TEVARO_BENCH_DIR (default /tmp) and read once so that it
// sits in the page cache.
const std::string& BenchRecording(int64_t MinBytes = int64_t(1) << 30);

// Reads a whole file sequentially in blocks of BlockSize bytes; returns the bytes read.
int64_t BareSequentialRead(const std::string& File, int BlockSize);

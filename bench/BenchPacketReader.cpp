#include "BenchRecording.h"

#include "toolkit/TSPacketReader.h"

#include <benchmark/benchmark.h>

namespace {

// The reader's default cache size, so the bare read does the same system calls.
constexpr int BlockSize = 1'880'000;

void BM_BareSequentialRead(benchmark::State& state)
{
    const std::string& file = BenchRecording();
    int64_t bytes = 0;
    for (auto _ : state)
        bytes += BareSequentialRead(file, BlockSize);
    state.SetBytesProcessed(bytes);
}

void BM_PacketReaderAllChecks(benchmark::State& state)
{
    const std::string& file = BenchRecording();
    int64_t bytes = 0;
    int64_t gaps = 0;
    for (auto _ : state) {
        TTSPacketReader reader;
        reader.SetFileName(file);
        // A handler makes the continuity check do its full work.
        reader.OnDisconinuity = [&](TTSPacketReader&, int64_t, int, int, int) { ++gaps; };
        reader.SetActive(true);
        if (!reader.Active()) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        while (!reader.Eof())
            reader.NextPacket();
        bytes += reader.FileSize();
        benchmark::DoNotOptimize(reader.CurrentPacket.Data[0]);
    }
    state.SetBytesProcessed(bytes);
    state.counters["gaps"] = static_cast<double>(gaps);
}

} // namespace

BENCHMARK(BM_BareSequentialRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PacketReaderAllChecks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

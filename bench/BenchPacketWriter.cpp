#include "toolkit/TSPacketWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int64_t TotalBytes = int64_t(1) << 30;
constexpr int64_t TotalPackets = TotalBytes / TSPacketSize;
// A ring of 30,000 packets hands blocks of 10,000 packets (1.88 MB) to the write thread.
constexpr int RingPackets = 30'000;
constexpr int BlockPackets = RingPackets / 3;

std::string OutputName()
{
    const char* dir = std::getenv("TEVARO_BENCH_DIR");
    return std::string(dir ? dir : "/tmp") + "/tevaro-bench-written.ts";
}

// The first packets of a real capture, written over and over.
const std::vector<TRawPacketBuffer>& SourcePackets()
{
    static const std::vector<TRawPacketBuffer> packets = [] {
        std::ifstream in(std::string(TEVARO_CORPUS_DIR) + "/h264-ac3-dvbsub-1080i.ts", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<TRawPacketBuffer> v(std::min<size_t>(bytes.size() / TSPacketSize, 20'000));
        for (size_t i = 0; i < v.size(); ++i) {
            v[i].Length = TSPacketSize;
            std::memcpy(v[i].Data, bytes.data() + i * TSPacketSize, TSPacketSize);
        }
        return v;
    }();
    return packets;
}

// The same bytes in blocks of the writer's hand-over size, one write call each.
void BM_PacketWriterBareSequentialWrite(benchmark::State& state)
{
    const auto& source = SourcePackets();
    std::vector<uint8_t> block(static_cast<size_t>(BlockPackets) * TSPacketSize);
    for (auto _ : state) {
        std::FILE* f = std::fopen(OutputName().c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot write the output");
            return;
        }
        std::setvbuf(f, nullptr, _IONBF, 0);
        size_t next = 0;
        for (int64_t done = 0; done < TotalPackets;) {
            const int64_t n = std::min<int64_t>(BlockPackets, TotalPackets - done);
            for (int64_t i = 0; i < n; ++i) {
                std::memcpy(block.data() + i * TSPacketSize, source[next].Data, TSPacketSize);
                next = next + 1 == source.size() ? 0 : next + 1;
            }
            std::fwrite(block.data(), 1, static_cast<size_t>(n * TSPacketSize), f);
            done += n;
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * TotalPackets * TSPacketSize);
}

void BM_PacketWriterRing(benchmark::State& state)
{
    const auto& source = SourcePackets();
    for (auto _ : state) {
        TTSPacketWriter writer;
        writer.SetPacketBufferSize(RingPackets);
        writer.SetAutoContinuityCounter(true);
        writer.SetFileName(OutputName());
        writer.SetActive(true);
        if (!writer.Active()) {
            state.SkipWithError("cannot write the output");
            return;
        }
        size_t next = 0;
        for (int64_t i = 0; i < TotalPackets; ++i) {
            writer.WritePacket(source[next], i);
            next = next + 1 == source.size() ? 0 : next + 1;
        }
        if (!writer.Close())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * TotalPackets * TSPacketSize);
}

} // namespace

BENCHMARK(BM_PacketWriterBareSequentialWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PacketWriterRing)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

#include "BenchRecording.h"

#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// Every PES of the recording (H.264 video and AC-3 audio) gathered, with the AC-3 frames parsed and checked.
void BM_PesGatherWithAc3Frames(benchmark::State& state)
{
    const std::string& file = BenchRecording();
    int64_t bytes = 0;
    int64_t pesCount = 0;
    int64_t frames = 0;
    int64_t crcErrors = 0;
    for (auto _ : state) {
        TTSPacketReader reader;
        reader.SetFileName(file);
        std::array<TTSPesReader, 2> pes;
        const int pids[] = {0x3f2, 0x3fd};
        for (size_t i = 0; i < pes.size(); ++i) {
            pes[i].SetPID(pids[i]);
            pes[i].SetActive(true);
            pes[i].SetTSPacketReader(&reader);
        }
        TTSAC3Reader ac3;
        ac3.SetActive(true);
        ac3.SetTSPesReader(&pes[1]);
        ac3.OnCRCError = [&](TTSAC3Reader&, int, int64_t, int64_t) { ++crcErrors; };
        reader.SetActive(true);
        if (!reader.Active()) {
            state.SkipWithError("cannot open the recording");
            return;
        }
        while (!reader.Eof())
            reader.NextPacket();
        bytes += reader.FileSize();
        for (const TTSPesReader& p : pes)
            pesCount += p.PESPacketCount();
        frames += ac3.AC3FrameCount();
    }
    state.SetBytesProcessed(bytes);
    state.counters["pes"] = static_cast<double>(pesCount) / static_cast<double>(state.iterations());
    state.counters["ac3frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["crcErrors"] = static_cast<double>(crcErrors) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_PesGatherWithAc3Frames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

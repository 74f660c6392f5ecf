#include "BenchRecording.h"

#include "analysis/RecordingState.h"
#include "repair/FixCheckRun.h"
#include "shell/HeadlessHost.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The recording's programme as the analysis would leave it: its PMT streams go out, PAT and PMT rebuilt.
bool SetUp(const std::string& File, TRecordingState& State, TTSPatReader& Pat, TTSPmtReader& Pmt)
{
    TTSPacketReader reader;
    reader.SetFileName(File);
    TTSPatReader scanPat;
    scanPat.SetPID(0);
    scanPat.SetActive(true);
    scanPat.SetTSPacketReader(&reader);
    bool patSeen = false;
    scanPat.OnPatReceived = [&](TTSPatReader&) { patSeen = true; };
    reader.SetActive(true);
    for (int i = 0; i < 100'000 && !patSeen && !reader.Eof(); ++i)
        reader.NextPacket();
    scanPat.SetTSPacketReader(nullptr);
    if (!patSeen || scanPat.PATEntryCount() < 1)
        return false;
    const TPatProgram program = scanPat.Programs[0].ProgramNumber != 0 ? scanPat.Programs[0] : scanPat.Programs[1];
    Pmt.SetPID(program.MapPID);
    Pmt.SetActive(true);
    bool pmtSeen = false;
    Pmt.OnPmtReceived = [&](TTSPmtReader&) { pmtSeen = true; };
    Pmt.SetTSPacketReader(&reader);
    reader.GotoFirstPacket();
    for (int i = 0; i < 100'000 && !pmtSeen && !reader.Eof(); ++i)
        reader.NextPacket();
    Pmt.SetTSPacketReader(nullptr);
    Pmt.OnPmtReceived = nullptr;
    if (!pmtSeen || !Pmt.BuildPMTPackets())
        return false;
    Pat.BuildSingleProgramPAT(static_cast<uint16_t>(program.ProgramNumber), static_cast<uint16_t>(program.MapPID),
                              scanPat.TransportStreamID());
    State.PcrPid = Pmt.PcrPid();
    for (int e = 0; e < Pmt.PMTEntryCount(); ++e) {
        const int pid = static_cast<int>(Pmt.PMTEntries(e).PID);
        TFoundPid* f = State.FoundPids.Add();
        f->Pid = pid;
        f->PtsSeen = true;
        State.AddStreamPid(pid);
        TPidStatistics* s = State.PidStatistics.Add();
        s->Pid = pid;
        s->Video = Pmt.PMTEntries(e).IsVideo;
    }
    State.RecordingSize = reader.FileSize();
    return true;
}

// A whole fix run of the recording, without cuts, into a file beside it.
void BM_FixRun(benchmark::State& state)
{
    const std::string& file = BenchRecording();
    const char* dir = std::getenv("TEVARO_BENCH_DIR");
    const std::string out = std::string(dir ? dir : "/tmp") + "/tevaro-bench-fixed.ts";
    int64_t bytes = 0;
    for (auto _ : state) {
        THeadlessHost host(nullptr);
        TRecordingState recording(host, [](const QString&) { return std::optional<int>(); });
        TTSPatReader pat;
        TTSPmtReader pmt;
        if (!SetUp(file, recording, pat, pmt)) {
            state.SkipWithError("cannot set up the recording");
            return;
        }
        TFixCheckRun run(recording, pat, pmt);
        run.CommandLineRun = true;
        run.OnPlaySound = [](TFixCheckRun&, const QString&) {};
        run.SetRecordingFileName(QString::fromStdString(file));
        run.RunJob({TUnattendedJob::Fix, QString::fromStdString(out)});
        if (!run.Succeeded()) {
            state.SkipWithError("the fix run failed");
            return;
        }
        bytes += recording.RecordingSize;
    }
    std::remove(out.c_str());
    std::remove((out.substr(0, out.size() - 3) + ".log").c_str());
    state.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK(BM_FixRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#pragma once

#include "analysis/RecordingState.h"
#include "repair/FixCheckRun.h"
#include "shell/HeadlessHost.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

// A recording state set up by hand for a capture, as the analysis would leave it: the streams of the
// first programme whose PIDs occur in the file, their output-stream entries, the clocks, and PAT and PMT
// rebuilt with the toolkit's builders. Then a fix or check run through a headless host.
class TRunFixture {
public:
    explicit TRunFixture(std::map<QString, int> Settings = {});

    THeadlessHost Host{nullptr};
    std::map<QString, int> Settings;
    TRecordingState State;
    TTSPatReader RebuildPat;
    TTSPmtReader RebuildPmt;
    std::unique_ptr<TFixCheckRun> Run;

    // False when the capture has no programme with streams in it.
    bool SetUpFromCapture(const std::filesystem::path& Capture);
    // A fix run into Output (run mode 0, as an automatic fix); true when it succeeded.
    bool Fix(const std::filesystem::path& Output);
    // A check run; its log goes beside the recording, so a recording of the shared corpus fails the test.
    bool Check();
    QString LogText() const;

    int VideoPid = -1;
    int PmtPid = -1;
    std::filesystem::path Capture;
};

// Packets of each PID of a file, and a hash of each PID's packet bytes behind the 4-byte header.
struct TPidDigest {
    int64_t Packets = 0;
    uint64_t Hash = 1469598103934665603ull;
};
std::map<int, TPidDigest> DigestPids(const std::filesystem::path& File);
// What ffprobe writes with -v error (empty when nothing).
std::string FfprobeErrors(const std::filesystem::path& File);
// "codec_type,id" of each stream whose PID is one of the state's stream PIDs, sorted.
std::string FfprobeStreams(const std::filesystem::path& File, const TRecordingState& State);
// The PTS (seconds) of every packet of the first stream of a kind ("v" or "a").
std::vector<double> FfprobePts(const std::filesystem::path& File, const std::string& Kind);
uint64_t FileHash(const std::filesystem::path& File);

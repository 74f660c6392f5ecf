/*
 * Prepares a fix or check run from nothing but a recording, and digests the files such a run
 * writes. Set-up reads the capture in several passes: one counts PIDs and finds the PAT, the next
 * look for a usable PMT, and the last collects the clocks, which needs the PCR and video PIDs
 * found before. The results land in the shared State and the two rebuilt tables, which the run was
 * given at construction. Set-up must have returned true before Fix or Check is called.
 */
#include "repair/RunFixture.h"

#include "support/TestSupport.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace {

// Returns what the shell command prints to standard output. The exit status is not passed on, and
// a pipe that could not be opened gives an empty string, just like a silent command.
std::string Capture(const std::string& Command)
{
    std::string out;
    // With pclose as deleter the pipe is closed on each way out; a null pipe never reaches it.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(Command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// Inside single quotes the shell neither splits the path at spaces nor expands anything in it.
std::string Quote(const std::filesystem::path& p)
{
    return "'" + p.string() + "'";
}

} // namespace

TRunFixture::TRunFixture(std::map<QString, int> Values)
    : Settings(std::move(Values)),
      State(Host, [this](const QString& Name) -> std::optional<int> {
          // Looked up at each request, so a test may change Settings after construction. A missing
          // name gives nullopt, not 0, which leaves the default to the code that asks. The lambda
          // holds this, so the fixture must stay where it was built.
          auto it = Settings.find(Name);
          return it == Settings.end() ? std::nullopt : std::optional<int>(it->second);
      })
{
    Run = std::make_unique<TFixCheckRun>(State, RebuildPat, RebuildPmt);
    // An empty handler keeps test runs silent.
    Run->OnPlaySound = [](TFixCheckRun&, const QString&) {};
    Run->CommandLineRun = true;
}

// Returns false if the file cannot be opened, has no PAT, has no programme whose PMT lists a
// stream present in the file, or if the PMT cannot be rebuilt. State is filled only after these
// checks.
bool TRunFixture::SetUpFromCapture(const std::filesystem::path& File)
{
    // This is the fixture's member; it hides the function of the same name above.
    Capture = File;
    std::map<int, int64_t> counts;
    std::map<int, int64_t> firstPacket;
    std::set<int> pidsWithPts, pidsWithPcr;
    int64_t firstPcr = -1;
    int64_t packets = 0;
    {
        TTSPacketReader reader;
        reader.SetFileName(File.string());
        reader.SetActive(true);
        if (!reader.Active())
            return false;
        TTSPatReader pat;
        pat.SetPID(0);
        pat.SetActive(true);
        pat.SetTSPacketReader(&reader);
        bool patSeen = false;
        pat.OnPatReceived = [&](TTSPatReader&) { patSeen = true; };
        while (!reader.Eof()) {
            const TTSPacketHeader& h = reader.TSPacketHeader();
            if (h.Valid()) {
                ++counts[h.PID()];
                firstPacket.emplace(h.PID(), reader.PacketIndex());
                // Only the control values from this one up announce an adaptation field, so the
                // PCR flag is not read from payload bytes.
                if (h.AdaptationFieldControl() >= afc_adaptation_field_only && h.AdaptationField().PCRFlag())
                    pidsWithPcr.insert(h.PID());
                bool s, e, d, p;
                int64_t escr, dts, pts;
                // p tells whether a PTS is there and is looked at only after the timestamps were
                // read successfully.
                if (h.PayloadStart() &&
                    TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, h, s, e, d, p, escr, dts, pts) && p)
                    pidsWithPts.insert(h.PID());
            }
            // Invalid packets are counted too, although they enter none of the PID tables.
            ++packets;
            reader.NextPacket();
        }
        pat.SetTSPacketReader(nullptr);
        if (!patSeen)
            return false;
        // The first programme whose PMT lists a stream that is in the file.
        for (int i = 0; i < pat.PATEntryCount() && PmtPid < 0; ++i) {
            const TPatProgram& prog = pat.Programs[static_cast<size_t>(i)];
            // Programme 0 points to the network table and not to a PMT.
            if (prog.ProgramNumber == 0 || !counts.count(prog.MapPID))
                continue;
            // Entries of a programme rejected in an earlier round must not remain.
            RebuildPmt.Clear();
            RebuildPmt.SetPID(prog.MapPID);
            RebuildPmt.SetActive(true);
            bool pmtSeen = false;
            RebuildPmt.OnPmtReceived = [&](TTSPmtReader&) { pmtSeen = true; };
            // Each candidate is searched from the start of the file, and only until its first PMT
            // arrives.
            TTSPacketReader r2;
            r2.SetFileName(File.string());
            RebuildPmt.SetTSPacketReader(&r2);
            r2.SetActive(true);
            while (!r2.Eof() && !pmtSeen)
                r2.NextPacket();
            // RebuildPmt outlives this round, while r2 and the pmtSeen captured by the handler do
            // not. Both links have to be cut before the round ends, also when the programme is
            // rejected.
            RebuildPmt.SetTSPacketReader(nullptr);
            RebuildPmt.OnPmtReceived = nullptr;
            if (!pmtSeen)
                continue;
            bool any = false;
            for (int e = 0; e < RebuildPmt.PMTEntryCount(); ++e)
                any = any || counts.count(static_cast<int>(RebuildPmt.PMTEntries(e).PID));
            if (!any)
                continue;
            PmtPid = prog.MapPID;
            // The output gets a PAT with this programme alone, under the recording's own transport
            // stream id.
            RebuildPat.BuildSingleProgramPAT(static_cast<uint16_t>(prog.ProgramNumber), static_cast<uint16_t>(PmtPid),
                                             pat.TransportStreamID());
        }
    }
    if (PmtPid < 0)
        return false;
    // Backwards, because deleting an entry moves those behind it. The packets are built
    // afterwards, so they list only streams that occur in the file.
    for (int e = RebuildPmt.PMTEntryCount() - 1; e >= 0; --e)
        if (!counts.count(static_cast<int>(RebuildPmt.PMTEntries(e).PID)))
            RebuildPmt.DeleteEntry(e);
    if (!RebuildPmt.BuildPMTPackets())
        return false;

    State.PcrPid = RebuildPmt.PcrPid();
    // Tables count as found PIDs as well, not only streams, and they come in ascending order of
    // PID.
    for (auto [pid, n] : counts) {
        TFoundPid* f = State.FoundPids.Add();
        f->Pid = pid;
        f->PtsSeen = pidsWithPts.count(pid) > 0;
        f->PcrSeen = pidsWithPcr.count(pid) > 0;
        f->PacketCount = n;
    }
    int audio = 0;
    for (int e = 0; e < RebuildPmt.PMTEntryCount(); ++e) {
        const TTSPmtEntry& entry = RebuildPmt.PMTEntries(e);
        const int pid = static_cast<int>(entry.PID);
        State.AddStreamPid(pid);
        TPidStatistics* s = State.PidStatistics.Add();
        s->Pid = pid;
        s->Video = TTSPmtReader::IsVideoType(static_cast<int>(entry.StreamType));
        // AC-3 may come under a private stream type, so the flags of the entry are asked besides
        // the type.
        s->Audio = !s->Video && (entry.IsAudio || entry.IsAC3 || entry.IsEAC3 || TTSPmtReader::IsAudioType(static_cast<int>(entry.StreamType)));
        // The first video in the PMT is the one the run works on. Any video type other than AVC is
        // treated as MPEG-2.
        if (s->Video && VideoPid < 0) {
            VideoPid = pid;
            State.VideoEntryIndex = State.PidStatistics.Count() - 1;
            State.VideoFormat.Kind = entry.StreamType == StreamTypes::AvcVideo ? vk_H264 : vk_MPEG2;
        }
        // Audio streams take their slots in PMT order. A fifth still gets statistics and timing,
        // but no slot.
        if (s->Audio && audio < 4) {
            TAudioInfo& a = State.StreamSlots.AudioStreams[static_cast<size_t>(audio++)];
            a.Pid = pid;
            a.Enabled = true;
            State.StreamSlots.AudioStreamCount = audio;
        }
    }
    // The PCR may travel on a PID of its own that no PMT entry names. 0x1FFF, the null PID, means
    // the programme has no PCR.
    if (State.PcrPid >= 0 && State.PcrPid != 0x1FFF && counts.count(State.PcrPid))
        State.AddStreamPid(State.PcrPid);

    // Clocks: the first PCR and the video's first and last PTS.
    {
        TTSPacketReader reader;
        reader.SetFileName(File.string());
        reader.SetActive(true);
        int64_t firstPts = -1, lastPts = -1;
        TPCRIndexList& list = State.PcrList;
        list.SetLength(100'000);
        while (!reader.Eof()) {
            const TTSPacketHeader& h = reader.TSPacketHeader();
            if (h.Valid() && h.PID() == State.PcrPid && h.AdaptationFieldControl() >= afc_adaptation_field_only &&
                h.AdaptationField().PCRFlag()) {
                if (firstPcr < 0)
                    firstPcr = h.AdaptationField().PCR().PCR();
                list.Add({h.AdaptationField().PCR().PCR(), reader.PacketIndex(), false});
            }
            bool s, e, d, p;
            int64_t escr, dts, pts;
            if (h.Valid() && h.PID() == VideoPid && h.PayloadStart() &&
                TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, h, s, e, d, p, escr, dts, pts) && p) {
                if (firstPts < 0)
                    firstPts = pts;
                // B-frames put PTS out of order in the file, so the last one is the largest seen
                // and not the final one read.
                lastPts = std::max(lastPts, pts);
            }
            reader.NextPacket();
        }
        // firstPcr is still -1 if no PCR was seen, which becomes 0. Dividing by 300 turns the 27
        // MHz clock into the 90 kHz of the PTS, the fallback where the video has none.
        State.FirstPcr = std::max<int64_t>(0, firstPcr);
        State.FirstPcr90k = State.FirstPcr / 300;
        State.FirstPts = firstPts >= 0 ? firstPts : State.FirstPcr90k;
        State.TimeLineStartPts = State.FirstPts;
        // For example, 90'000 to 360'000 gives 270'000, three seconds. Without a video PTS the
        // duration is 0 rather than a difference of two -1 marks.
        State.VideoDuration = firstPts >= 0 ? lastPts - firstPts : 0;
        if (State.VideoEntryIndex >= 0)
            State.PidStatistics[State.VideoEntryIndex].FirstPts = firstPts;
    }
    State.RadioMode = VideoPid < 0;
    State.TrimStartPts = 0;
    // The trim range covers the whole recording, so a run cuts nothing unless the test narrows it.
    State.TrimEndPts = State.VideoDuration;
    State.RecordingPacketCount = packets;
    State.RecordingSize = static_cast<int64_t>(std::filesystem::file_size(File));
    Run->SetRecordingFileName(QString::fromStdString(File.string()));
    return true;
}

bool TRunFixture::Fix(const std::filesystem::path& Output)
{
    Run->RunJob({TUnattendedJob::Fix, QString::fromStdString(Output.string())});
    return Run->Succeeded();
}

bool TRunFixture::Check()
{
    const std::filesystem::path recording = Run->RecordingFileName().toStdString();
    // Compares the directories themselves and not their spelling, so a relative path or a link
    // into the corpus is caught as well.
    if (std::filesystem::equivalent(recording.parent_path(), testsupport::CorpusFile("README.md").parent_path())) {
        // ADD_FAILURE marks the test as failed but does not leave the function, hence the return
        // after it.
        ADD_FAILURE() << "a check run of " << recording << " would write its log into the corpus: check a copy";
        return false;
    }
    Run->sBitBtn5Click();
    return Run->Succeeded();
}

QString TRunFixture::LogText() const
{
    return Host.Log().Lines().join(QLatin1Char('\n'));
}

// Lets a test compare streams one by one, independent of how their packets are interleaved. Within
// one PID the order of packets does change the hash.
std::map<int, TPidDigest> DigestPids(const std::filesystem::path& File)
{
    std::map<int, TPidDigest> digests;
    const testsupport::Bytes bytes = testsupport::ReadFileBytes(File);
    // Walks a fixed grid of 188 bytes from the start of the file. An incomplete last packet is
    // left out, and a slot without the sync byte is skipped without searching for the next one.
    for (size_t o = 0; o + 188 <= bytes.size(); o += 188) {
        if (bytes[o] != 0x47)
            continue;
        // The PID has 13 bits: 0x41 0x00 gives 0x100, as the flags in the top three bits are
        // masked away.
        const int pid = ((bytes[o + 1] & 0x1F) << 8) | bytes[o + 2];
        TPidDigest& d = digests[pid];
        ++d.Packets;
        // The four header bytes stay out, so a changed continuity counter or PID leaves the hash
        // as it is. An adaptation field, with its PCR, is included.
        for (size_t i = o + 4; i < o + 188; ++i)
            d.Hash = (d.Hash ^ bytes[i]) * 1099511628211ull;
    }
    return digests;
}

std::string FfprobeErrors(const std::filesystem::path& File)
{
    // The order of the redirections matters: errors go to the pipe first, and only then is the
    // normal output discarded.
    return Capture("ffprobe -v error " + Quote(File) + " 2>&1 >/dev/null");
}

// Sorted, so that two files with the same streams in different PMT order give the same text, such
// as "audio,0x101;video,0x100;". Streams unknown to State are left out, and repeated lines stay
// repeated.
std::string FfprobeStreams(const std::filesystem::path& File, const TRecordingState& State)
{
    std::istringstream in(Capture("ffprobe -v quiet -show_entries stream=codec_type,id -of csv=p=0 " + Quote(File)));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l.find(',') != std::string::npos &&
            State.StreamTimings.IsStreamPid(static_cast<int>(std::stol(l.substr(l.find(',') + 1), nullptr, 16))))
            lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines)
        out += l + ";";
    return out;
}

// Times in seconds of the first stream of the given kind, in file order and not sorted. Packets
// without a PTS are skipped, so an index here is not a packet number.
std::vector<double> FfprobePts(const std::filesystem::path& File, const std::string& Kind)
{
    std::istringstream in(Capture("ffprobe -v quiet -select_streams " + Kind + ":0 -show_entries packet=pts_time -of csv=p=0 " +
                                  Quote(File)));
    std::vector<double> pts;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l != "N/A")
            pts.push_back(std::stod(l));
    return pts;
}

// Covers every byte of the file, headers included, so unlike the digests per PID it changes with
// any difference. An unsigned product simply wraps on overflow.
uint64_t FileHash(const std::filesystem::path& File)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : testsupport::ReadFileBytes(File))
        h = (h ^ b) * 1099511628211ull;
    return h;
}

#include "analysis/PatPmtAnalysis.h"
#include "analysis/PidScanner.h"
#include "analysis/PmtWritePass.h"
#include "analysis/ScanFixture.h"
#include "toolkit/TSStreamType.h"

#include <QFileInfo>

#include <tuple>

#include <gtest/gtest.h>

using namespace scans;

namespace {

// The analysis order up to the PMT choice.
void Analyse(TScanFixture& f, TPatPmtAnalysis& tables)
{
    TPidScanner scanner(*f.state, f.reader);
    scanner.ScanPids(0, TRecordingState::PidScanDepth);
    scanner.DetectBroadcastStandard();
    scanner.IdentifyStreamTypes(0);
    tables.ScanPats(TRecordingState::PatScanLimit);
    tables.LogPatSummary();
    tables.ScanPmts(TRecordingState::PmtScanLimit);
}

bool HasLine(const QStringList& Lines, const QString& Line)
{
    return Lines.contains(Line);
}

} // namespace

TEST(PatPmtAnalysis, ManyServicesChooseTheOneWhoseStreamsAreThere)
{
    TScanFixture f;
    ASSERT_TRUE(f.Open(testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts")));
    TPatPmtAnalysis tables(*f.state, f.reader);
    bool dialogShown = false;
    tables.OnChoosePmtDialog = [&](TPatPmtAnalysis&, const QStringList&, int&) { return dialogShown = true; };
    Analyse(f, tables);

    TRecordingState& s = *f.state;
    ASSERT_GE(s.PatRecords.Count(), 1);
    EXPECT_GT(s.PatRecords[0].ProgramCount, 10);
    // Only the PMT PIDs that occur go to the scan; the rest are named once each.
    // Only the PMT PIDs that occur go to the scan; the rest are named once each behind one "$".
    EXPECT_NE(std::find(s.PmtPids.begin(), s.PmtPids.end(), 0x103), s.PmtPids.end());
    for (int32_t pid : s.PmtPids)
        EXPECT_TRUE(s.IsFoundPid(pid));
    EXPECT_EQ(s.MissingPmtPidCount, s.PatRecords[0].ProgramCount - s.PmtPids.Count());
    EXPECT_EQ(s.MissingPmtPidText.count(QLatin1Char('$')), 1);
    EXPECT_TRUE(s.MissingPmtPidText.startsWith(QStringLiteral("$00FF, ")));
    ASSERT_EQ(s.PmtCandidates.Count(), 1);

    ASSERT_TRUE(tables.ChoosePmt());
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(s.RebuildPmt.PID(), 0x103);
    ASSERT_EQ(s.RebuildPmt.PMTEntryCount(), 1);
    EXPECT_EQ(s.RebuildPmt.PMTEntries(0).PID, 0x28Cu);
    EXPECT_TRUE(s.StreamTimings.IsStreamPid(0x28C));
    EXPECT_TRUE(HasLine(f.Lines(), QStringLiteral("CRC OK!")));
    EXPECT_GE(s.RebuildPmt.RebuiltPacketCount(), 1);

    ASSERT_TRUE(tables.CheckPcrPid());
    EXPECT_EQ(s.PcrPid, 0x28C);

    // The PAT of the chosen programme keeps the transport stream of the recording.
    ASSERT_TRUE(tables.BuildNewPat(0x103, s.RebuildPmt.ProgramNumber()));
    TTSPatReader check;
    bool received = false;
    check.OnPatReceived = [&](TTSPatReader&) { received = true; };
    check.SetActive(true);
    TRawPacketBuffer packet = s.RebuildPat.PatPacket;
    check.ProcessPacket(packet, 0);
    ASSERT_TRUE(received);
    EXPECT_EQ(check.PATEntryCount(), 1);
    EXPECT_EQ(check.Programs[0].MapPID, 0x103);
    EXPECT_EQ(check.Programs[0].ProgramNumber, 11);
    EXPECT_EQ(check.TransportStreamID(), s.PatRecords[0].TransportStreamId);
    EXPECT_EQ(check.CRC32(), check.CRC32_Calculated());
}

TEST(PatPmtAnalysis, AbsentStreamsLeaveThePmtAndNoVideoIsReported)
{
    TScanFixture f;
    ASSERT_TRUE(f.Open(testsupport::CorpusFile("teletext-fr.ts")));
    TPatPmtAnalysis tables(*f.state, f.reader);
    Analyse(f, tables);
    TRecordingState& s = *f.state;
    ASSERT_EQ(s.PmtCandidates.Count(), 1);
    ASSERT_TRUE(tables.ChoosePmt());
    ASSERT_EQ(s.RebuildPmt.PMTEntryCount(), 1);
    EXPECT_EQ(s.RebuildPmt.PMTEntries(0).PID, 0x42Cu);
    const QStringList lines = f.Lines();
    // The PMT names a video stream (absent), so no video search is made.
    EXPECT_FALSE(HasLine(lines, QStringLiteral("No video stream in PMT!")));
    EXPECT_TRUE(HasLine(lines, QStringLiteral("5 entries deleted from stream list (not found in stream)!")));
    // Absent streams are not preserved: only streams of the recording are.
    EXPECT_EQ(s.PreservedPmtEntries.Count(), 0);
    EXPECT_EQ(s.StreamTimings.Count(), 1);
    EXPECT_EQ(tables.FindStreamsMissingInPmt(), 0);
}

// A stream only the chosen PMT lists, under a stream type that takes it out of the stream list (E-AC-3 as
// 0x87, as ffmpeg and ATSC receivers write it), is missed and added back with the language and audio type it
// was listed with; the streams of another programme of the multiplex are not missed. The first used to be
// taken for another programme's and its sound lost.
TEST(PatPmtAnalysis, StreamsOfThisProgrammeAreMissedThoseOfAnotherAreNot)
{
    testsupport::TempDir dir;
    const struct {
        const char* Name;
        const char* Capture;
        std::vector<std::string> Mapping;
        // PID, the language and the audio type it is listed with.
        std::vector<std::tuple<int32_t, std::string, int>> Missed;
    } cases[] = {
        {"eac3-as-0x87.ts", "h264-eac3-dvbsub-1080i.ts", {"-map", "0"}, {{0x101, "fre", 0}, {0x102, "fra", 3}, {0x103, "qaa", 0}}},
        {"two-programmes.ts",
         "mpeg2-mp2-576i.ts",
         {"-map", "0:v", "-map", "0:a:0", "-map", "0:a:0", "-program", "program_num=1:st=0:st=1", "-program",
          "program_num=2:st=2"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::filesystem::path file = dir / c.Name;
        std::vector<std::string> args = {"-i", testsupport::CorpusFile(c.Capture).string()};
        args.insert(args.end(), c.Mapping.begin(), c.Mapping.end());
        args.insert(args.end(), {"-c", "copy", "-f", "mpegts", file.string()});
        ASSERT_TRUE(testsupport::RunFfmpeg(args));
        TScanFixture f;
        ASSERT_TRUE(f.Open(file));
        TPatPmtAnalysis tables(*f.state, f.reader);
        Analyse(f, tables);
        ASSERT_TRUE(tables.ChoosePmt());
        EXPECT_EQ(f.state->RebuildPmt.ProgramNumber(), 1);
        EXPECT_EQ(tables.FindStreamsMissingInPmt(), static_cast<int>(c.Missed.size()));
        tables.AddMissingStreamsToPmt();
        const TTSPmtReader& pmt = f.state->RebuildPmt;
        for (const auto& [pid, language, audioType] : c.Missed) {
            SCOPED_TRACE(pid);
            EXPECT_TRUE(f.Lines().contains(
                QStringLiteral("PID : %1 missing in PMT").arg(QString::number(pid, 16).toUpper().rightJustified(4, QLatin1Char('0')))));
            const int index = pmt.IndexOfPID(pid);
            ASSERT_GE(index, 0);
            const TTSPmtEntry& e = pmt.PMTEntries(index);
            EXPECT_EQ(e.StreamType, 6u);
            EXPECT_TRUE(e.IsEAC3);
            EXPECT_EQ(e.Language, language);
            EXPECT_EQ(TTSPmtReader::AudioTypeOf(e.ESInfo.data(), static_cast<int>(e.ESInfoLength)), audioType);
        }
    }
}

TEST(PatPmtAnalysis, TwoPmtsOnOnePidKeepTheOneWithMoreStreams)
{
    TScanFixture f;
    TRecordingState& s = *f.state;
    TPatPmtAnalysis tables(s, f.reader);
    auto add = [&](int32_t pid, int found) {
        TPmtCandidate c;
        c.PmtPid = pid;
        c.Valid = true;
        c.FoundStreamCount = found;
        s.PmtCandidates.Add(c);
    };
    add(0x100, 3);
    add(0x100, 2);
    tables.ResolveSamePidCandidates();
    EXPECT_FALSE(s.PmtCandidates[0].Ignored);
    EXPECT_TRUE(s.PmtCandidates[1].Ignored);
    EXPECT_EQ(tables.CountSelectablePmts(), 1);
    EXPECT_EQ(tables.FirstSelectablePmt(), 0);

    // Two PIDs with streams: unattended, the default is taken and told; a dialog shows both.
    add(0x200, 2);
    tables.ResolveSamePidCandidates();
    EXPECT_EQ(tables.CountSelectablePmts(), 2);
    EXPECT_EQ(tables.ChoosePmtDialog(0), 0);
    ASSERT_FALSE(f.host.Notices().isEmpty());
    EXPECT_TRUE(f.host.Notices().back().startsWith(QStringLiteral("Unattended run: Select PMT")));
    tables.IgnorePmtPids(0x100);
    ASSERT_EQ(s.IgnoredPmtPids.Count(), 1);
    EXPECT_EQ(s.IgnoredPmtPids[0], 0x200);
}

TEST(PatPmtAnalysis, EveryIdentifiedStreamNameHasAStreamType)
{
    for (int t = estUnknown; t <= estHEVC; ++t) {
        const QString name = QString::fromStdString(TTSStreamTypeReader::StreamTypeName(static_cast<TEsStreamType>(t)));
        if (name.isEmpty())
            continue;
        EXPECT_NE(TPatPmtAnalysis::TypeNameToStreamType(name.toUpper()), -1) << name.toStdString();
    }
    EXPECT_EQ(TPatPmtAnalysis::TypeNameToStreamType(QStringLiteral("H264 VIDEO")), 27);
    EXPECT_EQ(TPatPmtAnalysis::TypeNameToStreamType(QStringLiteral("AC3 AUDIO")), 129);
    EXPECT_EQ(TPatPmtAnalysis::TypeNameToStreamType(QStringLiteral("PMT")), -1);
    EXPECT_EQ(TPatPmtAnalysis::PmtEntryKindText(QStringLiteral("E-AC3 Audio")), QStringLiteral("Audio EAC3"));
}

TEST(PatPmtAnalysis, SelfmadePmtKeepsStreamsWithoutTemplateAndNeedsAudio)
{
    TScanFixture f;
    TRecordingState& s = *f.state;
    TPatPmtAnalysis tables(s, f.reader);
    auto add = [&](int32_t pid, const char* name, bool pcr, int64_t packets) {
        TFoundPid r;
        r.Pid = pid;
        r.SetTypeName(QString::fromLatin1(name));
        r.PcrSeen = pcr;
        r.PacketCount = packets;
        s.FoundPids.Add(r);
    };
    add(0x100, "VC1 Video", true, 1000);
    EXPECT_FALSE(tables.BuildSelfmadePmt(0x1000));
    EXPECT_TRUE(HasLine(f.Lines(), QStringLiteral("New PMT: No audio stream found error!")));

    add(0x101, "MPEG2 Audio", false, 100);
    add(0x102, "DTS Audio", false, 100);
    add(0x103, "Teletext", false, 10);
    ASSERT_TRUE(tables.BuildSelfmadePmt(0x1000));
    TTSPmtReader& pmt = s.RebuildPmt;
    ASSERT_EQ(pmt.PMTEntryCount(), 4);
    EXPECT_EQ(pmt.PMTEntries(0).PID, 0x100u);
    EXPECT_EQ(pmt.PMTEntries(0).StreamType, 0xEAu);
    EXPECT_EQ(pmt.PcrPid(), 0x100);
    EXPECT_GE(pmt.IndexOfPID(0x102), 0);
    EXPECT_TRUE(pmt.PMTEntries(pmt.IndexOfPID(0x102)).IsDTS);
    EXPECT_GE(pmt.IndexOfPID(0x103), 0);
    EXPECT_EQ(s.StreamTimings.Count(), 4);

    // The side file holds the PAT and the PMT packets, with the M2TS prefixes when asked.
    tables.BuildNewPat(0x1000, 1);
    const QString side = QString::fromStdString((f.dir / "NewPatPmt.ts").string());
    ASSERT_TRUE(tables.WritePatPmtSideFile(side, false));
    EXPECT_EQ(QFileInfo(side).size(), 188 * (1 + pmt.RebuiltPacketCount()));
    ASSERT_TRUE(tables.WritePatPmtSideFile(side, true));
    const testsupport::Bytes bytes = testsupport::ReadFileBytes(f.dir / "NewPatPmt.ts");
    ASSERT_EQ(bytes.size(), 192u * static_cast<size_t>(1 + pmt.RebuiltPacketCount()));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[4], 0x47);
    EXPECT_EQ(bytes[196], 0x47);
    EXPECT_FALSE(tables.WritePatPmtSideFile(QString::fromStdString((f.dir / "missing/x.ts").string()), false));

    // Write pass: a stream that is not written loses its entry; the PMT PID moves with the remapping.
    s.StreamTimings.RemoveStreamPid(0x103);
    TPmtWritePass pass(s);
    pass.DeleteUnusedPmtEntries();
    EXPECT_EQ(pmt.IndexOfPID(0x103), -1);
    TFoundPid own;
    own.Pid = 0x1000;
    own.RemappedPid = 0x1100;
    s.FoundPids.Add(own);
    s.FoundPids[1].RemappedPid = 0x111;
    pass.ApplyPidRemapping();
    EXPECT_EQ(pmt.PID(), 0x1100);
    EXPECT_EQ(s.RebuildPat.Programs[0].MapPID, 0x1100);
    EXPECT_GE(pmt.IndexOfPID(0x111), 0);
    pass.LogImportedPids();
    EXPECT_EQ(f.Lines().back().toStdString(), std::string("The following PIDs will be imported into new stream: $0100, 0101, 0102"));
}

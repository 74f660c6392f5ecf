/*
 * Checks that the per-recording state starts empty, returns to that same condition on a reset, and
 * keeps its fixed limits. FillState dirties the state and ExpectEmpty describes the empty one, so
 * the reset test runs them around ResetRecordingState; a field added to the state needs a line in
 * both. Further tests cover the settings a reset reads, the callbacks and cache file it handles,
 * and tables that refuse entries once full. The last ones cover the small decisions made from the
 * found-PID and statistics records. Log lines and step statuses are held by the host, so they are
 * checked through it.
 */
#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"
#include "shell/StepStatus.h"

#include "AnalysisFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

using analysistest::TStateFixture;
using testsupport::TempDir;

// Puts something into every table and many values, as an analysis and a run would.
void FillState(TRecordingState& s)
{
    TFoundPid pid;
    pid.Pid = 0x100;
    pid.PtsSeen = true;
    s.FoundPids.Add(pid);
    s.PatRecords.Add();
    s.PmtPids.Add(0x1000);
    s.PmtCandidates.Add();
    s.IgnoredPmtPids.Add(0x1001);
    s.PreservedPmtEntries.Add();
    s.PreservedStreamLines << QStringLiteral("$0150: Unknown");
    s.NewProgramNumber = 0x2B;
    s.PidRemappingCount = 2;
    s.TeletextDescriptorChangeCount = 1;
    s.PidStatistics.Add();
    s.StreamSlots.AssignAudioStream(0, TPmtStreamEntry{.Pid = 0x101, .StreamType = 6, .IsAC3 = true});
    s.StreamSlots.AssignTextStream(0, TPmtStreamEntry{.Pid = 0x102, .StreamType = 6, .IsTeletext = true});
    // An empty slot has its own index as Order, so slot 2 gets 0 here to show that a reset
    // restores the numbering.
    s.StreamSlots.AudioStreams[2].Order = 0;
    s.AddStreamPid(0x100);
    s.AddStreamIdPatch(0x101, StreamIdPatchKind, 0xBD, 0xC0);
    // The length is the limit that Add checks, so it has to be set before the first entry goes in.
    s.PcrList.SetLength(100);
    s.PcrList.Add({27'000'000, 5, false});
    s.VideoPtsList.SetLength(30);
    s.VideoPtsList.Add({90'000, 5, false, false});
    s.MultiFiles.Add();
    s.MultiFileMode = true;
    s.MultiFileOutputName = QStringLiteral("joined.ts");
    s.CutAreas.Add();
    s.OutputFiles.AddFile({.FileName = QStringLiteral("part1.ts"), .FileSize = 10});
    // Set apart from the files added, so that the reset has to clear this count too.
    s.OutputFiles.CutAreaCount = 3;
    TErrorRecord error;
    error.Kind = erk_ElementaryStream;
    error.Pid = 0x101;
    s.ErrorRecords.Add(error);
    s.ErrorAreas.Add({1, 2, 3});
    s.TeletextScanPages.Pid = 0x102;
    s.TeletextScanPages.AddPage({.Number = 150, .RowCount = 3});
    s.TeletextViewerPages.Count = 4;
    s.TeletextHeaders.First = {QStringLiteral("ARD Text"), 900};
    s.TeletextMovies.Channel = QStringLiteral("ARD");
    s.TeletextMovies.AddMovie({.Title = QStringLiteral("News")});
    s.TeletextDescriptorEntries.Add();
    s.RecordingInfo.Title = QStringLiteral("Title");
    s.RecordingInfo.Valid = true;
    s.ProgramNumber = 28106;
    s.DefaultTransportStreamId = 1101;
    s.RecordingSize = 123456;
    s.AddFrameFor50Fps = true;
    s.ErrorAreaCuttingRequested = true;
    s.BatchJobRunning = true;
    s.BatchJobOption = true;
    s.ScrambledPacketMode = 3;
    s.ScrambledPacketCount = 7;
    s.TimerChangeTime = 99;
    s.PcrPid = 0x100;
    s.VideoEntryIndex = 0;
    s.LastResyncPacket = 77;
    s.FirstIFramePts = s.LowestVideoPts = s.IFrameOffset = 5;
    s.FirstValidPacketIndex = 12;
    s.MissingPmtPidCount = 1;
    s.MissingPmtPidText = QStringLiteral("$1002");
    s.CutScreenshotStream = "pictures";
    s.DuplicatePacketFlags.fill(true);
    // Abort flag, log and step status belong to the host; a reset that cleared just the state's
    // own fields would leave them behind.
    s.Host().SetAbortRequested(true);
    s.Host().AddLine(QStringLiteral("old line"));
    s.Host().SetStepStatus(QStringLiteral("PIDScanLabel"), StepDone);
}

// Expects the defaults of a new state. Packet positions and PIDs in the records mostly use -1 for
// "none", because 0 is a valid packet index and a valid PID.
void ExpectEmpty(TRecordingState& s)
{
    EXPECT_EQ(s.FoundPids.Count(), 0);
    // Index 0 was filled by FillState, 1 was not, and 9,999 is the last place of the table.
    // Records beyond Count can be read and must hold the defaults as well.
    for (const int index : {0, 1, 9'999}) {
        const TFoundPid& r = s.FoundPids[index];
        EXPECT_EQ(r.Pid, -1);
        EXPECT_EQ(r.RemappedPid, -1);
        EXPECT_EQ(r.FirstPacket, -1);
        EXPECT_EQ(r.FirstPts, -1);
        EXPECT_TRUE(r.TypeName.IsEmpty());
    }
    EXPECT_EQ(s.PatRecords.Count(), 0);
    EXPECT_EQ(s.PmtPids.Count(), 0);
    EXPECT_EQ(s.MissingPmtPidCount, 0);
    EXPECT_TRUE(s.MissingPmtPidText.isEmpty());
    EXPECT_EQ(s.PmtCandidates.Count(), 0);
    EXPECT_EQ(s.IgnoredPmtPids.Count(), 0);
    EXPECT_EQ(s.PreservedPmtEntries.Count(), 0);
    EXPECT_TRUE(s.PreservedStreamLines.isEmpty());
    EXPECT_EQ(s.NewProgramNumber, -1);
    EXPECT_EQ(s.PidRemappingCount, 0);
    EXPECT_EQ(s.TeletextDescriptorChangeCount, 0);
    EXPECT_EQ(s.PidStatistics.Count(), 0);
    EXPECT_EQ(s.StreamSlots.AudioStreamCount, 0);
    EXPECT_EQ(s.StreamSlots.TextStreamCount, 0);
    for (int i = 0; i < StreamSlotCount; ++i) {
        const TAudioInfo& a = s.StreamSlots.AudioStreams[static_cast<size_t>(i)];
        // An empty stream slot has PID 0, unlike the -1 of an empty found-PID record.
        EXPECT_EQ(a.Pid, 0);
        EXPECT_EQ(a.Kind, ak_None);
        EXPECT_EQ(a.Order, i);
        EXPECT_TRUE(a.Language.isEmpty());
        EXPECT_EQ(s.StreamSlots.TextStreams[static_cast<size_t>(i)].Pid, 0);
        EXPECT_FALSE(s.StreamSlots.AudioReaders[static_cast<size_t>(i)].PesArmed);
        EXPECT_FALSE(s.StreamSlots.AudioReaders[static_cast<size_t>(i)].AC3Armed);
        EXPECT_FALSE(s.StreamSlots.TextReaders[static_cast<size_t>(i)].PesArmed);
        EXPECT_FALSE(s.StreamSlots.AudioPanels[static_cast<size_t>(i)].On);
        EXPECT_TRUE(s.StreamSlots.AudioPanels[static_cast<size_t>(i)].Codec.isEmpty());
        EXPECT_FALSE(s.StreamSlots.TextPanels[static_cast<size_t>(i)].On);
    }
    EXPECT_EQ(s.StreamTimings.Count(), 0);
    EXPECT_EQ(s.StreamTimings[0].Pid, -1);
    EXPECT_EQ(s.StreamIdPatches.Count(), 0);
    EXPECT_EQ(s.PcrList.Count, 0);
    EXPECT_EQ(s.VideoPtsList.Count, 0);
    EXPECT_EQ(s.MultiFiles.Count(), 0);
    EXPECT_FALSE(s.MultiFileMode);
    EXPECT_TRUE(s.MultiFileOutputName.isEmpty());
    EXPECT_EQ(s.CutAreas.Count(), 0);
    EXPECT_EQ(s.OutputFiles.FileCount, 0);
    EXPECT_EQ(s.OutputFiles.CutAreaCount, 0);
    EXPECT_TRUE(s.OutputFiles.Files[0].FileName.isEmpty());
    EXPECT_EQ(s.OutputFiles.Files[0].FileSize, 0);
    EXPECT_EQ(s.ErrorRecords.Count(), 0);
    // First and last of the 100 error records. Times and positions are -1 when unknown, but a
    // duration starts at 0.
    for (const int index : {0, 99}) {
        const TErrorRecord& e = s.ErrorRecords[index];
        EXPECT_EQ(e.Kind, erk_None);
        EXPECT_EQ(e.Pid, -1);
        EXPECT_EQ(e.PacketIndex, -1);
        EXPECT_EQ(e.Pts, -1);
        EXPECT_EQ(e.Pcr, -1);
        EXPECT_EQ(e.Dts, -1);
        EXPECT_EQ(e.TimeFromStart, -1);
        EXPECT_EQ(e.Duration, 0);
        EXPECT_TRUE(e.Text.IsEmpty());
    }
    EXPECT_EQ(s.ErrorAreas.Count(), 0);
    EXPECT_EQ(s.ErrorAreas[0].Start, -1);
    EXPECT_EQ(s.ErrorAreas[0].End, -1);
    EXPECT_EQ(s.ErrorAreas[0].RecordCount, 0);
    for (const TTeleTextInfo* t : {&s.TeletextScanPages, &s.TeletextViewerPages}) {
        EXPECT_EQ(t->Pid, -1);
        EXPECT_EQ(t->ChannelIndex, -1);
        EXPECT_EQ(t->Count, 0);
        EXPECT_EQ(t->Pages[0].RowCount, 0);
    }
    EXPECT_TRUE(s.TeletextHeaders.First.Text.isEmpty());
    EXPECT_EQ(s.TeletextHeaders.First.Pts, -1);
    EXPECT_EQ(s.TeletextHeaders.Last.Pts, -1);
    EXPECT_EQ(s.TeletextMovies.Count, 0);
    EXPECT_TRUE(s.TeletextMovies.Channel.isEmpty());
    EXPECT_EQ(s.TeletextDescriptorEntries.Count(), 0);
    EXPECT_TRUE(s.RecordingInfo.Title.isEmpty());
    EXPECT_FALSE(s.RecordingInfo.Valid);
    EXPECT_EQ(s.RecordingInfo.RecordingDate, 0);
    // The program number and the transport stream ID below have defaults other than zero, so
    // clearing the state to zeros would not be enough.
    EXPECT_EQ(s.ProgramNumber, 1);
    EXPECT_EQ(s.DefaultTransportStreamId, 6);
    EXPECT_EQ(s.RecordingSize, 0);
    EXPECT_FALSE(s.AddFrameFor50Fps);
    EXPECT_FALSE(s.ErrorAreaCuttingRequested);
    EXPECT_FALSE(s.BatchJobRunning);
    EXPECT_FALSE(s.BatchJobOption);
    EXPECT_EQ(s.ScrambledPacketMode, 0);
    EXPECT_EQ(s.ScrambledPacketCount, 0);
    EXPECT_EQ(s.TimerChangeTime, 0);
    EXPECT_EQ(s.PcrPid, -1);
    EXPECT_EQ(s.VideoEntryIndex, -1);
    EXPECT_EQ(s.LastResyncPacket, -1);
    // These three time values start at 0, not at the -1 used for PTS fields in the records.
    EXPECT_EQ(s.FirstIFramePts, 0);
    EXPECT_EQ(s.LowestVideoPts, 0);
    EXPECT_EQ(s.IFrameOffset, 0);
    EXPECT_EQ(s.FirstValidPacketIndex, 0);
    EXPECT_TRUE(s.CutScreenshotStream.isEmpty());
    for (bool flag : s.DuplicatePacketFlags)
        EXPECT_FALSE(flag);
    EXPECT_FALSE(s.Host().AbortRequested());
    EXPECT_EQ(s.Host().Log().Count(), 0);
}

TEST(RecordingState, ResetEmptiesEveryTable)
{
    TStateFixture f;
    TRecordingState& s = *f.state;
    ExpectEmpty(s); // a new state is the empty one
    // The setting goes in after the state has been built, so the depth expected below shows that
    // the reset itself reads it.
    f.settings.insert(QStringLiteral("PCRResetSearchDepthMB"), 140);
    FillState(s);
    s.PatPmtFileName = QStringLiteral("/tmp/NewPatPmt.ts");
    s.MultiFileListName = QStringLiteral("/tmp/MultiFile.lst");

    s.ResetRecordingState();
    ExpectEmpty(s);
    // 140 MB in packets of 188 bytes: 140 x 1,048,576 / 188 = 780,854, rounded down.
    EXPECT_EQ(s.PcrResetSearchDepth, 780'854);
    EXPECT_EQ(f.host.StepStatus(QStringLiteral("PIDScanLabel")), StepNeutral);
    // One reset gives a count of one, so building the state does not count as a reset.
    EXPECT_EQ(f.host.RecordingStateResetCount(), 1);
    // What survives a reset.
    EXPECT_EQ(s.PatPmtFileName, QStringLiteral("/tmp/NewPatPmt.ts"));
    EXPECT_EQ(s.MultiFileListName, QStringLiteral("/tmp/MultiFile.lst"));

    // A second reset leaves the same state.
    s.ResetRecordingState();
    ExpectEmpty(s);
    EXPECT_EQ(f.host.RecordingStateResetCount(), 2);
}

TEST(RecordingState, ResetReadsItsSettings)
{
    // A value without megabytes leaves the setting out altogether. Missing, zero and negative
    // values all give the depth of 140 MB, while 1 MB gives 1,048,576 / 188 = 5,577 packets.
    struct Case {
        std::optional<int> megaBytes;
        int64_t depth;
    } cases[] = {
        {140, 780'854}, {1, 5'577}, {std::nullopt, 780'854}, {0, 780'854}, {-3, 780'854},
        // 32-bit arithmetic would turn this negative.
        {4096, int64_t(4096) * 1'048'576 / 188},
    };
    for (const Case& c : cases) {
        TStateFixture f;
        if (c.megaBytes)
            f.settings.insert(QStringLiteral("PCRResetSearchDepthMB"), *c.megaBytes);
        f.state->ResetRecordingState();
        // -99 only marks the missing setting in a failure message; no case uses it as a value.
        EXPECT_EQ(f.state->PcrResetSearchDepth, c.depth) << c.megaBytes.value_or(-99);
    }

    TStateFixture f;
    f.settings.insert(QStringLiteral("PESDuplicatePacketHandling"), 1);
    f.settings.insert(QStringLiteral("TimerPatchMode"), 2);
    f.state->ResetRecordingState();
    EXPECT_TRUE(f.state->PESDuplicatePacketHandling);
    EXPECT_EQ(f.state->TimerPatchMode, 2);
}

TEST(RecordingState, ResetDeletesTheThumbnailCacheAndTellsTheReaders)
{
    TempDir dir;
    TStateFixture f;
    TRecordingState& s = *f.state;
    s.TemporaryFolder = QString::fromStdString(dir.Path().string());
    // Only the cache file may go: the recording next to it in the same folder has to survive the
    // reset.
    testsupport::WriteFileBytes(dir / "quick.pic", {'Q', 'V', 'Q', 'P'});
    testsupport::WriteFileBytes(dir / "keep.ts", {0x47});

    int readerResets = 0;
    s.OnResetReaders = [&](TRecordingState& sender) {
        EXPECT_EQ(&sender, &s);
        ++readerResets;
    };
    std::vector<int> disarmed;
    s.StreamSlots.AssignAudioStream(1, TPmtStreamEntry{.Pid = 0x101, .IsAC3 = true});
    // Attached after the slot was assigned, so the list collects just the calls made by the reset.
    s.StreamSlots.OnArmReaders = [&](TStreamSlots& sender, TSlotKind kind, int slot) {
        // The slot's reader must already be disarmed when the callback runs, so a listener can
        // rely on the flag it finds.
        EXPECT_FALSE(sender.AudioReaders[static_cast<size_t>(slot)].PesArmed);
        EXPECT_EQ(kind, TSlotKind::Audio);
        disarmed.push_back(slot);
    };
    s.ResetRecordingState();
    EXPECT_FALSE(std::filesystem::exists(dir / "quick.pic"));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.ts"));
    EXPECT_EQ(readerResets, 1);
    // Slot 1 was the only one in use, and it is reported exactly once; empty slots cause no call.
    EXPECT_EQ(disarmed, std::vector<int>{1});

    s.ResetRecordingState(); // no cache file: nothing to complain about
    EXPECT_EQ(readerResets, 2);
}

TEST(RecordingState, FullTablesRefuseAndLogOnce)
{
    TStateFixture f;
    TRecordingState& s = *f.state;
    // Fills the table to its last place. The numbers run past the 13-bit range of real PIDs, which
    // the table does not check.
    for (int i = 0; i < 10'000; ++i) {
        TFoundPid pid;
        pid.Pid = i;
        ASSERT_NE(s.FoundPids.Add(pid), nullptr);
    }
    TFoundPid extra;
    extra.Pid = 20'000;
    EXPECT_EQ(s.FoundPids.Add(extra), nullptr);
    // The repeated refusal returns null again but must not log a second line.
    EXPECT_EQ(s.FoundPids.Add(extra), nullptr);
    EXPECT_EQ(s.FoundPids.Count(), 10'000);
    EXPECT_EQ(s.FoundPidIndex(20'000), -1);
    EXPECT_EQ(f.host.Log().Lines(),
              QStringList{QStringLiteral("Table FoundPids is full (10000 entries), further entries are dropped")});
    // Too large a count is refused with false, whereas an index outside the table throws.
    EXPECT_FALSE(s.FoundPids.SetCount(10'001));
    EXPECT_THROW(s.FoundPids[10'000], std::out_of_range);
    EXPECT_THROW(s.FoundPids[-1], std::out_of_range);

    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(s.AddStreamIdPatch(i, StreamIdPatchKind, 0xBD, 0xC0));
    EXPECT_FALSE(s.AddStreamIdPatch(100, StreamIdPatchKind, 0xBD, 0xC0));
    EXPECT_EQ(s.StreamIdPatches.Count(), 100);

    for (int i = 0; i < 100; ++i)
        s.ErrorRecords.Add();
    EXPECT_EQ(s.ErrorRecords.Add(), nullptr);
    for (int i = 0; i < 12; ++i)
        s.PidStatistics.Add();
    EXPECT_EQ(s.PidStatistics.Add(), nullptr);
    // One line from each of the four full tables: found PIDs, stream ID patches, error records and
    // PID statistics.
    EXPECT_EQ(f.host.Log().Count(), 4);

    // A clear allows one more refusal line.
    s.ClearFoundPids();
    // The loop runs 10,001 times, so just its last Add is refused and adds the fifth line.
    for (int i = 0; i <= 10'000; ++i)
        s.FoundPids.Add();
    EXPECT_EQ(f.host.Log().Count(), 5);
}

// Records are made only as far as they are used, yet every record reads as the fixed table it stands for:
// as the last Clear left it, in its place while the table grows.
TEST(RecordingState, TableRecordsReadAsTheLastClearLeftThem)
{
    TStateTable<int, 1'000> table("Numbers");
    const TStateTable<int, 1'000>& read = table;
    EXPECT_EQ(read[999], 0) << "never made";
    // The pointer is kept across 599 further additions; growth that moved the records would leave
    // it dangling.
    int* first = table.Add(7);
    for (int i = 1; i < 600; ++i)
        table.Add(i);
    EXPECT_EQ(first, &table[0]) << "a record stays where it was made";
    EXPECT_EQ(*first, 7);
    // The value given to Clear becomes the content of the whole table, including places such as
    // 800 that were never written.
    table.Clear(-1);
    EXPECT_EQ(read[0], -1);
    EXPECT_EQ(read[800], -1);
    ASSERT_TRUE(table.SetCount(900));
    EXPECT_EQ(std::count(table.begin(), table.end(), -1), 900) << "a count set beyond the records made reaches records";
    // Writing is bounded by the capacity of 1,000, not by the count of 900. The skipped record 949
    // still reads as the cleared value.
    table[950] = 5;
    EXPECT_EQ(read[949], -1);
    EXPECT_EQ(read[950], 5);
    ASSERT_TRUE(table.SetCount(2));
    // Both remaining entries are -1. Removing the first moves the second down and puts 3 into the
    // place it left, so index 1 reads 3 and the count drops to 1.
    EXPECT_TRUE(table.RemoveAt(0, 3));
    EXPECT_EQ(read[1], 3);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_THROW(read[1'000], std::out_of_range);
    EXPECT_THROW(table[-1], std::out_of_range);
}

// Each of these containers reports a full table by returning false and leaves its contents within
// the limit.
TEST(RecordingState, RecordsNeverWrittenPastTheirEnd)
{
    TPatRecord pat;
    for (int i = 0; i < MaxPatPrograms; ++i)
        ASSERT_TRUE(pat.AddProgram(static_cast<uint16_t>(i + 1), static_cast<uint16_t>(0x100 + i)));
    EXPECT_FALSE(pat.AddProgram(999, 0x999));
    EXPECT_EQ(pat.ProgramCount, MaxPatPrograms);

    TFileSeparateEntry files;
    for (int i = 0; i < MaxAreaFiles; ++i)
        ASSERT_TRUE(files.AddFile({}));
    EXPECT_FALSE(files.AddFile({}));

    TTeleTextInfo pages;
    // Sets the count straight to the limit instead of adding a hundred pages.
    pages.Count = 100;
    EXPECT_FALSE(pages.AddPage({}));
    TPCRIndexList list;
    // This list has no fixed capacity: its limit is the length set here, so the third Add fails.
    list.SetLength(2);
    EXPECT_TRUE(list.Add({}));
    EXPECT_TRUE(list.Add({}));
    EXPECT_FALSE(list.Add({}));

    TFoundPid pid;
    pid.SetTypeName(QStringLiteral("A very long stream type name"));
    // Longer names are cut to 15 characters, not refused.
    EXPECT_EQ(pid.TypeName.Text(), QStringLiteral("A very long str"));
}

TEST(RecordingState, StreamPidsAndFoundPids)
{
    TStateFixture f;
    TRecordingState& s = *f.state;
    TFoundPid first;
    first.Pid = 0x200;
    first.PtsSeen = false;
    first.PcrSeen = true;
    // A second record with the same PID but a PTS seen: lookups have to settle on the first one,
    // at index 0.
    TFoundPid twin = first;
    twin.PtsSeen = true;
    s.FoundPids.Add(first);
    s.FoundPids.Add(twin);
    EXPECT_EQ(s.FoundPidIndex(0x200), 0);
    EXPECT_EQ(s.FoundPidIndex(0x201), -1);

    ASSERT_TRUE(s.AddStreamPid(0x200)); // no PTS seen in its first record: timed by the PCR
    ASSERT_TRUE(s.AddStreamPid(0x300)); // no found-PID record at all
    // Had the twin record been used, its PTS would have made this false. A PID without a record is
    // not judged by the clock either.
    EXPECT_TRUE(s.StreamTimings[0].JudgedByClock);
    EXPECT_FALSE(s.StreamTimings[1].JudgedByClock);
}

TEST(RecordingState, TeletextPtsUsable)
{
    // For a teletext PID, 9 equal against 91 changed PTS values still pass, while 10 against 90 do
    // not. The same 10 against 90 pass when the statistics do not mark the PID as text. Without
    // any PTS seen the answer is no, and nothing is logged because there is nothing to ignore.
    struct Case {
        int64_t equal, changed;
        bool ptsSeen, textEntry, usable, logged;
    } cases[] = {
        {9, 91, true, true, true, false},   {10, 90, true, true, false, true},
        {10, 90, true, false, true, false}, {0, 0, false, true, false, false},
        {9, 91, false, true, false, false},
    };
    for (const Case& c : cases) {
        TStateFixture f;
        TRecordingState& s = *f.state;
        TFoundPid pid;
        pid.Pid = 0x45;
        pid.PtsSeen = c.ptsSeen;
        pid.EqualPtsCount = c.equal;
        pid.ChangedPtsCount = c.changed;
        // The answer joins two tables by PID: the PTS counters come from the found-PID record, the
        // text mark from the statistics.
        s.FoundPids.Add(pid);
        TPidStatistics stats;
        stats.Pid = 0x45;
        stats.Text = c.textEntry;
        s.PidStatistics.Add(stats);
        EXPECT_EQ(s.TeletextPtsUsable(0x45), c.usable) << c.equal << "/" << c.changed;
        EXPECT_EQ(f.host.Log().Lines(),
                  c.logged ? QStringList{QStringLiteral("Ignoring wrong PTS for PID $0045 , using PCR instead")}
                           : QStringList{});
        // A PID in neither table has no usable PTS.
        EXPECT_FALSE(s.TeletextPtsUsable(0x46));
    }
}

TEST(RecordingState, CopyBufferIsMadeOnFirstUse)
{
    TStateFixture f;
    // The first call already returns the buffer at its full size, so callers need no separate step
    // to allocate it.
    EXPECT_EQ(f.state->CopyBuffer().size(), TRecordingState::CopyBufferSize);
}

} // namespace

/*
 * Runs the table patching on hand-filled state, with no recording and no packets read. Each test
 * puts found PIDs, PMT entries or stream timings into its fixture, calls the patching object, and
 * reads the outcome back from the shared state, the PMT reader or the host's log. The dialog tests
 * go through a round trip: fill the form, edit its text rows, read it back. Throughout, -1 stands
 * for no remap, no new programme number or no match.
 */
#include "repair/PatchTables.h"
#include "repair/UnattendedFixture.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <gtest/gtest.h>

namespace {

// Tables is built from State, Pat and Pmt, so it has to stay declared after them. Each object is a
// world of its own, which lets one test use two of them side by side.
struct TPatches : TUnattendedFixture {
    TTSPatReader Pat;
    TTSPmtReader Pmt;
    TPatchTables Tables{State, Pat, Pmt};

    // The type name matters as much as the PID: the code under test tells tables from streams by
    // it. It may be empty, as for a PID nobody identified.
    void Found(int32_t Pid, const char* Type)
    {
        TFoundPid f;
        f.Pid = Pid;
        f.SetTypeName(QString::fromLatin1(Type));
        State.FoundPids.Add(f);
    }
    // The index is not checked, so the PID must have been added with Found before.
    int32_t Remap(int32_t Pid) { return State.FoundPids[State.FoundPidIndex(Pid)].RemappedPid; }
};

} // namespace

// Whether a low PID has to be vacated depends on what was found there: the same 0x12 counts as a
// stream when it carries AC-3 and not when it carries an SDT.
TEST(PatchTables, StreamsMoveOffReservedPids)
{
    TPatches p;
    p.Found(0x0000, "PAT");
    p.Found(0x0011, "PMT");
    p.Found(0x0012, "AC3 Audio");
    p.Found(0x0100, "MPEG2 Video");
    p.Found(0x0101, "MPEG Audio");
    ASSERT_TRUE(p.Tables.HasStreamsOnReservedPids());
    p.Tables.MoveStreamsOffReservedPids();
    // 0x100 and 0x101 are taken, so the two PIDs to be moved get the next free ones, 0x102 and
    // 0x103, in the order they were found.
    EXPECT_EQ(p.Remap(0x11), 0x102);
    EXPECT_EQ(p.Remap(0x12), 0x103);
    EXPECT_EQ(p.Remap(0x100), -1);
    // Only 0x11 and 0x12 count; the PAT keeps PID 0 and 0x100 was not in the way.
    EXPECT_EQ(p.State.PidRemappingCount, 2);

    TPatches other;
    other.Found(0x0012, "SDT");
    other.Found(0x0014, "TDT");
    EXPECT_FALSE(other.Tables.HasStreamsOnReservedPids());
}

TEST(PatchTables, PatchDialogValuesAreCheckedBeforeTheyAreTaken)
{
    TPatches p;
    p.Pmt.SetPID(0x20);
    p.Pat.AddProgram(0x2B, 0x20);
    p.Found(0x0000, "PAT");
    p.Found(0x0020, "PMT");
    p.Found(0x0100, "MPEG2 Video");
    p.Found(0x0101, "MPEG Audio");
    p.Found(0x0102, "AC3 Audio");
    // This untouched form is the template for all later edits. Its rows read old=new, so equal
    // sides mean no change, and the PAT and PMT get no row.
    const TPatchFormValues shown = p.Tables.FillPatchForm();
    EXPECT_EQ(shown.CurrentProgramNumber, QStringLiteral("$002B"));
    EXPECT_EQ(shown.PidRows, (QStringList{"$0100=$0100", "$0101=$0101", "$0102=$0102"}));

    // Remap is the value expected after the form was read, Refused whether the row must be
    // reported to the caller.
    struct Case {
        const char* Name;
        QString Row;
        int32_t Remap;
        bool Refused;
    };
    const Case cases[] = {
        {"a free PID", QStringLiteral("$0100=$0200"), 0x200, false},
        {"decimal", QStringLiteral("$0100=600"), 600, false},
        {"reserved", QStringLiteral("$0100=$000F"), -1, true},
        {"null PID", QStringLiteral("$0100=$1FFF"), -1, true},
        {"beyond 13 bits", QStringLiteral("$0100=$FFFF"), -1, true},
        {"another stream's PID", QStringLiteral("$0100=$0101"), -1, true},
        {"the PMT's PID", QStringLiteral("$0100=$0020"), -1, true},
        {"zero removes a remap", QStringLiteral("$0100=$0000"), -1, false},
        {"no number", QStringLiteral("$0100=$XYZ"), 0x333, false},
    };
    for (const Case& c : cases) {
        // Planting 0x333 before each case separates two outcomes: -1 proves that the row cleared
        // an earlier remap, while 0x333 proves that the row was ignored, as with $XYZ.
        p.State.FoundPids[p.State.FoundPidIndex(0x100)].RemappedPid = 0x333;
        TPatchFormValues v = shown;
        v.PidRows[0] = c.Row;
        QStringList refused;
        p.Tables.ReadPatchForm(v, &refused);
        EXPECT_EQ(p.Remap(0x100), c.Remap) << c.Name;
        EXPECT_EQ(!refused.isEmpty(), c.Refused) << c.Name;
        // The count covers remaps taken from the form: 1 for 0x200 and for 600, 0 for refused or
        // cleared rows, and 0 for the planted 0x333 that merely stayed.
        EXPECT_EQ(p.State.PidRemappingCount, c.Remap >= 0 && c.Remap != 0x333 ? 1 : 0) << c.Name;
    }
    // Two rows may not take the same new PID.
    TPatchFormValues v = shown;
    // The earlier row wins: 0x101 takes 0x300, and 0x102 then finds it occupied and stays without
    // a remap.
    v.PidRows = QStringList{"$0101=$0300", "$0102=$0300"};
    p.Tables.ReadPatchForm(v);
    EXPECT_EQ(p.Remap(0x101), 0x300);
    EXPECT_EQ(p.Remap(0x102), -1);

    // The current programme number again keeps it; an invalid one does not lose the PID rows.
    v = shown;
    v.NewProgramNumber = QStringLiteral("$002B");
    p.Tables.ReadPatchForm(v);
    EXPECT_EQ(p.State.NewProgramNumber, -1);
    v.NewProgramNumber = QStringLiteral("$12");
    p.Tables.ReadPatchForm(v);
    EXPECT_EQ(p.State.NewProgramNumber, 0x12);
    // The 0x12 from the step before is still stored here, so the -1 below shows that unreadable
    // text clears it, while the PID row of the same form is still applied.
    v.NewProgramNumber = QStringLiteral("x");
    v.PidRows = QStringList{"$0101=$0400"};
    p.Tables.ReadPatchForm(v);
    EXPECT_EQ(p.State.NewProgramNumber, -1);
    EXPECT_EQ(p.Remap(0x101), 0x400);
}

// PID and kind together form the key of a patch, and the first patch for a key stays.
TEST(PatchTables, StreamIdPatchesOnePerPidAndKind)
{
    TPatches p;
    EXPECT_FALSE(p.Tables.HasStreamIdPatch(0x101, 0));
    ASSERT_TRUE(p.Tables.AddStreamIdPatch(0x101, StreamIdPatchKind, 0xBD, 0xC0));
    // Only the last value differs from the patch above, which does not make it a new key, so it is
    // refused.
    EXPECT_FALSE(p.Tables.AddStreamIdPatch(0x101, StreamIdPatchKind, 0xBD, 0xC1));
    EXPECT_TRUE(p.Tables.HasStreamIdPatch(0x101, StreamIdPatchKind));
    EXPECT_EQ(p.Tables.FindStreamIdPatch(0x102, StreamIdPatchKind), -1);
    EXPECT_FALSE(p.Tables.HasStreamIdPatch(0x101, 0));
}

TEST(PatchTables, AudioOrderMakesTheFirstAudioOfTheStreamFirstInThePmt)
{
    TPatches p;
    // MPEG audio first in the PMT, two AC-3 streams behind it; the AC-3 stream starts first.
    const uint8_t kinds[] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) {
        TPmtStreamEntry e;
        e.Pid = 0x100 + i;
        e.IsAC3 = kinds[i] == 2;
        // Slots and PMT entries are filled with the same PIDs in the same sequence: slot 0 is
        // 0x100 in both.
        p.State.StreamSlots.AssignAudioStream(i, e);
        p.State.StreamSlots.AudioStreams[static_cast<size_t>(i)].Enabled = true;
        p.Pmt.AddEntryOfKind(e.Pid, e.IsAC3 ? "Audio AC3" : "Audio");
    }
    EXPECT_FALSE(p.Tables.IsAc3FirstInPmt());
    // The hook stands in for the measurement, so the test decides which audio PID starts first.
    p.Tables.OnEarliestAudioPid = [](TPatchTables&) { return 0x101; };
    p.Tables.ReorderPmtAudioForWmp12(false);
    const auto& a = p.State.StreamSlots.AudioStreams;
    // Order is the wanted PMT position of a slot; the slots themselves do not move. Both AC-3
    // streams go to the front in their old sequence and MPEG audio drops from 0 to 2.
    EXPECT_EQ(a[1].Order, 0);
    EXPECT_EQ(a[2].Order, 1);
    EXPECT_EQ(a[0].Order, 2);
    EXPECT_TRUE(p.Host.Log().Lines().contains(QStringLiteral("PMT audio order patched to make AC3 first (Mediaplayer 12 fix)")));

    // When stream and PMT agree, the orders go back to 0, 1, 2, 3.
    p.Tables.OnEarliestAudioPid = [](TPatchTables&) { return 0x100; };
    p.Tables.ReorderPmtAudioForWmp12(false);
    EXPECT_EQ(a[0].Order, 0);
    EXPECT_EQ(a[2].Order, 2);
}

TEST(PatchTables, PreservedStreamsGoBackIntoThePmt)
{
    TPatches p;
    p.Pmt.SetPID(0x20);
    p.Found(0x0000, "PAT");
    p.Found(0x0020, "PMT");
    p.Found(0x0100, "MPEG2 Video");
    p.Found(0x0150, "");
    p.Found(0x0151, "AC3 Audio");
    // Only 0x100 is a stream of the recording now, which leaves 0x150 and 0x151 to be offered for
    // preserving.
    p.State.AddStreamPid(0x100);
    EXPECT_EQ(p.Tables.FillPreserveList(), (QStringList{"$0150: Unknown", "$0151: AC3 Audio"}));
    TPmtStreamEntry kept;
    kept.Pid = 0x151;
    kept.StreamType = 6;
    // One descriptor of three bytes: tag, length 1 and one data byte. The restored entry must
    // report the same length, 3.
    kept.Descriptors = {0x6A, 0x01, 0x00};
    p.State.PreservedPmtEntries.Add(kept);
    // The result tells whether a PMT entry was put back. A line without a PID is skipped and does
    // not spoil the others.
    EXPECT_TRUE(p.Tables.ApplyPreservedStreams({QStringLiteral("$0151: AC3 Audio"), QStringLiteral("bad line")}));
    EXPECT_TRUE(p.State.StreamTimings.IsStreamPid(0x151));
    const int index = p.Pmt.IndexOfPID(0x151);
    ASSERT_GE(index, 0);
    EXPECT_EQ(p.Pmt.PMTEntries(index).ESInfoLength, 3u);
    EXPECT_TRUE(p.Host.Log().Lines().contains(QStringLiteral("Restoring PMT entry for 0151")));
    // No PMT entry was kept for 0x150, hence false, yet the PID still becomes a stream.
    EXPECT_FALSE(p.Tables.ApplyPreservedStreams({QStringLiteral("$0150: Unknown")}));
    EXPECT_TRUE(p.State.StreamTimings.IsStreamPid(0x150));
}

TEST(PatchTablesReferences, AudioReferencesFromTheMeasuredStarts)
{
    TPatches p;
    // With no streams at all both questions answer -1.
    EXPECT_EQ(p.Tables.EarliestAudioPid(), -1);
    EXPECT_EQ(p.Tables.AudioPidNearestVideoStart(), -1);
    // Stream timing per PID: stream start packet, start clock, next packet.
    auto add = [&](int32_t Pid, bool Video, int64_t StartPosition, int64_t StartPacket, int64_t StartPts, int64_t NextPacket) {
        TPidStatistics s;
        s.Pid = Pid;
        s.Video = Video;
        s.Audio = !Video;
        s.StartPosition = StartPosition;
        p.State.PidStatistics.Add(s);
        p.State.StreamTimings.AddStreamPid(Pid, false);
        TStreamTiming& t = p.State.StreamTimings[p.State.StreamTimings.IndexOf(Pid)];
        t.StartPacket = StartPacket;
        t.StartPts = StartPts;
        t.NextPacket = NextPacket;
    };
    add(0x100, true, 0, 1'000, 90'000, 1'010);
    EXPECT_EQ(p.Tables.AudioPidNearestVideoStart(), -1) << "no audio stream";
    add(0x101, false, 500, 1'300, 95'000, 1'320);   // after the video: 300 packets from its start
    add(0x102, false, 300, 700, 88'000, 1'100);     // before it: its next unit, 100 packets from the video start
    add(0x103, false, 300, 1'100, 96'000, 1'200);   // as near as 0x102, but later in the table
    EXPECT_EQ(p.Tables.EarliestAudioPid(), 0x102);  // the smallest start position, the first of equals
    // Distances from packet 1'000: 300 for 0x101, 100 for 0x102 by its next unit at 1'100, 100 for
    // 0x103. Measured by its own start at 700, 0x102 would be 300 away and 0x103 would win.
    EXPECT_EQ(p.Tables.AudioPidNearestVideoStart(), 0x102);
    // Index 0 is the video, because it was added first.
    p.State.StreamTimings[0].StartPacket = -1;
    EXPECT_EQ(p.Tables.AudioPidNearestVideoStart(), -1) << "the video start is unknown";
}

// A teletext page renumbered in the dialog reaches its own entry, also after the entries before it left
// the PMT (a switched-off audio stream).
TEST(PatchTables, TeletextPageChangeFollowsItsEntry)
{
    TPatches p;
    p.Pmt.AddEntryOfKind(0x101, "Audio");
    TTSPmtEntry text;
    text.PID = 0x102;
    text.StreamType = 6;
    // A teletext descriptor: tag 0x56, five bytes of data, the language, then type 2 with magazine
    // 1 and the page in BCD, 0x50, which together give page 150.
    text.ESInfo = {0x56, 0x05, 'd', 'e', 'u', (2 << 3) | 1, 0x50};
    text.ESInfoLength = 7;
    ASSERT_GE(p.Pmt.AddEntry(text), 0);
    p.Tables.CollectTeletextDescriptors();
    ASSERT_EQ(p.State.TeletextDescriptorEntries.Count(), 1);
    TPatchFormValues v = p.Tables.FillPatchForm();
    ASSERT_EQ(v.PageRows, QStringList{QStringLiteral("150=150")});
    v.PageRows[0] = QStringLiteral("150=777");
    p.Tables.ReadPatchForm(v);
    EXPECT_EQ(p.State.TeletextDescriptorChangeCount, 1);

    // The text entry moves from index 1 to index 0 between reading the form and applying it, so a
    // change tied to the old index would miss it.
    p.Pmt.DeleteEntry(p.Pmt.IndexOfPID(0x101));
    p.Tables.ApplyTeletextDescriptorChanges();
    TTeletextDescriptorItem item;
    p.Pmt.GetTeletextDescriptorItem(p.Pmt.IndexOfPID(0x102), 0, item, 0);
    ASSERT_TRUE(item.Valid);
    EXPECT_EQ(item.PageNumber, 777);
}

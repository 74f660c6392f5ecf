#include "repair/PatchTables.h"
#include "repair/StreamSelection.h"

#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"
#include "toolkit/TSPmtReader.h"

#include <gtest/gtest.h>

namespace {

struct TSelectionFixture {
    THeadlessHost host{nullptr};
    TRecordingState state{host, [](const QString&) -> std::optional<int> { return std::nullopt; }};
    TTSPmtReader pmt;
    TStreamSelection selection{state, pmt};
    TPatchTables tables{state, pmt, selection};

    void AddAudio(int Slot, int Pid, uint8_t Kind)
    {
        TPmtStreamEntry e;
        e.Pid = Pid;
        e.StreamType = Kind == 1 ? 3 : 6;
        e.IsAC3 = Kind == 2;
        e.IsEAC3 = Kind == 5;
        state.StreamSlots.AssignAudioStream(Slot, e);
        state.AddStreamPid(Pid);
        TTSPmtEntry entry;
        entry.PID = static_cast<uint32_t>(Pid);
        entry.StreamType = static_cast<uint32_t>(e.StreamType);
        entry.IsAudio = true;
        pmt.AddEntry(entry);
    }
    void AddFound(int Pid, const char* Type)
    {
        TFoundPid* f = state.FoundPids.Add();
        f->Pid = Pid;
        f->SetTypeName(QString::fromLatin1(Type));
    }
    std::vector<int> Orders() const
    {
        std::vector<int> o;
        for (int i = 0; i < state.StreamSlots.AudioStreamCount; ++i)
            o.push_back(state.StreamSlots.AudioStreams[static_cast<size_t>(i)].Order);
        return o;
    }
};

} // namespace

TEST(StreamSelection, TheOnlyActiveAudioStreamStaysOn)
{
    TSelectionFixture f;
    f.AddAudio(0, 0x101, 1);
    f.AddAudio(1, 0x102, 2);
    EXPECT_TRUE(f.selection.SwitchAudioStream(0));
    EXPECT_FALSE(f.state.StreamTimings.IsStreamPid(0x101));
    EXPECT_FALSE(f.selection.SwitchAudioStream(1));
    EXPECT_TRUE(f.selection.AudioStreamOn(1));
    EXPECT_EQ(f.selection.ActiveAudioStreamCount(), 1);
    EXPECT_TRUE(f.selection.SwitchAudioStream(0));
    EXPECT_TRUE(f.state.StreamTimings.IsStreamPid(0x101));
}

TEST(StreamSelection, PidLists)
{
    struct Case {
        const char* List;
        int Pid;
        bool In;
    } cases[] = {{"00C800C9", 0xC8, true}, {"00C800C9", 0xC9, true}, {"00C800C9", 0xCA, false},
                 {"0C8", 0xC8, false},     {"XXXX00C9", 0xC9, true}, {"", 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(TStreamSelection::IsPidInList(c.Pid, QString::fromLatin1(c.List)), c.In) << c.List << " " << c.Pid;

    // Audio 1 is the only active stream and the list names only audio 2: audio 1 cannot go first, audio 2 comes on.
    TSelectionFixture f;
    f.AddAudio(0, 0x101, 1);
    f.AddAudio(1, 0x102, 1);
    f.selection.SwitchAudioStream(1);
    f.selection.SelectStreamsByPidList(QStringLiteral("0102"));
    EXPECT_TRUE(f.selection.AudioStreamOn(0));
    EXPECT_TRUE(f.selection.AudioStreamOn(1));
}

TEST(StreamSelection, MovingAnAudioStreamShiftsTheOthers)
{
    TSelectionFixture f;
    f.AddAudio(0, 0x101, 1);
    f.AddAudio(1, 0x102, 1);
    f.AddAudio(2, 0x103, 1);
    f.selection.SetAudioOrder(2, 0);
    EXPECT_EQ(f.Orders(), (std::vector<int>{1, 2, 0}));
    f.selection.SetAudioOrder(2, 2);
    EXPECT_EQ(f.Orders(), (std::vector<int>{0, 1, 2}));
}

TEST(PatchTables, ReservedPidsMoveToFreePids)
{
    TSelectionFixture f;
    f.AddFound(0x11, "PMT");
    f.AddFound(0x12, "AC3 Audio");
    f.AddFound(0x100, "H264 Video");
    f.AddFound(0x101, "MPEG1 Audio");
    EXPECT_TRUE(f.tables.HasStreamsOnReservedPids());
    f.tables.MoveStreamsOffReservedPids();
    EXPECT_EQ(f.state.FoundPids[0].RemappedPid, 0x102);
    EXPECT_EQ(f.state.FoundPids[1].RemappedPid, 0x103);
    EXPECT_EQ(f.state.PidRemappingCount, 2);

    TSelectionFixture g;
    g.AddFound(0x11, "SDT,BAT,ST");
    g.AddFound(0x12, "EIT,ST");
    EXPECT_FALSE(g.tables.HasStreamsOnReservedPids());
}

// Two AC-3 streams behind an MPEG stream that leads the PMT, the reference stream AC-3: the AC-3 streams
// take the orders 0 and 1, the MPEG stream 2.
TEST(PatchTables, Ac3FirstForThePlayer)
{
    TSelectionFixture f;
    f.AddAudio(0, 0x101, 1);
    f.AddAudio(1, 0x102, 2);
    f.AddAudio(2, 0x103, 2);
    for (int pid : {0x101, 0x102, 0x103}) {
        TPidStatistics* s = f.state.PidStatistics.Add();
        s->Pid = pid;
        s->Audio = true;
        s->StartPts = 1000;
        s->StartPosition = pid == 0x102 ? 10 : 20;
    }
    EXPECT_FALSE(f.tables.IsAc3FirstInPmt());
    EXPECT_EQ(f.tables.EarliestAudioPid(), 0x102);
    f.tables.ReorderPmtAudioForWmp12(false);
    EXPECT_EQ(f.Orders(), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(f.host.Log().Lines().contains(
        QStringLiteral("PMT audio order patched to make AC3 first (Mediaplayer 12 fix)")));
}

TEST(PatchTables, PreservedStreamsComeBack)
{
    TSelectionFixture f;
    f.pmt.SetPID(0x20);
    f.AddFound(0, "PAT");
    f.AddFound(0x20, "PMT");
    f.AddFound(0x30, "");
    f.AddFound(0x31, "Teletext");
    f.AddAudio(0, 0x101, 1);
    f.AddFound(0x101, "MPEG1 Audio");
    TPmtStreamEntry kept;
    kept.Pid = 0x31;
    kept.StreamType = 6;
    f.state.PreservedPmtEntries.Add(kept);
    f.tables.FillPreserveList();
    EXPECT_EQ(f.tables.PreserveList, (QStringList{QStringLiteral("$0030: Unknown"), QStringLiteral("$0031: Teletext")}));
    f.tables.PreserveTicks[1] = true;
    EXPECT_TRUE(f.tables.ApplyPreservedStreams());
    EXPECT_TRUE(f.state.StreamTimings.IsStreamPid(0x31));
    EXPECT_GE(f.pmt.IndexOfPID(0x31), 0);
    EXPECT_TRUE(f.host.Log().Lines().contains(QStringLiteral("Restoring PMT entry for 0031")));
    EXPECT_FALSE(f.state.StreamTimings.IsStreamPid(0x30));
}

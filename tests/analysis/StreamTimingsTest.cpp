#include "analysis/StreamTimings.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

TEST(StreamTimings, AddKeepsOneRecordPerPid)
{
    TStreamTimings t;
    EXPECT_TRUE(t.AddStreamPid(0x100, false));
    EXPECT_TRUE(t.AddStreamPid(0x101, true));
    EXPECT_FALSE(t.AddStreamPid(0x100, true));
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.StreamPidIndex(0x101), 1);
    EXPECT_EQ(t.StreamPidIndex(0x102), 0); // absent reads as the first place
    EXPECT_EQ(t.IndexOf(0x102), -1);
    EXPECT_TRUE(t.IsStreamPid(0x100));
    EXPECT_FALSE(t.IsStreamPid(0x102));
    EXPECT_FALSE(t[0].JudgedByClock);
    EXPECT_TRUE(t[1].JudgedByClock);
    EXPECT_EQ(t[1].StartPacket, -1);
    EXPECT_EQ(t[1].CurrentPts, -1);
    EXPECT_EQ(t[1].TimeBaseDelta, 0);
}

TEST(StreamTimings, RemoveMovesLaterRecordsWithTheirCutTables)
{
    TStreamTimings t;
    for (int pid : {0x100, 0x101, 0x102}) {
        t.AddStreamPid(pid, false);
        TStreamTiming& r = t[t.Count() - 1];
        r.CutPackets[0] = {pid * 10, pid * 10 + 1};
        r.DroppedPackets[99] = {pid, pid};
        r.ExtraPackets[5] = {1, 2};
        r.Started = true;
        r.EndPacket = pid;
    }
    EXPECT_FALSE(t.RemoveStreamPid(0x200));
    EXPECT_EQ(t.Count(), 3);
    EXPECT_TRUE(t.RemoveStreamPid(0x100));
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t[0].Pid, 0x101);
    EXPECT_EQ(t[0].CutPackets[0].In, 0x101 * 10);
    EXPECT_EQ(t[0].DroppedPackets[99].Out, 0x101);
    EXPECT_TRUE(t[0].Started);
    EXPECT_EQ(t[1].Pid, 0x102);
    EXPECT_EQ(t[1].EndPacket, 0x102);
    // The freed place is empty again.
    EXPECT_EQ(t[2].Pid, -1);
    EXPECT_EQ(t[2].CutPackets[0].In, -1);
    EXPECT_EQ(t[2].ExtraPackets[5].Out, -1);
    EXPECT_EQ(t[2].EndPacket, -1);
    EXPECT_FALSE(t[2].Started);
}

TEST(StreamTimings, AddLeavesTheCutTablesOfItsPlace)
{
    TStreamTimings t;
    t.AddStreamPid(0x100, false);
    t[0].CutPackets[3] = {7, 8};
    t[0].StartPacket = 55;
    t.ClearStreamTimings();
    EXPECT_EQ(t[0].CutPackets[3].In, -1);
    // Only the stream values of a reused place are reset.
    t.AddStreamPid(0x100, false);
    t[0].CutPackets[3] = {7, 8};
    t[0].StartPacket = 55;
    t.RemoveStreamPid(0x100);
    t.AddStreamPid(0x200, false);
    EXPECT_EQ(t[0].StartPacket, -1);
}

TEST(StreamTimings, EarliestStartLatestEndAndTiming)
{
    struct Case {
        std::vector<std::pair<int64_t, int64_t>> startEnd;
        int64_t earliest, latest;
        bool timing;
    } cases[] = {
        {{{-1, -1}, {500, 900}, {300, -1}}, 300, 900, true},
        {{{-1, -1}, {-1, -1}}, -1, -1, false},
        {{{0, -1}, {10, -1}}, 0, -1, false},
        {{{4'294'967'295, 5}, {4'294'967'296, 6}}, -1, 6, true},
        {{{4'294'967'294, 5}}, 4'294'967'294, 5, true},
        {{{-1, 900}, {-1, -1}}, -1, 900, false},
        {{}, -1, -1, false},
    };
    for (const Case& c : cases) {
        TStreamTimings t;
        int pid = 0x100;
        for (const auto& [start, end] : c.startEnd) {
            t.AddStreamPid(pid, false);
            t[t.Count() - 1].StartPacket = start;
            t[t.Count() - 1].EndPacket = end;
            ++pid;
        }
        EXPECT_EQ(t.EarliestStreamStart(), c.earliest);
        EXPECT_EQ(t.LatestStreamEnd(), c.latest);
        EXPECT_EQ(t.HasStreamTiming(), c.timing);
    }
}

TEST(StreamTimings, FullTableRefusesAndLogs)
{
    QStringList lines;
    const TStateLog log = [&](const QString& line) { lines << line; };
    auto t = std::make_unique<TStreamTimings>(&log);
    for (int i = 0; i < MaxStreamTimings; ++i)
        ASSERT_TRUE(t->AddStreamPid(i, false));
    EXPECT_FALSE(t->AddStreamPid(500, false));
    EXPECT_FALSE(t->AddStreamPid(5, false)); // in use: silent
    EXPECT_EQ(t->Count(), MaxStreamTimings);
    EXPECT_FALSE(t->IsStreamPid(500));
    EXPECT_EQ(lines.size(), 1);
}

} // namespace

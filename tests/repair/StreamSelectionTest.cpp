#include "repair/StreamSelection.h"
#include "repair/UnattendedFixture.h"
#include "toolkit/TSPmtReader.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct TSelection : TUnattendedFixture {
    TTSPmtReader Pmt;
    TStreamSelection Selection{State, Pmt};

    // Audio streams of the given kinds on PIDs 0xC8, 0xC9, ... (all on), text streams on 0xD0, ...
    TSelection(std::vector<TAudioKind> AudioKinds, int TextCount = 0)
    {
        TStreamSlots& s = State.StreamSlots;
        for (size_t i = 0; i < AudioKinds.size(); ++i) {
            TPmtStreamEntry e;
            e.Pid = 0xC8 + static_cast<int>(i);
            e.IsAC3 = AudioKinds[i] == ak_AC3;
            e.IsEAC3 = AudioKinds[i] == ak_EAC3;
            e.Language = QStringLiteral("deu");
            s.AssignAudioStream(static_cast<int>(i), e);
            s.AudioStreams[i].Enabled = true;
            State.AddStreamPid(e.Pid);
            Pmt.AddEntryOfKind(e.Pid, e.IsAC3 ? "Audio AC3" : "Audio");
        }
        for (int i = 0; i < TextCount; ++i) {
            TPmtStreamEntry e;
            e.Pid = 0xD0 + i;
            e.StreamType = 6;
            e.IsSubtitle = true;
            s.AssignTextStream(i, e);
            State.AddStreamPid(e.Pid);
        }
    }
    std::vector<int> Orders() const
    {
        std::vector<int> o;
        for (int i = 0; i < State.StreamSlots.AudioStreamCount; ++i)
            o.push_back(State.StreamSlots.AudioStreams[static_cast<size_t>(i)].Order);
        return o;
    }
};

} // namespace

TEST(StreamSelection, TheLastAudioStreamStaysOn)
{
    TSelection s({ak_MPEG, ak_AC3});
    EXPECT_EQ(s.Selection.ActiveAudioStreamCount(), 2);
    EXPECT_TRUE(s.Selection.AudioStreamClick(0));
    EXPECT_FALSE(s.State.StreamTimings.IsStreamPid(0xC8));
    EXPECT_FALSE(s.State.StreamSlots.AudioReaders[0].PesArmed);
    EXPECT_EQ(s.State.StreamSlots.AudioPanels[0].ButtonImage, 1);
    EXPECT_FALSE(s.Selection.AudioStreamClick(1));   // the only one left
    EXPECT_TRUE(s.Selection.AudioStreamOn(1));
    EXPECT_TRUE(s.State.StreamTimings.IsStreamPid(0xC9));
    EXPECT_TRUE(s.Selection.AudioStreamClick(0));
    EXPECT_TRUE(s.State.StreamTimings.IsStreamPid(0xC8));
    EXPECT_TRUE(s.State.StreamSlots.AudioReaders[0].PesArmed);
}

TEST(StreamSelection, PidListsSelectByWholeGroups)
{
    EXPECT_TRUE(TStreamSelection::IsPidInList(0xC8, QStringLiteral("00C800C9")));
    EXPECT_TRUE(TStreamSelection::IsPidInList(0xC9, QStringLiteral("00C800C9")));
    EXPECT_FALSE(TStreamSelection::IsPidInList(0xC8, QStringLiteral("0C8")));
    EXPECT_TRUE(TStreamSelection::IsPidInList(0xC9, QStringLiteral("zzzz00C9")));
    EXPECT_FALSE(TStreamSelection::IsPidInList(0xC8, QStringLiteral("000C8000")));
    // Groups that are no four hexadecimal digits are skipped, even where a number parser would read them.
    const std::vector<std::pair<const char*, bool>> lists = {
        {"0xC8", false}, {" 0C8", false}, {"0C8 ", false}, {"+0C8", false}, {"-0C8", false}, {"00c8x", true}};
    for (const auto& [list, found] : lists)
        EXPECT_EQ(TStreamSelection::IsPidInList(0xC8, QString::fromLatin1(list)), found) << list;
    EXPECT_FALSE(TStreamSelection::IsPidInList(-0xC8, QStringLiteral("-0C8")));

    // Audio 1 alone on, the list names audio 2: audio 1 cannot go first, so both end up on.
    TSelection s({ak_MPEG, ak_MPEG}, 2);
    s.Selection.AudioStreamClick(1);
    s.Selection.SelectStreamsByPidList(QStringLiteral("006400C900D1"));
    EXPECT_TRUE(s.Selection.AudioStreamOn(0));
    EXPECT_TRUE(s.Selection.AudioStreamOn(1));
    EXPECT_FALSE(s.State.StreamSlots.TextStreamOn(0));
    EXPECT_TRUE(s.State.StreamSlots.TextStreamOn(1));
    EXPECT_FALSE(s.State.StreamTimings.IsStreamPid(0xD0));
}

TEST(StreamSelection, MovingAnOrderShiftsTheOthers)
{
    TSelection s({ak_MPEG, ak_MPEG, ak_AC3, ak_MPEG});
    std::array<QString, StreamSlotCount> shown;
    s.Selection.OnAudioOrderNumbers = [&](TStreamSelection&, const std::array<QString, StreamSlotCount>& Texts) { shown = Texts; };
    ASSERT_TRUE(s.Selection.MoveAudioOrder(2, 0));   // shown 3 -> shown 1
    EXPECT_EQ(s.Orders(), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(shown[0], QStringLiteral("2"));
    ASSERT_TRUE(s.Selection.MoveAudioOrder(2, 3));
    EXPECT_EQ(s.Orders(), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_FALSE(s.Selection.MoveAudioOrder(2, 4));
}

TEST(StreamSelection, PropertiesDialogRoundTrip)
{
    TSelection s({ak_AC3, ak_MPEG}, 1);
    s.State.StreamSlots.AudioStreams[0].ChannelMode = QStringLiteral("5.1");
    s.State.StreamSlots.AudioStreams[0].SampleRate = 44100;
    s.State.StreamSlots.AudioStreams[0].BitRate = 448;
    TStreamProperties p = s.Selection.StreamProperties(TSlotKind::Audio, 0, true);
    EXPECT_EQ(p.Description, QStringLiteral("AC3 Audio 5.1, 44.1kHz, 448kBit"));
    EXPECT_EQ(p.ShownOrder, 1);
    EXPECT_EQ(p.OrderMaximum, 2);
    EXPECT_EQ(s.Selection.StreamProperties(TSlotKind::Text, 0, true).Description, QStringLiteral("Subtitles"));
    EXPECT_EQ(s.Selection.StreamProperties(TSlotKind::Text, 0, true).TypeIcon, 3);

    s.Selection.OnEditStreamProperties = [](TStreamSelection&, TStreamProperties& P) {
        P.LanguageCode = QStringLiteral("FRA");
        P.ShownOrder = 2;
        P.Enabled = false;
        return true;
    };
    ASSERT_TRUE(s.Selection.EditStreamProperties(TSlotKind::Audio, 0, true));
    EXPECT_FALSE(s.Selection.AudioStreamOn(0));
    EXPECT_EQ(s.Orders(), (std::vector<int>{1, 0}));
    EXPECT_EQ(s.State.StreamSlots.AudioStreams[0].Language, QStringLiteral("fra"));
    EXPECT_EQ(s.Pmt.PMTEntries(s.Pmt.IndexOfPID(0xC8)).Language, "fra");
    EXPECT_TRUE(s.State.PmtLanguagesChanged);
    EXPECT_TRUE(s.Host.Log().Lines().contains(QStringLiteral("Changed PMT Language_Descriptor for PID 00C8 from deu to fra")));
    EXPECT_TRUE(s.State.StreamSlots.AudioPanels[0].Language.contains(QStringLiteral("French")));

    // The same language again changes nothing and logs nothing; a PID the PMT lacks neither.
    const int lines = s.Host.Log().Count();
    s.State.PmtLanguagesChanged = false;
    EXPECT_FALSE(s.Selection.ChangeStreamLanguage(TSlotKind::Audio, 0, QStringLiteral("fra")));
    EXPECT_FALSE(s.Selection.ChangeStreamLanguage(TSlotKind::Text, 0, QStringLiteral("eng")));
    EXPECT_EQ(s.Host.Log().Count(), lines);
    EXPECT_FALSE(s.State.PmtLanguagesChanged);

    // A slot that holds no stream opens no dialog.
    int asked = 0;
    s.Selection.OnEditStreamProperties = [&asked](TStreamSelection&, TStreamProperties&) { return ++asked > 0; };
    EXPECT_FALSE(s.Selection.EditStreamProperties(TSlotKind::Audio, 3, true));
    EXPECT_FALSE(s.Selection.EditStreamProperties(TSlotKind::Text, 3, true));
    EXPECT_EQ(asked, 0);
}

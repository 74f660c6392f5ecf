#include "analysis/TextStreamDefaults.h"
#include "platform/SettingsCatalogue.h"

#include "DetailFixture.h"

#include <gtest/gtest.h>

namespace {

void AddTextStreams(TRecordingState& s)
{
    s.StreamSlots.AssignTextStream(0, TPmtStreamEntry{.Pid = 0x200, .StreamType = 6, .IsSubtitle = true});
    s.StreamSlots.AssignTextStream(1, TPmtStreamEntry{.Pid = 0x201, .StreamType = 6, .IsTeletext = true});
    s.StreamSlots.AssignTextStream(2, TPmtStreamEntry{.Pid = 0x202, .StreamType = 6, .IsTeletext = true});
    for (int pid : {0x200, 0x201, 0x202})
        s.AddStreamPid(pid);
}

TEST(TextStreamDefaults, FirstTeletextPid)
{
    TDetailFixture f;
    TTextStreamDefaults defaults(f.state);
    EXPECT_EQ(defaults.FirstTeletextPid(), -1);
    AddTextStreams(f.state);
    EXPECT_EQ(defaults.FirstTeletextPid(), 0x201);
}

TEST(TextStreamDefaults, SettingsSwitchTheirKindsOff)
{
    const struct {
        bool noTeletext, noSubtitles;
        std::array<bool, 3> on;
    } cases[] = {
        {false, false, {true, true, true}},
        {true, false, {true, false, false}},
        {false, true, {false, true, true}},
        {true, true, {false, false, false}},
    };
    for (const auto& c : cases) {
        TDetailFixture f;
        f.settings[QString::fromLatin1(Setting::NoTeletext)] = c.noTeletext;
        f.settings[QString::fromLatin1(Setting::NoSubtitles)] = c.noSubtitles;
        AddTextStreams(f.state);
        TTextStreamDefaults defaults(f.state);
        defaults.ApplyTextStreamDefaults();
        // Applying them again changes nothing: a stream that is off stays off.
        defaults.ApplyTextStreamDefaults();
        for (int i = 0; i < 3; ++i) {
            const auto slot = static_cast<size_t>(i);
            EXPECT_EQ(f.state.StreamSlots.TextStreamOn(i), c.on[slot]) << i;
            EXPECT_EQ(f.state.StreamSlots.TextStreams[slot].Enabled, c.on[slot]) << i;
            EXPECT_EQ(f.state.StreamSlots.TextReaders[slot].PesArmed, c.on[slot]) << i;
            EXPECT_EQ(f.state.StreamTimings.IsStreamPid(0x200 + i), c.on[slot]) << i;
        }
    }
}

TEST(TextStreamDefaults, SwitchTextStreamTurnsTheSlotOver)
{
    TDetailFixture f;
    AddTextStreams(f.state);
    TTextStreamDefaults defaults(f.state);
    const int image = f.state.StreamSlots.TextPanels[1].ButtonImage;
    ASSERT_TRUE(defaults.SwitchTextStream(1));
    EXPECT_EQ(f.state.StreamSlots.TextPanels[1].ButtonImage, image + 1);
    EXPECT_FALSE(f.state.StreamTimings.IsStreamPid(0x201));
    ASSERT_TRUE(defaults.SwitchTextStream(1));
    EXPECT_EQ(f.state.StreamSlots.TextPanels[1].ButtonImage, image);
    EXPECT_TRUE(f.state.StreamTimings.IsStreamPid(0x201));
    EXPECT_FALSE(defaults.SwitchTextStream(3));  // an empty slot
    EXPECT_FALSE(defaults.SwitchTextStream(7));
}

} // namespace

/*
 * Checks the player core without opening a playable file: the static time conversions, the volume
 * mapping, muting, Play on a missing file and the debug log. The player tests each build their own
 * TQuorvinPlayerCore, so no volume or mute state passes from one test to another. The tests that
 * touch the disk work in a temporary folder and judge the log by the raw file the player leaves
 * there.
 */
#include "media/QuorvinPlayerCore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace {

TEST(QuorvinPlayerCoreTest, TimeTexts)
{
    EXPECT_EQ(TQuorvinPlayerCore::MsToTimeText(3'723'004), QStringLiteral("01:02:03.004"));
    EXPECT_EQ(TQuorvinPlayerCore::MsToTimeText(0), QStringLiteral("00:00:00.000"));
    // 101 hours and 5 ms keep only the last two hour digits, so 101 becomes 01.
    EXPECT_EQ(TQuorvinPlayerCore::MsToTimeText(101LL * 3'600'000 + 5), QStringLiteral("01:00:00.005"));  // hours wrap at 100

    struct TCase {
        const char* Text;
        int64_t Pts;
        bool Ok;
    };
    // PTS values count 90 ticks per millisecond, so one second gives 90'000. A text that is not 12
    // characters long yields 0 and still counts as ok; only a bad digit in a full-length text
    // reports failure.
    const TCase cases[] = {
        {"00:00:01.000", 90'000, true},
        {"01:02:03.004", 3'723'004LL * 90, true},
        {"00:00:01.00", 0, true},  // 11 characters
        {"", 0, true},
        {"0x:00:01.000", 0, false},
    };
    for (const TCase& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the case.
        bool ok = !c.Ok;
        EXPECT_EQ(TQuorvinPlayerCore::TimeTextToPts(QString::fromLatin1(c.Text), &ok), c.Pts) << c.Text;
        EXPECT_EQ(ok, c.Ok) << c.Text;
    }
}

TEST(QuorvinPlayerCoreTest, VolumeMapsToAttenuationAndBack)
{
    struct TCase {
        int Volume;
        int Attenuation;
    };
    // The values follow 2000 * log10(volume / 100): 50 gives -602 and 1 gives -4000. Volume 0 has
    // no logarithm and takes the floor of -10'000, as negative volumes do; anything above 100
    // stays at 0.
    for (const TCase& c : {TCase{0, -10'000}, TCase{50, -602}, TCase{100, 0}, TCase{150, 0}, TCase{1, -4000}, TCase{-5, -10'000}}) {
        EXPECT_EQ(VolumeToAttenuation(c.Volume), c.Attenuation) << c.Volume;
    }
    EXPECT_EQ(AttenuationToVolume(-602), 50);
    EXPECT_EQ(AttenuationToVolume(0), 100);
}

// Closing a view that unmutes without having muted leaves the volume the user set.
TEST(QuorvinPlayerCoreTest, UnmuteWithoutMuteKeepsTheVolume)
{
    TQuorvinPlayerCore player;
    player.SetVolume(70);
    EXPECT_TRUE(player.Mute(false));
    EXPECT_EQ(player.Volume(), 70);
    EXPECT_TRUE(player.Mute(true));
    EXPECT_TRUE(player.Mute(false));
    EXPECT_TRUE(player.Mute(false));
    EXPECT_EQ(player.Volume(), 70);
}

TEST(QuorvinPlayerCoreTest, IdlePlayerStoresVolumeMutesAndKeepsRateAtOne)
{
    TQuorvinPlayerCore player;
    player.SetVolume(70);
    EXPECT_EQ(player.Volume(), 70);
    EXPECT_TRUE(player.Mute(true));
    EXPECT_EQ(player.Volume(), 0);
    // A volume set while muted does not survive: unmuting brings back the 70 remembered by the
    // first Mute(true), not this 30.
    player.SetVolume(30);
    EXPECT_TRUE(player.Mute(true));  // already muted: the first volume stays remembered
    EXPECT_TRUE(player.Mute(false));
    EXPECT_EQ(player.Volume(), 70);

    player.SetPlaybackRate(2.0);
    EXPECT_EQ(player.PlaybackRate(), 1.0);
    EXPECT_TRUE(player.IsFrameReady());
    EXPECT_FALSE(player.IsOpen());
    QImage bitmap;
    EXPECT_FALSE(player.GrabFrame(bitmap));
    EXPECT_TRUE(player.GetFilterNames().isEmpty());
}

TEST(QuorvinPlayerCoreTest, PlayOnAMissingFileDoesNothing)
{
    testsupport::TempDir dir;
    TQuorvinPlayerCore player;
    bool opened = false;
    player.OnOpenMediaEvent = [&](TQuorvinPlayerCore&) { opened = true; };
    player.SetDebug(true);
    player.SetDebugFileName(QString::fromStdString((dir / "debug.log").string()));
    player.SetFileName(QString::fromStdString((dir / "missing.ts").string()));
    player.Play();
    EXPECT_FALSE(player.HasPlayThread());
    EXPECT_FALSE(player.Building());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(QFile::exists(QString::fromStdString((dir / "debug.log").string())));  // not even a log line
}

TEST(QuorvinPlayerCoreTest, DebugLogIsUtf16WithTimeStampsAndIndentedContinuationLines)
{
    testsupport::TempDir dir;
    const QString file = QString::fromStdString((dir / "player.log").string());
    {
        // The player lives in its own block so that it is gone, and its log with it, before the
        // file is read back.
        TQuorvinPlayerCore player;
        player.SetDebug(true);
        player.SetDebugFileName(file);
        player.Log(QStringLiteral("first\r\nsecond"));
        player.CloseDebugLog();
        // Logging after CloseDebugLog opens the same file again, which is what the count of byte
        // order marks below depends on.
        player.Log(QStringLiteral("third"));
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(bytes.count(QByteArray("\xFF\xFE", 2)), 1);  // reopening appends without a second mark
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: first$")).match(lines[0]).hasMatch()) << lines[0].toStdString();
    // The twelve spaces are as wide as a time stamp such as 01:02:03.004, so continuation lines
    // align with the first.
    EXPECT_EQ(lines[1], QStringLiteral("            : second"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(": third")));
}

} // namespace

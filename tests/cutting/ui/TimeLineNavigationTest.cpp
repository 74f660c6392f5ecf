// Playback and moving in the cut editor on a real capture with the real player: the step commands and
// their keys, the end of the media, the typed position, the speed read-back, the menus of the opened
// media, and the player's failures.
#include "cutting/ui/TimeLineForm.h"
#include "cutting/ui/CutEditorDriving.h"

#include "cutting/ui/QvTimeEdit.h"
#include "media/MediaFramework.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/FailureText.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ui/UiTestApp.h"
#include "support/FfmpegFrames.h"
#include "support/TestSupport.h"
#include "timeline/ui/sTimeLineView.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QWheelEvent>

#include <cmath>
#include <map>

namespace {

// How long a test waits for the player to settle: a step into a long group of pictures decodes it from its
// key picture on, which takes many seconds on a loaded machine.
constexpr int SettleMs = 60'000;

using cuteditor::Second;
const char* const NavigationCapture = "h264-mp2-1080p.ts";

class TimeLineNavigationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitMediaFramework()); }

    // The editor over the 10 s capture (a time line of End, 27 MHz), shown, with its media open.
    static void Open(TTimeLineForm& Form, bool Grab = false, const char* File = NavigationCapture, int64_t End = 10 * Second)
    {
        Form.EnglishTexts = true;
        // The entries' pictures would move the player while it opens.
        Form.ScreenshotsEnabled = false;
        Form.VideoPid = 0x100;
        Form.TimeLine().SetMaxPCR(End);
        Form.TimeLine().Slices().AddSlice(QStringLiteral("1"), 0, End);
        Form.Localize();
        // The graph Prepare Cutting configures; the grabber sits behind a decoder named there.
        TQuorvinPlayerGraphSettings graph;
        graph.Demuxer = QStringLiteral("tsdemux");
        graph.VideoFilter = QByteArray(File).startsWith("mpeg2") ? QStringLiteral("avdec_mpeg2video") : QStringLiteral("avdec_h264");
        Form.DirectShowPlayer1()->SetGraphSettings(graph);
        Form.DirectShowPlayer1()->SetActivateBitmapSampling(Grab);
        Form.DirectShowPlayer1()->SetFileName(QString::fromStdString(testsupport::CorpusFile(File).string()));
        Form.show();
        ASSERT_TRUE(uitest::WaitUntil([&] { return Form.Button(QStringLiteral("OkButton"))->isEnabled(); }, 20'000));
    }
    static TQuorvinPlayer& Player(TTimeLineForm& Form) { return *Form.DirectShowPlayer1(); }
    // A key as a person presses it while the editor has the focus.
    static void Press(TTimeLineForm& Form, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, const QString& Text = {})
    {
        QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text);
        QApplication::sendEvent(&Form, &press);
        QKeyEvent release(QEvent::KeyRelease, Key, Modifiers, Text);
        QApplication::sendEvent(&Form, &release);
    }
    // The player tells its position on its grid of whole-ms frame durations: at most two of them (the
    // frame grid of the seek, the grid of the read-out) below the time moved to.
    static bool SettlesNear(TTimeLineForm& Form, int64_t Ms)
    {
        return uitest::WaitUntil(
            [&] {
                const int64_t t = Player(Form).MovieTime();
                return t <= Ms && t > Ms - 2 * Player(Form).FrameDuration();
            },
            5000);
    }
    static void MoveTo(TTimeLineForm& Form, uint32_t Ms)
    {
        Form.StepTo(Ms);
        uitest::WaitUntil([&] { return std::abs(int64_t(Player(Form).MovieTime()) - Ms) < 40; }, SettleMs);
    }
    // The presentation times (ms from the first) of the capture's first video frames, by ffprobe.
    static std::vector<int64_t> FrameTimes(int Count)
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                     QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), QString::fromStdString(testsupport::CorpusFile(NavigationCapture).string())});
        probe.waitForFinished(60'000);
        std::vector<double> seconds;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const double t = line.trimmed().replace(",", "").toDouble(&ok);
            if (ok)
                seconds.push_back(t);
            if (static_cast<int>(seconds.size()) == Count)
                break;
        }
        std::vector<int64_t> ms;
        for (double t : seconds)
            ms.push_back(std::llround((t - seconds.front()) * 1000));
        return ms;
    }
};

// "+1F" ten times from the first picture shows the ten frames after it, one by one: the grabbed frames'
// times are ffprobe's, and the position read-out has advanced by ten frame durations.
TEST_F(TimeLineNavigationTest, TenFrameStepsShowTheTenNextFrames)
{
    const std::vector<int64_t> frames = FrameTimes(11);
    ASSERT_EQ(frames.size(), 11u);
    TTimeLineForm form;
    // The PTS that the editor's time line starts at, as the analysis gives it: the first picture's.
    const double startPts = testsupport::VideoStartSeconds(testsupport::CorpusFile(NavigationCapture).string());
    ASSERT_GT(startPts, 0);
    form.PreviewPtsOffset = std::llround(startPts * 90'000);
    Open(form, true);
    ASSERT_TRUE(uitest::WaitUntil([&] { return Player(form).IsFrameReady() && !Player(form).CurrentFrame().isNull(); }, SettleMs));
    const double first = form.LastSampleTime();
    const int64_t firstMs = std::llround(first * 1000);
    form.StepTo(firstMs);
    ASSERT_TRUE(SettlesNear(form, firstMs)) << Player(form).MovieTime();
    const int64_t start = Player(form).MovieTime();
    const auto shown = [&] { return std::llround((form.LastSampleTime() - first) * 1000); };
    for (int i = 1; i <= 10; ++i) {
        Press(form, Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
        ASSERT_TRUE(uitest::WaitUntil([&] { return shown() >= frames[i] - 1; }, SettleMs)) << "step " << i << " shows " << shown();
        EXPECT_NEAR(shown(), frames[i], 1) << "step " << i;
    }
    // Ten frames on the frame grid: at 30 fps its points are the frames' times in whole ms (333 ms on).
    const double fps = Player(form).MovieFramePerSecond();
    const int64_t tenOn = std::llround(double(std::llround(double(start) * fps / 1000.0) + 10) * 1000.0 / fps);
    EXPECT_TRUE(uitest::WaitUntil([&] { return int64_t(Player(form).MovieTime()) == tenOn; }, SettleMs))
        << Player(form).MovieTime() - start;
    EXPECT_EQ(form.TimeLabel().text(), TQuorvinPlayerCore::MsToTimeText(Player(form).MovieTime()));
    // The PTS read-out names the picture shown, ffprobe's tenth after the first (within the read-out's
    // whole-ms frame grid), not one of the clock's time line 0.7 s away.
    const int64_t readPts = TimeTextToPts(form.PTSLabel().text().toStdString());
    EXPECT_NEAR(double(readPts) / 90, startPts * 1000 + double(shown()), 16) << form.PTSLabel().text().toStdString();
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("cut-editor-ten-frames.png"));
}

// With the accuracy fix a step beyond the first second plays, muted, until the grabbed frame reaches its
// target; a step to the first second only seeks; a step to the very end starts a second before it.
TEST_F(TimeLineNavigationTest, WithTheAccuracyFixAStepPlaysUpToItsTarget)
{
    TTimeLineForm form;
    // The frames of the standard-definition capture are grabbed fast enough to follow playback.
    Open(form, true, "mpeg2-mp2-576i.ts");
    ASSERT_TRUE(uitest::WaitUntil([&] { return Player(form).IsFrameReady() && !Player(form).CurrentFrame().isNull(); }, SettleMs));
    form.FrameSeekingAccuracyFix = true;
    const int volume = Player(form).Volume();
    const auto grabbedMs = [&] { return std::llround(form.LastSampleTime() * 1000); };

    form.StepTo(2000);
    EXPECT_GE(grabbedMs(), 2000);
    EXPECT_LT(grabbedMs(), 2200);
    EXPECT_EQ(form.PlayImage(), 0);
    EXPECT_EQ(Player(form).Volume(), volume);

    // Inside the first second, after the first picture (600 ms).
    form.StepTo(800);
    EXPECT_TRUE(SettlesNear(form, 800)) << Player(form).MovieTime();
    EXPECT_EQ(form.PlayImage(), 0);

    const int64_t duration = Player(form).MovieDuration();
    form.StepTo(duration - 5);
    EXPECT_GE(grabbedMs(), duration - 1005);
    EXPECT_EQ(form.PlayImage(), 0);
    EXPECT_EQ(Player(form).Volume(), volume);

    form.StepTo(1500);
    const int64_t before = grabbedMs();
    Press(form, Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
    EXPECT_GT(grabbedMs(), before);
    EXPECT_LE(grabbedMs(), before + 2 * Player(form).FrameDuration());
    EXPECT_EQ(Player(form).Volume(), volume);
}

// The second and minute steps by their keys stay within the recording.
TEST_F(TimeLineNavigationTest, SecondStepsByKeyStayWithinTheRecording)
{
    TTimeLineForm form;
    Open(form);
    const uint32_t duration = Player(form).MovieDuration();
    ASSERT_GT(duration, 9000u);
    // The start: the recording's first picture (its sound and its clock begin before it).
    form.StepTo(0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return Player(form).MovieTime() == 0; }, SettleMs)) << Player(form).MovieTime();
    const int64_t start = Player(form).MovieTime();
    struct TCase {
        const char* What;
        uint32_t From;  // moved to first
        int Key;
        Qt::KeyboardModifiers Modifiers;
        int64_t To;  // 0: the start; -1: the end of the recording; else the step from where the player was
    } cases[] = {
        {"-1s at 400 ms goes to 0", 400, Qt::Key_S, Qt::ShiftModifier, 0},
        {"+1s", 2000, Qt::Key_S, Qt::NoModifier, 1000},
        {"-10s from 2 s goes to 0", 2000, Qt::Key_Z, Qt::ShiftModifier, 0},
        {"+10s 5 s before the end goes to the end", duration - 5000, Qt::Key_Z, Qt::NoModifier, -1},
        {"+1m goes to the end", 1000, Qt::Key_M, Qt::NoModifier, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        MoveTo(form, c.From);
        const int64_t from = Player(form).MovieTime();
        Press(form, c.Key, c.Modifiers);
        if (c.To >= 0) {
            const int64_t want = c.To == 0 ? start : from + c.To;
            EXPECT_TRUE(SettlesNear(form, want)) << Player(form).MovieTime() << " for " << want;
        } else {
            // The end is the last frame's time at most one frame before the duration.
            EXPECT_TRUE(uitest::WaitUntil([&] { return Player(form).MovieTime() + 40 >= duration; }, SettleMs))
                << Player(form).MovieTime();
        }
    }
}

// The end of the media switches the forward commands off until a backward move.
TEST_F(TimeLineNavigationTest, AfterTheEndOnlyABackwardMoveBringsTheForwardCommandsBack)
{
    TTimeLineForm form;
    Open(form);
    const auto forwardOn = [&] {
        bool on = true;
        for (const char* name : {"StepPlus1F", "StepPlus1s", "StepPlus10s", "StepPlus1m"})
            on = on && form.Button(QString::fromLatin1(name))->isEnabled();
        return on;
    };
    ASSERT_TRUE(forwardOn());
    MoveTo(form, Player(form).MovieDuration() - 500);
    Press(form, Qt::Key_P);
    EXPECT_EQ(form.PlayImage(), 1);
    // What the player does at the end of its media: the editor's handler, and the pause it asks for.
    form.EndOfMedia();
    Player(form).Pause();
    EXPECT_EQ(form.PlayImage(), 0);
    for (const char* name : {"StepPlus1F", "StepPlus1s", "StepPlus10s", "StepPlus1m"})
        EXPECT_FALSE(form.Button(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(form.Button(QStringLiteral("StepMinus1s"))->isEnabled());
    // A forward key is not offered meanwhile.
    const uint32_t atEnd = Player(form).MovieTime();
    Press(form, Qt::Key_S);
    QCoreApplication::processEvents();
    EXPECT_FALSE(forwardOn());
    EXPECT_EQ(Player(form).MovieTime(), atEnd);
    Press(form, Qt::Key_S, Qt::ShiftModifier);
    EXPECT_TRUE(forwardOn());
}

// Played to its end by itself, the player pauses there: the view buttons, which playing switched off, are
// offered again as after a pause of the person, and the forward commands stay off.
TEST_F(TimeLineNavigationTest, PlayedToTheEndTheViewButtonsAreOfferedAgain)
{
    TTimeLineForm form;
    Open(form, true, "mpeg2-mp2-576i.ts");
    ASSERT_TRUE(form.Button(QStringLiteral("sBitBtn14"))->isEnabled());
    MoveTo(form, Player(form).MovieDuration() - 500);
    Press(form, Qt::Key_P);
    EXPECT_EQ(form.PlayImage(), 1);
    EXPECT_FALSE(form.Button(QStringLiteral("sBitBtn14"))->isEnabled());
    ASSERT_TRUE(uitest::WaitUntil([&] { return form.PlayImage() == 0; }, 20'000));
    EXPECT_TRUE(form.Button(QStringLiteral("sBitBtn14"))->isEnabled());
    EXPECT_TRUE(form.Button(QStringLiteral("sBitBtn15"))->isEnabled());
    EXPECT_FALSE(form.Button(QStringLiteral("StepPlus1s"))->isEnabled());
}

// The capture's sound runs on 0.2 s past its last picture, and the player's clock with it to 3.08 s, past
// the 2.897 s the analysis gives the recording (the time line's and the entry's end). Played to the end,
// the position read-outs stop at the time line's end and the handle on its bar.
TEST_F(TimeLineNavigationTest, PlayedToTheEndThePositionStopsAtTheTimeLinesEnd)
{
    TTimeLineForm form;
    const int64_t end = 2'897 * 27'000;
    Open(form, false, "mpeg2-mp2-576i.ts", end);
    MoveTo(form, 2'000);
    Press(form, Qt::Key_P);
    ASSERT_TRUE(uitest::WaitUntil([&] { return form.PlayImage() == 0; }, 20'000));
    QCoreApplication::processEvents();
    ASSERT_GT(MsToPcr(Player(form).MovieTime()), end) << "the player's clock no longer runs past the end";
    EXPECT_EQ(form.TimeLabel().text(), QStringLiteral("00:00:02.897"));
    EXPECT_EQ(form.TimeLine().Position(), end);
    EXPECT_EQ(form.CutOutPanel().text(), QStringLiteral("00:00:02.897"));
    // Back a second and on again: the read-out follows the player as before.
    Press(form, Qt::Key_S, Qt::ShiftModifier);
    ASSERT_TRUE(uitest::WaitUntil([&] { return MsToPcr(Player(form).MovieTime()) < end; }, SettleMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.TimeLabel().text(), TQuorvinPlayerCore::MsToTimeText(Player(form).MovieTime()));
}

// The frame strip shows its frames in the shape the player shows them: 16:9 for a picture of 720 x 576
// pixels that is told to be 16:9, the pixels' own shape otherwise.
TEST_F(TimeLineNavigationTest, TheFrameStripTakesThePictureShapeThePlayerShows)
{
    const struct {
        const char* Name;
        TForcedAspectRatioType Force;
        double Ratio;
    } cases[] = {
        {"16:9", fart_16to9, 16.0 / 9.0},
        {"4:3", fart_4to3, 4.0 / 3.0},
        {"as stored", fart_None, 720.0 / 576.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTimeLineForm form;
        form.DirectShowPlayer1()->SetForceAspectRatio(c.Force);
        Open(form, true, "mpeg2-mp2-576i.ts");
        EXPECT_NEAR(form.SingleFrameControl1().AspectRatio(), c.Ratio, 1e-9);
        form.CancelClick();
    }
}

// Each key of the editor clicks its command, and none acts on a command that is not offered.
TEST_F(TimeLineNavigationTest, KeysClickTheirCommands)
{
    TTimeLineForm form;
    Open(form);
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        QString Text;
        const char* Button;
    } cases[] = {
        {Qt::Key_M, Qt::NoModifier, {}, "StepPlus1m"},      {Qt::Key_M, Qt::ShiftModifier, {}, "StepMinus1m"},
        {Qt::Key_S, Qt::NoModifier, {}, "StepPlus1s"},      {Qt::Key_S, Qt::ShiftModifier, {}, "StepMinus1s"},
        {Qt::Key_Z, Qt::NoModifier, {}, "StepPlus10s"},     {Qt::Key_Z, Qt::ShiftModifier, {}, "StepMinus10s"},
        {Qt::Key_F, Qt::NoModifier, {}, "StepPlus1F"},      {Qt::Key_F, Qt::ShiftModifier, {}, "StepMinus1F"},
        {Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"), "StepPlus1F"},
        {Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"), "StepMinus1F"},
        {Qt::Key_Right, Qt::NoModifier, {}, "StepPlus1F"},  {Qt::Key_Left, Qt::NoModifier, {}, "StepMinus1F"},
        {Qt::Key_Home, Qt::NoModifier, {}, "SetStartButton"}, {Qt::Key_End, Qt::NoModifier, {}, "SetEndButton"},
        {Qt::Key_X, Qt::NoModifier, {}, "sButton7"},        {Qt::Key_X, Qt::ShiftModifier, {}, nullptr},
        {Qt::Key_P, Qt::NoModifier, {}, "sBitBtn4"},
    };
    std::map<QString, int> clicks;
    for (const char* name : {"StepPlus1m", "StepMinus1m", "StepPlus1s", "StepMinus1s", "StepPlus10s", "StepMinus10s", "StepPlus1F",
                             "StepMinus1F", "SetStartButton", "SetEndButton", "sButton7", "sBitBtn4"})
        QObject::connect(form.Button(QString::fromLatin1(name)), &QAbstractButton::clicked,
                         [&clicks, name] { ++clicks[QString::fromLatin1(name)]; });
    for (const TCase& c : cases) {
        clicks.clear();
        MoveTo(form, 3000);
        Press(form, c.Key, c.Modifiers, c.Text);
        if (c.Button) {
            EXPECT_EQ(clicks.size(), 1u) << c.Button;
            EXPECT_EQ(clicks[QString::fromLatin1(c.Button)], 1) << c.Button;
        } else {
            EXPECT_TRUE(clicks.empty()) << c.Key;
        }
        if (form.PlayImage() == 1)
            form.PlayStopClick();
    }
    // While the position is typed the arrows move the cursor of the edit, not the player.
    clicks.clear();
    form.TimeLabelClick();
    ASSERT_TRUE(form.TimeMaskEdit().isVisible());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&form.TimeMaskEdit(), &right);
    EXPECT_TRUE(clicks.empty());
    // While playing the frame steps are not offered.
    form.PlayStopClick();
    ASSERT_EQ(form.PlayImage(), 1);
    clicks.clear();
    Press(form, Qt::Key_F);
    EXPECT_TRUE(clicks.empty());
}

// The mouse wheel over the window steps frames, with Shift seconds and with Ctrl minutes.
TEST_F(TimeLineNavigationTest, TheWheelStepsFramesSecondsAndMinutes)
{
    TTimeLineForm form;
    Open(form);
    TQuorvinPlayer& player = Player(form);
    // The player passes the wheel on to the window (a sent event is not propagated, so it goes there).
    const auto wheel = [&](int Delta, Qt::KeyboardModifiers Modifiers) {
        const QPointF at = player.mapTo(&form, QPointF(player.width() / 2.0, player.height() / 2.0));
        QWheelEvent event(at, form.mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&form, &event);
    };
    const auto near = [&](int64_t Ms) {
        return uitest::WaitUntil([&] { return std::abs(int64_t(player.MovieTime()) - Ms) < 2 * player.FrameDuration(); }, SettleMs);
    };
    MoveTo(form, 3000);
    int64_t from = player.MovieTime();
    wheel(240, Qt::NoModifier);
    EXPECT_TRUE(near(from + 2 * 1000 / 30)) << player.MovieTime() - from;
    from = player.MovieTime();
    wheel(-120, Qt::ShiftModifier);
    EXPECT_TRUE(near(from - 1000)) << player.MovieTime() - from;
    wheel(120, Qt::ControlModifier);
    EXPECT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() + 40 >= player.MovieDuration(); }, SettleMs)) << player.MovieTime();
}

// A click on the position read-out lets the person type a time; a time beyond the time line is ignored.
TEST_F(TimeLineNavigationTest, ATypedPositionMovesThePlayerUnlessItLiesBeyondTheEnd)
{
    TTimeLineForm form;
    Open(form);
    const auto type = [&](const QString& Digits) {
        QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&form.TimeLabel(), &click);
        ASSERT_TRUE(form.TimeMaskEdit().isVisible());
        EXPECT_FALSE(form.TimeLabel().isVisible());
        form.TimeMaskEdit().setSelection(0, 1);
        for (QChar c : Digits) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(&form.TimeMaskEdit(), &key);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&form.TimeMaskEdit(), &enter);
        EXPECT_FALSE(form.TimeMaskEdit().isVisible());
        EXPECT_TRUE(form.TimeLabel().isVisible());
    };
    type(QStringLiteral("000004000"));
    EXPECT_TRUE(SettlesNear(form, 4000)) << Player(form).MovieTime();
    const uint32_t shown = Player(form).MovieTime();
    EXPECT_EQ(form.TimeLabel().text(), TQuorvinPlayerCore::MsToTimeText(shown));
    EXPECT_EQ(form.PTSLabel().text(), QString::fromStdString(PtsToTimeText(MsToPts(shown))));
    type(QStringLiteral("000011000"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Player(form).MovieTime(), shown);
}

// The rate a chosen speed is read back as picks the combo's item; a rate of no item shows "1 x".
TEST_F(TimeLineNavigationTest, TheSpeedComboShowsTheRateReadBack)
{
    const std::pair<double, int> cases[] = {{0.25, 0}, {0.5, 0 + 1}, {1.0, 2}, {0.991, 2}, {1.5, 3}, {2.0, 4},
                                            {2.009, 4}, {2.02, 2},   {3.0, 2},  {4.0, 5},   {8.0, 6},  {0.0, 2}};
    for (const auto& [rate, index] : cases)
        EXPECT_EQ(TTimeLineForm::SpeedIndexOfRate(rate), index) << rate;

    TTimeLineForm form;
    Open(form);
    ASSERT_TRUE(Player(form).HasRateInterface());
    form.sComboBox1().setCurrentIndex(4);
    EXPECT_DOUBLE_EQ(Player(form).PlaybackRate(), 2.0);
    EXPECT_EQ(form.sComboBox1().currentText(), QStringLiteral("2 x"));
    // Stopping playback goes back to the normal speed.
    form.PlayStopClick();
    form.PlayStopClick();
    EXPECT_EQ(form.sComboBox1().currentIndex(), 2);
    EXPECT_DOUBLE_EQ(Player(form).PlaybackRate(), 1.0);
}

// The opened media fills the player's menus and the audio combo, and takes the stored volume; moving
// the volume stores it.
TEST_F(TimeLineNavigationTest, TheOpenedMediaFillsTheMenusAndTakesTheStoredVolume)
{
    const QString volume = QString::fromLatin1(Setting::PreviewVolume);
    ASSERT_TRUE(WriteRegInteger(SettingsKey, volume, 40));
    TTimeLineForm form;
    Open(form);
    EXPECT_FALSE(form.FiltersMenu().actions().isEmpty());
    for (QAction* item : form.FiltersMenu().actions()) {
        EXPECT_EQ(item->text(), item->text().trimmed());
        EXPECT_EQ(item->data().toInt(), -98);
        EXPECT_TRUE(Player(form).GetFilterNames().contains(item->text())) << item->text().toStdString();
    }
    const QList<QAction*> audio = form.AudioStreamsMenu().actions();
    ASSERT_EQ(audio.size(), form.AudioComboBox().count());
    ASSERT_FALSE(audio.isEmpty());
    int checked = 0;
    for (int i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i]->text(), form.AudioComboBox().itemText(i));
        EXPECT_EQ(audio[i]->data().toInt(), 1000 + i);
        if (audio[i]->isChecked()) {
            ++checked;
            EXPECT_EQ(form.AudioComboBox().currentIndex(), i);
            EXPECT_EQ(form.AudioComboBox().toolTip(), audio[i]->text());
        }
    }
    EXPECT_EQ(checked, 1) << Player(form).AudioStreamCount() << " " << Player(form).AudioStream(0).Name.toStdString() << " "
                          << Player(form).AudioStream(0).Enabled;
    auto* slider = form.findChild<QSlider*>(QStringLiteral("VolumeTrackBar"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 40);
    if (Player(form).HasVolumeInterface()) {
        EXPECT_EQ(Player(form).Volume(), 40);
        slider->setValue(70);
        EXPECT_EQ(ReadRegInteger(SettingsKey, volume), 70);
        EXPECT_EQ(Player(form).Volume(), 70);
    }
}

// The audio box is as wide as the caption of its stream, "Audio Stream 1" whole and not "Audio Stre", in
// either language and in the window narrowed as far as it goes.
TEST_F(TimeLineNavigationTest, TheAudioBoxShowsItsStreamWhole)
{
    TTimeLineForm form;
    Open(form);
    ASSERT_GT(form.AudioComboBox().count(), 0);
    ASSERT_GT(form.AudioComboBox().currentText().size(), 8);
    for (const bool english : {true, false})
        for (const int width : {1000, 300}) {
            SCOPED_TRACE(testing::Message() << english << " " << width);
            form.EnglishTexts = english;
            form.Localize();
            form.resize(width, 700);
            // The box is laid out anew once its streams are in.
            QApplication::processEvents();
            for (const QString& cut : uitest::CutTexts(&form))
                EXPECT_FALSE(cut.startsWith(QStringLiteral("AudioComboBox"))) << cut.toStdString();
        }
}

// A failed build is retried over every demuxer with every decoder of the video's kind: with three
// demuxers and two H.264 decoders the reports 0 to 5 retry, the one with count 6 ends the attempts.
TEST_F(TimeLineNavigationTest, AFailedBuildIsRetriedOverTheCandidates)
{
    TTimeLineForm form;
    form.EnglishTexts = true;
    form.Localize();
    form.VideoKind = 2;
    for (const char* name : {"demux A", "demux B", "demux C"})
        form.AddDemuxerCandidate(QString::fromLatin1(name), true);
    form.AddH264DecoderCandidate(QStringLiteral("decoder 0"));
    form.AddH264DecoderCandidate(QStringLiteral("decoder 1"));
    TQuorvinPlayer& player = Player(form);
    for (int count = 0; count <= 6; ++count) {
        bool retry = false;
        form.CouldNotRender(QStringLiteral("  Failed to render file\r\n"), retry, count);
        EXPECT_EQ(retry, count < 6) << count;
        EXPECT_EQ(FailureText(player.Failure()), QStringLiteral("Failed to render file"));
        if (count == 3) {
            EXPECT_EQ(player.GraphSettings().Demuxer, QStringLiteral("demux A"));
            EXPECT_EQ(player.GraphSettings().VideoFilter, QStringLiteral("decoder 1"));
            EXPECT_EQ(player.GraphSettings().FileSource, QStringLiteral("File Source (Async.)"));
        }
    }
    // The last attempt's elements stay.
    EXPECT_EQ(player.GraphSettings().Demuxer, QStringLiteral("demux C"));

    form.CouldNotPlay(QStringLiteral(" Failed to create Graph Builder "));
    EXPECT_EQ(FailureText(player.Failure()), QStringLiteral("Failed to create Graph Builder"));
    EXPECT_EQ(player.EmptyCaption(), QStringLiteral("Video preview not available!"));
}

// What the player asks of the editor when it opens its debug log and its own source.
TEST_F(TimeLineNavigationTest, ThePlayerGetsTheDebugHeaderAndTheSourceRange)
{
    TTimeLineForm form;
    form.DebugHeader = QStringLiteral("Tevaro 1.0");
    form.DirectXText = QStringLiteral("DirectX Version: 1.22");
    form.SelectedAudioFilter = QStringLiteral("a");
    form.SelectedVideoFilter = QStringLiteral("v");
    form.SelectedSplitter = QStringLiteral("s");
    QString text;
    form.OpenDebugFile(text);
    EXPECT_EQ(text, QStringLiteral("Tevaro 1.0\rDirectX Version: 1.22\rSelected audio filter: a\rSelected video filter: v\r"
                                   "Selected Mpeg splitter: s\r"));

    struct TCase {
        int64_t Start, End;
        const char* Pids;
        int64_t WantStart, WantEnd;
        const char* WantPids;
    } cases[] = {
        {188, 1880, "0x12", 188, 1880, "0x12"},
        {0, 0, "", 7, 9, "given"},
        {-1, 1880, "", 7, 1880, "given"},
    };
    for (const TCase& c : cases) {
        form.SourceStartByte = c.Start;
        form.SourceEndByte = c.End;
        form.IgnorePidList = QString::fromLatin1(c.Pids);
        int64_t start = 7, end = 9;
        QString pids = QStringLiteral("given");
        form.OpenTevaroFileSource(start, end, pids);
        EXPECT_EQ(start, c.WantStart);
        EXPECT_EQ(end, c.WantEnd);
        EXPECT_EQ(pids, QString::fromLatin1(c.WantPids));
    }
}

// Full screen from the player's menu and by Alt+Enter; Escape leaves it.
TEST_F(TimeLineNavigationTest, FullScreenIsToggledAndEscapeLeavesIt)
{
    TTimeLineForm form;
    Open(form);
    form.FullscreenItem().trigger();
    EXPECT_TRUE(Player(form).Fullscreen());
    EXPECT_TRUE(form.FullscreenItem().isChecked());
    Press(form, Qt::Key_Escape);
    EXPECT_FALSE(Player(form).Fullscreen());
    EXPECT_FALSE(form.FullscreenItem().isChecked());
    EXPECT_TRUE(form.isVisible());
    Press(form, Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(Player(form).Fullscreen());
    form.ToggleFullscreen();
    EXPECT_FALSE(Player(form).Fullscreen());
}

// A position drag stops playback, and the mouse-up resumes it.
TEST_F(TimeLineNavigationTest, ADragOfThePositionPausesPlaybackUntilTheMouseUp)
{
    TTimeLineForm form;
    Open(form);
    form.PlayStopClick();
    ASSERT_EQ(form.PlayImage(), 1);
    TsTimeLineView& view = form.sTimeLine1();
    const QPointF at = QRectF(view.Layout().TrackBar()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(form.PlayImage(), 0);
    EXPECT_TRUE(form.ResumeAfterDrag);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(form.PlayImage(), 1);
    EXPECT_FALSE(form.ResumeAfterDrag);
    form.PlayStopClick();
}

} // namespace

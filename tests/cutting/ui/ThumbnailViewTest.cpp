// The cut editor's thumbnail view on a real player: the thumbnail button captures one frame per interval
// into the quick-select window, continues the cache "quick.pic", and a chosen thumbnail moves the player.
#include "cutting/ui/TimeLineForm.h"
#include "cutting/ui/CutEditorDriving.h"

#include "cutting/ui/QuickselectForm.h"
#include "media/MediaFramework.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ThumbnailCache.h"
#include "shell/ui/ThumbnailViewer.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"
#include "timeline/ui/sTimeLineView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

namespace {

using cuteditor::Second;
constexpr int RecordingSeconds = 61 * 60;

// The mean colour of a picture.
QRgb MeanColour(const QImage& Image)
{
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
    int64_t r = 0, g = 0, b = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const int64_t n = std::max<int64_t>(1, int64_t(rgb.width()) * rgb.height());
    return qRgb(int(r / n), int(g / n), int(b / n));
}

bool CloseColours(QRgb A, QRgb B)
{
    return std::abs(qRed(A) - qRed(B)) <= 12 && std::abs(qGreen(A) - qGreen(B)) <= 12 && std::abs(qBlue(A) - qBlue(B)) <= 12;
}

class ThumbnailViewTest : public ::testing::Test {
protected:
    // 61 minutes of small H.264 pictures whose colour changes in the middle between two thumbnail times (the
    // default interval is two minutes), so that each thumbnail shows a colour of its own.
    static void SetUpTestSuite()
    {
        recordingDir_ = new testsupport::TempDir;
        made_ = testsupport::RunFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x96:r=2,hue=h='floor((t+60)/120)*47'", "-t",
                                        std::to_string(RecordingSeconds), "-c:v", "libx264", "-preset", "ultrafast", "-g", "20",
                                        "-pix_fmt", "yuv420p", "-f", "mpegts", Recording()});
    }
    static void TearDownTestSuite()
    {
        delete recordingDir_;
        recordingDir_ = nullptr;
    }
    static std::string Recording() { return (*recordingDir_ / "long.ts").string(); }

    void SetUp() override
    {
        ASSERT_TRUE(InitMediaFramework());
        if (!made_)
            GTEST_SKIP() << "ffmpeg with libx264 missing";
    }

    // The colour ffmpeg decodes at a time of the recording.
    static QRgb FfmpegColour(int64_t Ms, const testsupport::TempDir& Dir)
    {
        const auto file = Dir / "colour.rgb";
        EXPECT_TRUE(testsupport::RunFfmpeg({"-ss", QString::number(Ms / 1000.0, 'f', 3).toStdString(), "-i", Recording(),
                                            "-frames:v", "1", "-vf", "scale=16:16", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                            file.string()}));
        const testsupport::Bytes bytes = testsupport::ReadFileBytes(file);
        if (bytes.size() < 3)
            return 0;
        QImage image(bytes.data(), 16, 16, 48, QImage::Format_RGB888);
        return MeanColour(image.copy());
    }

    // The editor as Prepare Cutting fills it, over the long recording with the frame grabbing on, shown and
    // opened.
    std::unique_ptr<TTimeLineForm> OpenEditor(bool Sampling = true)
    {
        auto form = std::make_unique<TTimeLineForm>();
        form->EnglishTexts = true;
        form->VideoPid = 0x100;
        form->TempFolder = QString::fromStdString(dir_.Path().string());
        form->TimeLine().SetMaxPCR(RecordingSeconds * Second);
        form->TimeLine().Slices().AddSlice(QStringLiteral("1"), 0, RecordingSeconds * Second);
        form->Localize();
        // The graph Prepare Cutting configures: the grabber sits behind a named demuxer and decoder.
        TQuorvinPlayerGraphSettings graph;
        graph.Demuxer = QStringLiteral("tsdemux");
        graph.VideoFilter = QStringLiteral("avdec_h264");
        form->DirectShowPlayer1()->SetGraphSettings(graph);
        form->DirectShowPlayer1()->SetFileName(QString::fromStdString(Recording()));
        form->DirectShowPlayer1()->SetActivateBitmapSampling(Sampling);
        form->show();
        EXPECT_TRUE(uitest::WaitUntil([&] { return form->Button(QStringLiteral("OkButton"))->isEnabled(); }, 20'000));
        return form;
    }

    static QString Caption(TQuickselectForm& Window, int Index)
    {
        const TThumbnailItem* item = Window.ThumbnailViewer1().Thumbnails().GetItem(Index);
        return item ? item->Caption() : QString();
    }
    static QString TimeText(int Minutes) { return QStringLiteral("%1:%2:00.000").arg(Minutes / 60, 2, 10, QLatin1Char('0')).arg(Minutes % 60, 2, 10, QLatin1Char('0')); }

    // Clicks the thumbnail of that index in the grid as a person does; false when it is not shown.
    static bool ClickThumbnail(TThumbnailViewer& Viewer, int Index)
    {
        QWidget* view = Viewer.viewport();
        for (int y = 2; y < view->height(); y += 6)
            for (int x = 2; x < view->width(); x += 6)
                if (Viewer.IndexAt(QPoint(x, y)) == Index) {
                    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), view->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                                      Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(view, &press);
                    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y), view->mapToGlobal(QPointF(x, y)),
                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(view, &release);
                    return true;
                }
        return false;
    }

    static inline testsupport::TempDir* recordingDir_ = nullptr;
    static inline bool made_ = false;
    testsupport::TempDir dir_;
};

// The thumbnail button captures the thumbnails of a 61-minute recording, one every two minutes, each the
// frame at its caption's time, also when it is pressed right after a pause far from the first place.
// Closed after 12 or so, the window leaves them in the cache; opened again it goes on with the next, up to
// 30. A choice while the capture runs does not move the player, a choice afterwards moves it to the
// thumbnail's time; closing the editor saves the grid.
TEST_F(ThumbnailViewTest, ThirtyThumbnailsContinuedAfterAStopAndAChosenOneMovesThePlayer)
{
    std::unique_ptr<TTimeLineForm> form = OpenEditor();
    TQuorvinPlayer& player = *form->DirectShowPlayer1();
    QAbstractButton* button = form->Button(QStringLiteral("sBitBtn15"));
    ASSERT_TRUE(button->isEnabled());
    // Paused while playing at five minutes, where the colour differs from the first thumbnail's: the pause
    // delivers a frame of that place, which can come while the capture's first seek is under way.
    form->StepTo(5 * 60'000);
    QAbstractButton* play = form->Button(QStringLiteral("sBitBtn4"));
    play->click();
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() > 5 * 60'000 + 500; }, 20'000)) << player.MovieTime();
    play->click();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    TQuickselectForm* window = form->QuickselectForm();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Thumbnail View"));
    EXPECT_TRUE(window->Busy);
    EXPECT_EQ(form->ThumbnailsTotal, 30);
    // Editing rests while the player is busy capturing.
    EXPECT_FALSE(form->Button(QStringLiteral("sBitBtn4"))->isEnabled());
    EXPECT_FALSE(form->sTimeLine1().isEnabled());
    ASSERT_TRUE(uitest::WaitUntil([&] { return window->ThumbnailViewer1().Thumbnails().Count() >= 12; }, 300'000));

    // The title bar closes the window: the grid goes to the cache, editing comes back. The capture goes on
    // while the test looks, and small pictures come fast: the window may hold a thirteenth by now.
    const int kept = window->ThumbnailViewer1().Thumbnails().Count();
    window->close();
    EXPECT_EQ(form->QuickselectForm(), nullptr);
    EXPECT_FALSE(form->ThumbnailCapture());
    EXPECT_TRUE(form->Button(QStringLiteral("sBitBtn4"))->isEnabled());
    EXPECT_TRUE(RegValueExists(PositionsKey, QStringLiteral("QuickSelectForm_Width")));
    TOutcome<TThumbnailCacheContent> cache = TThumbnailCache::LoadFromFile(form->ThumbnailCacheFile());
    ASSERT_TRUE(cache.Ok()) << cache.Failure().Why;
    ASSERT_EQ(static_cast<int>(cache.Value().Items.size()), kept);
    ASSERT_LT(kept, 30);

    button->click();
    window = form->QuickselectForm();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(form->ThumbnailsDone, kept);
    EXPECT_TRUE(form->ThumbnailCapture());
    ASSERT_TRUE(uitest::WaitUntil([&] { return window->ThumbnailViewer1().Thumbnails().Count() > kept; }, 30'000));
    // A choice during the capture is ignored: it would put the next thumbnail at the wrong time.
    ClickThumbnail(window->ThumbnailViewer1(), 0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return !form->ThumbnailCapture(); }, 400'000));
    EXPECT_FALSE(window->Busy);
    EXPECT_TRUE(form->Button(QStringLiteral("sBitBtn4"))->isEnabled());
    ASSERT_EQ(window->ThumbnailViewer1().Thumbnails().Count(), 30);
    uitest::SaveShot(window->grab().toImage(), QStringLiteral("thumbnail-view.png"));
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(Caption(*window, i), TimeText(2 * i)) << i;
    for (int i : {0, kept - 1, kept, 29}) {
        SCOPED_TRACE(i);
        const QImage picture = window->ThumbnailViewer1().PictureImage(i);
        ASSERT_FALSE(picture.isNull());
        // An eighth of the frame.
        EXPECT_EQ(picture.width(), 20);
        const QRgb shown = MeanColour(picture), decoded = FfmpegColour(i * 120'000, dir_);
        EXPECT_TRUE(CloseColours(shown, decoded)) << std::hex << shown << " shown, " << decoded << " decoded by ffmpeg";
    }

    // A thumbnail of the second row, chosen in the grid, moves the player there.
    window->ThumbnailViewer1().verticalScrollBar()->setValue(0);
    const int chosen = window->ThumbnailViewer1().IndexAt(QPoint(5, window->ThumbnailViewer1().ThumbHeight() + 10));
    ASSERT_GT(chosen, 0);
    ASSERT_TRUE(ClickThumbnail(window->ThumbnailViewer1(), chosen));
    const uint32_t target = uint32_t(chosen) * 120'000;
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.MovieTime() == target; }, 20'000)) << player.MovieTime();
    QImage frame;
    const QRgb expected = FfmpegColour(target, dir_);
    ASSERT_TRUE(uitest::WaitUntil([&] { return player.GrabFrame(frame) && CloseColours(MeanColour(frame), expected); }, 10'000));

    // Closing the editor frees the window and saves the grid.
    form->Button(QStringLiteral("CancelButton"))->click();
    EXPECT_EQ(form->QuickselectForm(), nullptr);
    cache = TThumbnailCache::LoadFromFile(form->ThumbnailCacheFile());
    ASSERT_TRUE(cache.Ok()) << cache.Failure().Why;
    ASSERT_EQ(cache.Value().Items.size(), 30u);
    EXPECT_EQ(cache.Value().Items[29].Caption, TimeText(58));
}

// The interval and the thumbnail size come from the settings; a complete cache is shown without capturing.
TEST_F(ThumbnailViewTest, SettingsChooseIntervalAndSizeAndACompleteCacheIsNotCapturedAgain)
{
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::ThumbnailViewInterval), 10);
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::ThumbnailViewSize), 90);
    std::unique_ptr<TTimeLineForm> form = OpenEditor();
    form->Button(QStringLiteral("sBitBtn15"))->click();
    TQuickselectForm* window = form->QuickselectForm();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(form->ThumbnailsTotal, 6);
    EXPECT_EQ(window->ThumbnailViewer1().ThumbWidth(), 90);
    EXPECT_EQ(window->ThumbnailViewer1().ThumbHeight(), 90);
    // Six small pictures take seconds on a quiet machine; a loaded one took over a minute for the seeks.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !form->ThumbnailCapture(); }, 300'000));
    EXPECT_EQ(Caption(*window, 5), TimeText(50));
    form->Button(QStringLiteral("sBitBtn15"))->click();
    EXPECT_EQ(form->QuickselectForm(), nullptr);

    form->Button(QStringLiteral("sBitBtn15"))->click();
    window = form->QuickselectForm();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(form->ThumbnailCapture());
    EXPECT_FALSE(window->Busy);
    EXPECT_EQ(window->ThumbnailViewer1().Thumbnails().Count(), 6);
    EXPECT_TRUE(form->Button(QStringLiteral("sBitBtn4"))->isEnabled());
}

// An interval of no minutes would capture without end at the start: the two minutes stand instead.
TEST_F(ThumbnailViewTest, AnIntervalOfNoMinutesKeepsTheDefault)
{
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::ThumbnailViewInterval), 0);
    std::unique_ptr<TTimeLineForm> form = OpenEditor();
    form->Button(QStringLiteral("sBitBtn15"))->click();
    ASSERT_NE(form->QuickselectForm(), nullptr);
    EXPECT_EQ(form->ThumbnailInterval, 120'000);
    EXPECT_EQ(form->ThumbnailsTotal, 30);
    form->QuickselectForm()->close();
    EXPECT_EQ(form->QuickselectForm(), nullptr);
}

// Without the frame grabbing there are no frames to show: both view buttons stay off.
TEST_F(ThumbnailViewTest, WithoutFrameGrabbingTheViewButtonsStayOff)
{
    std::unique_ptr<TTimeLineForm> form = OpenEditor(false);
    EXPECT_FALSE(form->Button(QStringLiteral("sBitBtn14"))->isEnabled());
    EXPECT_FALSE(form->Button(QStringLiteral("sBitBtn15"))->isEnabled());
}

} // namespace

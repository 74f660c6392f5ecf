// The in and out pictures of the cut editor's entries on a real capture with the real player: taken at
// the start-up, shown in the list, kept while "Auto screenshoot" is off, and the screenshot button.
#include "cutting/ui/TimeLineForm.h"

#include "cutting/ui/CutEditorDriving.h"
#include "cutting/ui/CuttingListDelegate.h"
#include "media/MediaFramework.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ui/UiTestApp.h"
#include "support/FfmpegFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using cuteditor::Second;
// 3.3 s of MPEG-2 at 25 frames per second with an I picture every 12 frames: the player's seeks land on
// the frame asked for.
const char* const PicturesCapture = "mpeg2-mp2-576i.ts";

// PSNR in dB of two pictures of one size over their red, green and blue values.
double Psnr(const QImage& A, const QImage& B)
{
    const QImage a = A.convertToFormat(QImage::Format_RGB888);
    const QImage b = B.convertToFormat(QImage::Format_RGB888);
    if (a.size() != b.size() || a.isNull())
        return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < 3 * a.width(); ++x)
            sum += (p[x] - q[x]) * (p[x] - q[x]);
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool AllBlack(const QImage& Picture)
{
    return uitest::ColourBounds(Picture, [](QRgb c) { return c != qRgb(0, 0, 0); }).isEmpty();
}

class CutPicturesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitMediaFramework()); }

    // The editor over the capture with pictures in use and the given slices (s).
    void Fill(TTimeLineForm& Form, const std::vector<std::pair<double, double>>& Slices)
    {
        Form.EnglishTexts = true;
        Form.VideoPid = 0x100;
        Form.ScreenshotsEnabled = true;
        Form.TimeLine().SetMaxPCR(3 * Second);
        for (const auto& [in, out] : Slices)
            Form.TimeLine().Slices().AddSlice(QString::number(Form.TimeLine().Slices().Count() + 1),
                                              static_cast<int64_t>(in * Second), static_cast<int64_t>(out * Second));
        Form.Localize();
        Form.DirectShowPlayer1()->SetFileName(QString::fromStdString(testsupport::CorpusFile(PicturesCapture).string()));
    }
    // Shown, its media open and its start-up pictures done.
    static void ShowAndStart(TTimeLineForm& Form)
    {
        Form.show();
        ASSERT_TRUE(uitest::WaitUntil([&] { return Form.Button(QStringLiteral("ScreenshotButton"))->isEnabled(); }, 30'000));
    }
    // The frame ffmpeg shows at Seconds of the player's time line, scaled as the pictures are.
    QImage Reference(double Seconds)
    {
        const std::string capture = testsupport::CorpusFile(PicturesCapture).string();
        const std::filesystem::path out = dir_ / ("ref-" + std::to_string(Seconds) + ".png");
        EXPECT_TRUE(testsupport::RunFfmpeg({"-copyts", "-i", capture, "-vf",
                                            testsupport::ShownAtFilter(capture, Seconds, 0.040) + ",scale=98:73:flags=area",
                                            "-fps_mode", "passthrough", "-frames:v", "1", out.string()}));
        return QImage(QString::fromStdString(out.string()));
    }
    static QImage Inner(const QImage& Picture) { return Picture.copy(1, 1, 98, 73); }

    testsupport::TempDir dir_;
};

// Two entries: each in picture shows the frame at the entry's start and each out picture the frame at its
// end (the last one 40 ms before it), as ffmpeg decodes them; the list draws them beside each entry. With
// the sample grabber each grab waits for its frame; without it the grab follows a fixed pause, and the
// pictures are frames all the same.
TEST_F(CutPicturesTest, TheInAndOutPicturesShowTheFramesAtTheEntriesEdges)
{
    for (const bool sampling : {true, false}) {
        SCOPED_TRACE(sampling ? "sample grabber" : "rendered frame");
        TTimeLineForm form;
        Fill(form, {{1.04, 1.52}, {1.96, 2.6}});
        if (sampling) {
            // The grabber sits in a chain of named elements, as the main window configures it.
            TQuorvinPlayerGraphSettings graph;
            graph.Demuxer = QStringLiteral("tsdemux");
            graph.VideoFilter = QStringLiteral("avdec_mpeg2video");
            form.DirectShowPlayer1()->SetGraphSettings(graph);
            form.DirectShowPlayer1()->SetActivateBitmapSampling(true);
        }
        ASSERT_EQ(form.CuttingImageList().Count(), 4);
        ShowAndStart(form);
        if (sampling)
            uitest::SaveShot(form.grab().toImage(), QStringLiteral("cut-pictures.png"));
        ASSERT_EQ(form.CuttingImageList().Count(), 4);
        const double times[] = {1.04, 1.52, 1.96, 2.56};
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const QImage picture = form.CuttingImageList().Picture(k);
            if (sampling)
                EXPECT_GT(Psnr(Inner(picture), Reference(times[k])), 35);
            else
                EXPECT_FALSE(AllBlack(Inner(picture)));
            // The one-pixel border stays black.
            EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0));
            EXPECT_EQ(picture.pixel(99, 74), qRgb(0, 0, 0));
        }
        // The list shows both pictures of every row.
        QTableWidget& grid = form.zymStringGrid1();
        EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 110);
        const QImage shown = grid.viewport()->grab().toImage();
        const qreal scale = shown.devicePixelRatio();
        auto at = [&](const QRect& r) { return shown.copy(QRect(r.topLeft() * scale, r.size() * scale)).scaled(r.size()); };
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            const QRect cell = grid.visualItemRect(grid.item(row, 0));
            EXPECT_GT(Psnr(at(TCuttingListDelegate::InPictureRect(cell)), form.CuttingImageList().Picture(2 * row)), 35);
            EXPECT_GT(Psnr(at(TCuttingListDelegate::OutPictureRect(cell)), form.CuttingImageList().Picture(2 * row + 1)), 35);
        }
        form.CancelClick();
    }
}

// With "Auto screenshoot" off nothing is taken at the start-up, for a new entry or for a typed edge; the
// "Refresh pictures" button takes them all.
TEST_F(CutPicturesTest, WithoutAutoScreenshotsThePlaceholdersStayUntilRefresh)
{
    TTimeLineForm form;
    Fill(form, {{0.5, 1.5}});
    form.AutoScreenshot().setChecked(false);
    ShowAndStart(form);
    form.Button(QStringLiteral("AddEntryButton"))->click();
    cuteditor::TypeEdge(form, true, QStringLiteral("000002000"));
    ASSERT_EQ(form.TimeLine().Slices().Count(), 2);
    ASSERT_EQ(form.CuttingImageList().Count(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(AllBlack(form.CuttingImageList().Picture(k))) << k;
    ASSERT_TRUE(form.Button(QStringLiteral("RefreshButton"))->isEnabled());
    form.Button(QStringLiteral("RefreshButton"))->click();
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(AllBlack(form.CuttingImageList().Picture(k))) << k;
    form.CancelClick();
}

// While the pictures are taken their notice stands over the middle of the player, OK and Cancel do nothing
// and a click on a picture does not move the player; afterwards a click on an out picture jumps to that
// entry's end.
TEST_F(CutPicturesTest, WhilePicturesAreTakenTheEditorStaysOpen)
{
    TTimeLineForm form;
    Fill(form, {{0.4, 1}, {1.6, 2.4}});
    ShowAndStart(form);
    QTableWidget& grid = form.zymStringGrid1();
    const QPoint outPicture = TCuttingListDelegate::OutPictureRect(grid.visualItemRect(grid.item(1, 0))).center();
    auto click = [&](const QPoint& At) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, At, grid.viewport()->mapToGlobal(At), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &e);
        }
    };
    bool panelShown = false;
    QPoint panelCentre, playerCentre;
    int64_t positionAfterClick = -1;
    QTimer::singleShot(150, &form, [&] {
        panelShown = form.ScreenShootPanel().isVisible();
        panelCentre = form.ScreenShootPanel().geometry().center();
        const QWidget* player = form.DirectShowPlayer1();
        playerCentre = QRect(player->mapTo(&form, QPoint(0, 0)), player->size()).center();
        form.Button(QStringLiteral("OkButton"))->click();
        form.Button(QStringLiteral("CancelButton"))->click();
        click(outPicture);
        positionAfterClick = form.TimeLine().Position();
    });
    form.Button(QStringLiteral("RefreshButton"))->click();
    EXPECT_TRUE(panelShown);
    EXPECT_LE((panelCentre - playerCentre).manhattanLength(), 2) << panelCentre.x() << "," << panelCentre.y() << " "
                                                                 << playerCentre.x() << "," << playerCentre.y();
    // A jump would have put the time line on the entry's end at once.
    EXPECT_NE(positionAfterClick, 24 * Second / 10);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), 0);
    EXPECT_FALSE(form.ScreenShootPanel().isVisible());

    click(outPicture);
    EXPECT_EQ(form.Editor().CurrentEntry(), 2);
    // The time line follows the player's position, which may still show the frame before.
    EXPECT_NEAR(form.TimeLine().Position(), 24 * Second / 10, 27'000 * 40);
    EXPECT_TRUE(uitest::WaitUntil([&] { return std::abs(int64_t(form.DirectShowPlayer1()->MovieTime()) - 2400) < 100; }, 5000))
        << form.DirectShowPlayer1()->MovieTime();
    form.OkClick();
    EXPECT_EQ(form.result(), 1);
}

// The screenshot button writes the frame at full size by the extension the name has: PNG at zlib level 9
// without interlacing, JPEG at the quality of the setting, BMP; other extensions write nothing.
TEST_F(CutPicturesTest, TheScreenshotButtonWritesByTheExtension)
{
    TTimeLineForm form;
    Fill(form, {{0.4, 2}});
    form.AutoScreenshot().setChecked(false);
    ShowAndStart(form);
    // A frame with detail, where the JPEG quality shows in the size.
    form.DirectShowPlayer1()->SeekToMs(1600);
    ASSERT_TRUE(uitest::WaitUntil([&] { return form.DirectShowPlayer1()->MovieTime() == 1600; }, 10'000));
    QString next;
    form.AskScreenshotFileName = [&](TTimeLineForm&) { return next; };
    auto shoot = [&](const std::string& Name) {
        next = QString::fromStdString((dir_ / Name).string());
        form.Button(QStringLiteral("ScreenshotButton"))->click();
        return dir_ / Name;
    };
    auto probe = [&](const std::filesystem::path& File) {
        const std::filesystem::path out = dir_ / "probe.txt";
        testsupport::RunProgramToFile({"ffprobe", "-v", "quiet", "-show_entries", "stream=codec_name,width,height", "-of",
                                       "csv=p=0", File.string()},
                                      out);
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::filesystem::path png = shoot("shot.png");
    EXPECT_EQ(probe(png), "png,720,576\n");
    const testsupport::Bytes bytes = testsupport::ReadFileBytes(png);
    ASSERT_GT(bytes.size(), 45u);
    // IHDR's interlace method, then the first IDAT's zlib header: 0x78 0xDA is level 7 to 9.
    EXPECT_EQ(bytes[28], 0);
    const std::string text(bytes.begin(), bytes.end());
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    EXPECT_EQ(bytes[idat + 4], 0x78);
    EXPECT_EQ(bytes[idat + 5], 0xDA);

    EXPECT_EQ(probe(shoot("shot.bmp")), "bmp,720,576\n");
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::ScreenShootJPGQuality), 5);
    const std::filesystem::path rough = shoot("rough.JPG");
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::ScreenShootJPGQuality), 95);
    const std::filesystem::path fine = shoot("fine.jpg");
    EXPECT_EQ(probe(rough), "mjpeg,720,576\n");
    EXPECT_EQ(probe(fine), "mjpeg,720,576\n");
    EXPECT_LT(std::filesystem::file_size(rough) * 3, std::filesystem::file_size(fine));
    for (const char* name : {"shot.jpeg", "shot.gif", "shot"})
        EXPECT_FALSE(std::filesystem::exists(shoot(name))) << name;

    // A picture that cannot be written says why, and leaves nothing, nor a half file beside the target.
    QString message;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            message = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    poll.start(10);
    const std::filesystem::path nowhere = shoot("missing/shot.png");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_TRUE(message.contains(QStringLiteral("shot.png"))) << message.toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
    form.CancelClick();
}

} // namespace

// Prepare Cutting (F4) on an analysed capture with the real player: the edited list comes back aligned
// and the fix run writes what it says; Cancel keeps the window's list; a split plan made in the dialog
// gives one output per file.
#include "mainwindow/ui/MainWindowFixture.h"

#include "cutting/PictureStream.h"
#include "cutting/ui/CutEditorDriving.h"
#include "cutting/ui/FileSeparateForm.h"
#include "cutting/ui/QuickselectForm.h"
#include "cutting/ui/QvTimeEdit.h"
#include "cutting/ui/TimeLineForm.h"
#include "media/MediaFramework.h"
#include "shell/ui/UiTestApp.h"
#include "timeline/ui/sTimeLineView.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr int64_t Second = 27'000'000;

// A duration or a frame field that ffprobe reports of a file.
std::string Probe(const std::filesystem::path& File, const std::vector<std::string>& Query, const std::filesystem::path& Out)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "quiet"};
    argv.insert(argv.end(), Query.begin(), Query.end());
    argv.push_back(File.string());
    if (!testsupport::RunProgramToFile(argv, Out))
        return {};
    std::ifstream in(Out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double Duration(const std::filesystem::path& File, const std::filesystem::path& Out)
{
    const std::string text = Probe(File, {"-show_entries", "format=duration", "-of", "csv=p=0"}, Out);
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return -1;
    }
}

// Whether the first video packet of File holds a picture a decoder can begin with.
bool StartsOnAKeyFrame(const std::filesystem::path& File, const std::filesystem::path& Out)
{
    const std::string flags = Probe(File, {"-select_streams", "v:0", "-read_intervals", "%+#1", "-show_entries",
                                           "packet=flags", "-of", "csv=p=0"},
                                    Out);
    return flags.substr(0, 1) == "K";
}

// The PTS (90 kHz) of every video packet of File, in file order.
std::vector<int64_t> VideoPts(const std::filesystem::path& File, const std::filesystem::path& Out)
{
    std::istringstream lines(Probe(File, {"-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0"}, Out));
    std::vector<int64_t> pts;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            pts.push_back(std::stoll(line));
    return pts;
}

// A 90 kHz value of the cut areas as the output carries it: behind a clock wrap it starts again at 0.
int64_t Wrapped(int64_t Pts)
{
    return Pts & ((int64_t(1) << 33) - 1);
}

class CuttingCommandsTest : public MainWindowFixture {
protected:
    TForm1& Open(const char* Capture = "h264-mp2-1080p.ts")
    {
        if (!InitMediaFramework())
            ADD_FAILURE() << "no media framework";
        TForm1& form = MakeProgramWindow();
        std::filesystem::copy_file(testsupport::CorpusFile(Capture), dir_ / "film.ts");
        form.Hooks().DropFiles(form, {Path("film.ts")});
        EXPECT_TRUE(Child<QPushButton>("sBitBtn4")->isEnabled());
        return form;
    }
    // F4, with Drive run on the editor once its media is open.
    void PrepareCutting(TForm1& Form, std::function<void(TTimeLineForm&)> Drive)
    {
        Commands->Cutting.OnEditorReady = [Drive](TForm1&, TTimeLineForm& Editor) {
            QTimer::singleShot(0, &Editor, [&Editor, Drive] {
                if (!uitest::WaitUntil([&] { return Editor.Button(QStringLiteral("OkButton"))->isEnabled(); }, 20'000)) {
                    QWidget* modal = QApplication::activeModalWidget();
                    ADD_FAILURE() << "the media did not open; modal: "
                                  << (modal ? modal->metaObject()->className() : "none") << " "
                                  << (qobject_cast<QMessageBox*>(modal) ? qobject_cast<QMessageBox*>(modal)->text().toStdString() : "");
                    if (modal && modal != &Editor)
                        static_cast<QDialog*>(modal)->reject();
                    Editor.done(2);
                    return;
                }
                Drive(Editor);
            });
        };
        QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
        QApplication::sendEvent(&Form, &f4);
        Commands->Cutting.OnEditorReady = nullptr;
    }
    // The fix run into Output, as F6 with its save dialog answered.
    void Fix(TForm1& Form, const QString& Output)
    {
        OnNextModal([Output](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ADD_FAILURE() << "not the save dialog: " << modal->metaObject()->className() << " "
                              << (box ? box->text().toStdString() : "");
                static_cast<QDialog*>(modal)->reject();
                return;
            }
            if (auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("AppendToBatch")))
                box->setChecked(false);
            // A split plan asks for the folder of its files.
            if (dialog->fileMode() == QFileDialog::Directory) {
                dialog->setDirectory(QFileInfo(Output).absolutePath());
                dialog->selectFile(QFileInfo(Output).absolutePath());
            } else {
                dialog->selectFile(Output);
            }
            static_cast<QDialog*>(dialog)->accept();
            // The run ends with its result window.
            OnNextModal([](QWidget* Result) {
                if (auto* window = qobject_cast<QDialog*>(Result))
                    window->reject();
            });
        });
        Form.Hooks().sBitBtn1Click(Form);
    }
    static QByteArray LastList()
    {
        QByteArray bytes;
        ReadRegBinary(LastKey, QString::fromLatin1(Last::Last_CuttingList), bytes);
        return bytes;
    }
};

TEST_F(CuttingCommandsTest, TheTypedAreaIsSavedAndCutToItsLength)
{
    // Cut points on pictures, as a first start of the program sets it.
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::IPFrameCutting), true);
    TForm1& form = Open();
    const QString cuts = Path("film.cuts");
    QByteArray saved;
    PrepareCutting(form, [&](TTimeLineForm& Editor) {
        uitest::SaveShot(Editor.grab().toImage(), QStringLiteral("cut-editor-open.png"));
        cuteditor::TypeEdge(Editor, true, QStringLiteral("000002000"));
        cuteditor::TypeEdge(Editor, false, QStringLiteral("000006000"));
        Editor.AskSaveFileName = [&](TTimeLineForm&) { return cuts; };
        Editor.Button(QStringLiteral("SaveButton"))->click();
        uitest::SaveShot(Editor.grab().toImage(), QStringLiteral("cut-editor-edited.png"));
        Editor.Button(QStringLiteral("OkButton"))->click();
    });
    QFile file(cuts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    const QList<QByteArray> lines = content.split('\n');
    ASSERT_EQ(lines.size(), 3) << content.toStdString();
    EXPECT_EQ(lines[0].size(), 39);  // 38 characters and the CR
    EXPECT_TRUE(lines[0].startsWith("0100,")) << lines[0].toStdString();
    EXPECT_EQ(lines[0].mid(4, 1), ",");
    EXPECT_EQ(lines[0].mid(21, 1), ",");
    // The header's start PTS is the recording's first video PTS.
    const std::vector<int64_t> sourcePts = VideoPts(dir_ / "film.ts", dir_ / "source-pts.txt");
    ASSERT_FALSE(sourcePts.empty());
    bool hex = false;
    EXPECT_EQ(lines[0].mid(22, 16).toLongLong(&hex, 16), sourcePts.front()) << lines[0].toStdString();
    EXPECT_TRUE(hex);
    EXPECT_EQ(lines[1], QByteArray("00:00:02.000 - 00:00:06.000\r"));
    EXPECT_TRUE(lines[2].isEmpty());

    ASSERT_EQ(form.sTimeLine1.Slices().Count(), 1);
    EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(0)->Slice_In_PCR(), 2 * Second);
    EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(0)->Slice_Out_PCR(), 6 * Second);
    EXPECT_EQ(form.State.CutAreas.Count(), 1);

    // The capture's I pictures stand 8.3 s apart (1.44 s and 9.78 s): the cut begins on the one before 2 s and
    // ends on the picture at 6 s, so it runs from the start of the time line; the panel says how long it is.
    const TCutArea area = form.State.CutAreas[0];
    EXPECT_EQ(area.InPts, sourcePts.front());
    EXPECT_EQ(area.OutPts, sourcePts.front() + 6 * 90'000);
    EXPECT_EQ(Child<QLabel>("DurationAfterEdit")->text(), QStringLiteral("00:00:06.000"));

    ASSERT_NO_FATAL_FAILURE(Fix(form, Path("cut.ts")));
    // The output's pictures run from the area's first to its last.
    std::vector<int64_t> pts = VideoPts(dir_ / "cut.ts", dir_ / "probe.txt");
    ASSERT_FALSE(pts.empty());
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(pts.front(), Wrapped(area.InPts));
    EXPECT_EQ(pts.back(), Wrapped(area.OutPts));
    // The cut begins on a picture a decoder can start with, and its pictures decode.
    EXPECT_TRUE(StartsOnAKeyFrame(dir_ / "cut.ts", dir_ / "flags.txt"));
    const std::string frames = Probe(dir_ / "cut.ts", {"-select_streams", "v:0", "-count_frames", "-show_entries",
                                                       "stream=nb_read_frames", "-of", "csv=p=0"},
                                     dir_ / "frames.txt");
    int decoded = 0;
    try {
        decoded = std::stoi(frames);
    } catch (const std::exception&) {
    }
    EXPECT_GT(decoded, 150) << frames;
}

// Cancel keeps the window's list; the stored last list is the editor's, which the next opening of the
// recording reads.
TEST_F(CuttingCommandsTest, CancelKeepsTheWindowsListAndStoresTheEditorsOne)
{
    TForm1& form = Open();
    ASSERT_EQ(form.sTimeLine1.Slices().Count(), 1);
    const int64_t out = form.sTimeLine1.Slices().GetSlice(0)->Slice_Out_PCR();
    bool edited = false;
    QByteArray edits;
    PrepareCutting(form, [&](TTimeLineForm& Editor) {
        cuteditor::TypeEdge(Editor, false, QStringLiteral("000003000"));
        edited = Editor.TimeLine().Slices().GetSlice(0)->Slice_Out_PCR() == 3 * Second;
        QBuffer buffer(&edits);
        buffer.open(QIODevice::WriteOnly);
        Editor.TimeLine().SaveSlicesToStream(buffer);
        Editor.Button(QStringLiteral("CancelButton"))->click();
    });
    EXPECT_TRUE(edited);
    ASSERT_EQ(form.sTimeLine1.Slices().Count(), 1);
    EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(0)->Slice_Out_PCR(), out);
    EXPECT_FALSE(edits.isEmpty());
    EXPECT_EQ(LastList(), edits);
}

// In frame mode the second area of this capture, 4.5 s to 9 s, finds no I picture within 2 s of its start:
// it begins on the next one, at 8.33 s. The panel shows the length of what is cut, the main time line
// the areas, and the output holds exactly those pictures.
TEST_F(CuttingCommandsTest, AFrameModeCutShowsTheAlignedLengthAndTheOutputHasIt)
{
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::IPFrameCutting), true);
    TForm1& form = Open();
    PrepareCutting(form, [&](TTimeLineForm& Editor) {
        cuteditor::TypeEdge(Editor, true, QStringLiteral("000000500"));
        cuteditor::TypeEdge(Editor, false, QStringLiteral("000003000"));
        Editor.Button(QStringLiteral("AddEntryButton"))->click();
        cuteditor::TypeEdge(Editor, true, QStringLiteral("000004500"));
        cuteditor::TypeEdge(Editor, false, QStringLiteral("000009000"));
        Editor.Button(QStringLiteral("OkButton"))->click();
    });
    ASSERT_EQ(form.State.CutAreas.Count(), 2);
    const TCutArea a = form.State.CutAreas[0], b = form.State.CutAreas[1];
    const int64_t start = form.State.TimeLineStartPts;
    constexpr int64_t Frame = 3000;  // 30 frames a second
    EXPECT_EQ(a.InPts, start);
    EXPECT_EQ(a.OutPts, start + 90 * Frame);
    EXPECT_EQ(b.InPts, start + 250 * Frame);
    EXPECT_EQ(b.OutPts, start + 270 * Frame);
    // 3 s and 0.667 s.
    EXPECT_EQ(Child<QLabel>("DurationAfterEdit")->text(), QStringLiteral("00:00:03.667"));
    EXPECT_EQ(Child<QLabel>("DurationBeforeEdit")->text(), QStringLiteral("00:00:09.900"));
    const auto* view = Child<TsTimeLineView>("sTimeLine1");
    ASSERT_NE(view, nullptr);
    const std::vector<std::pair<int64_t, int64_t>> shown = {{0, 90 * Frame * 300}, {250 * Frame * 300, 270 * Frame * 300}};
    EXPECT_EQ(view->AlignedAreas(), shown);
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("main-window-after-ok.png"));

    ASSERT_NO_FATAL_FAILURE(Fix(form, Path("cut.ts")));
    std::vector<int64_t> pts = VideoPts(dir_ / "cut.ts", dir_ / "probe.txt");
    ASSERT_FALSE(pts.empty());
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(pts.front(), Wrapped(a.InPts));
    EXPECT_EQ(pts.back(), Wrapped(b.OutPts + b.Offset));
    // The output runs the aligned length and the one frame that joins the areas.
    EXPECT_NEAR(double(pts.back() - pts.front()), 3.667 * 90'000 + Frame, Frame);
    EXPECT_EQ(pts.size(), size_t(91 + 21));
    EXPECT_TRUE(StartsOnAKeyFrame(dir_ / "cut.ts", dir_ / "flags.txt"));
}

TEST_F(CuttingCommandsTest, ATwoFileSplitPlanGivesTwoOutputs)
{
    TForm1& form = Open();
    PrepareCutting(form, [&](TTimeLineForm& Editor) {
        TsTimeLine& line = Editor.TimeLine();
        Editor.Editor().SuppressSliceEvents = true;
        line.ClearSlices();
        line.Slices().AddSlice(QStringLiteral("1"), 1 * Second, 4 * Second);
        // Each part begins near one of the capture's two I pictures (0 s and 8.33 s on the time line).
        line.Slices().AddSlice(QStringLiteral("2"), 8 * Second + Second / 2, 9 * Second + Second / 2);
        Editor.Editor().SuppressSliceEvents = false;
        Editor.Editor().RefreshGrid();
        Editor.OnSplitDialogShown = [](TTimeLineForm&, TFileSeparateForm& Dialog) {
            Dialog.AskFileName = [](const QString&, const QString&, QString&) { return true; };
            Dialog.AddButton().click();
            uitest::SaveShot(Dialog.grab().toImage(), QStringLiteral("split-dialog.png"));
            ASSERT_TRUE(Dialog.OkButton().isEnabled());
            Dialog.OkButton().click();
        };
        Editor.Button(QStringLiteral("sBitBtn13"))->click();
        Editor.Button(QStringLiteral("OkButton"))->click();
    });
    ASSERT_EQ(form.State.OutputFiles.FileCount, 2);
    EXPECT_EQ(form.State.OutputFiles.Files[0].FileName, QStringLiteral("File_1.ts"));
    EXPECT_EQ(form.State.OutputFiles.Files[1].FileName, QStringLiteral("File_2.ts"));
    EXPECT_EQ(form.State.CutAreas.Count(), 2);

    ASSERT_NO_FATAL_FAILURE(Fix(form, Path("out.ts")));
    const double first = Duration(dir_ / "File_1.ts", dir_ / "p1.txt");
    const double second = Duration(dir_ / "File_2.ts", dir_ / "p2.txt");
    // Both parts begin on their I picture: 0 s to 4 s, and 8.33 s to 9.5 s.
    EXPECT_NEAR(first, 4.0, 0.5) << first;
    EXPECT_NEAR(second, 1.2, 0.5) << second;
    EXPECT_TRUE(StartsOnAKeyFrame(dir_ / "File_1.ts", dir_ / "k1.txt"));
    EXPECT_TRUE(StartsOnAKeyFrame(dir_ / "File_2.ts", dir_ / "k2.txt"));
}

// The thumbnail view is reached from F4 where the preferences allow fast sample grabbing: its button opens
// the quick-select window, and a second click closes it. Without the grabbing there are no frames and the
// button stays off.
TEST_F(CuttingCommandsTest, TheThumbnailViewNeedsFastSampleGrabbing)
{
    for (const bool grabbing : {true, false}) {
        SCOPED_TRACE(grabbing);
        WriteRegBool(SettingsKey, QString::fromLatin1(Setting::UseFastSampleGrabbing), grabbing);
        TForm1& form = Open();
        bool enabled = !grabbing;
        QString title;
        bool closed = false;
        PrepareCutting(form, [&](TTimeLineForm& Editor) {
            QAbstractButton* button = Editor.Button(QStringLiteral("sBitBtn15"));
            enabled = button->isEnabled();
            button->click();
            if (TQuickselectForm* window = Editor.QuickselectForm()) {
                title = window->windowTitle();
                button->click();
                closed = Editor.QuickselectForm() == nullptr;
            }
            Editor.Button(QStringLiteral("CancelButton"))->click();
        });
        EXPECT_EQ(enabled, grabbing);
        EXPECT_EQ(title, grabbing ? QStringLiteral("Thumbnail View") : QString());
        EXPECT_EQ(closed, grabbing);
        // The next window would otherwise offer to clear the temporary folder, which now holds the grid.
        QFile::remove(QDir(form.Folders.TemporaryFolder).filePath(QStringLiteral("quick.pic")));
        Form.reset();
        Commands.reset();
        std::filesystem::remove(dir_ / "film.ts");
    }
}

// The editor's pictures travel to the main window after OK and come back at the next opening in place of
// being taken again; a stream for another number of entries, or one cut short, is not shown: the pictures
// are taken again.
TEST_F(CuttingCommandsTest, ThePicturesComeBackAtTheNextOpening)
{
    // MPEG-2 with an I picture every half second: the seeks of the editor's player land on their frames.
    TForm1& form = Open("mpeg2-mp2-576i.ts");
    ASSERT_EQ(form.sTimeLine1.Slices().Count(), 1);
    std::vector<QImage> taken;
    auto keep = [&](TTimeLineForm& Editor) {
        taken.clear();
        for (int k = 0; k < Editor.CuttingImageList().Count(); ++k)
            taken.push_back(Editor.CuttingImageList().Picture(k).convertToFormat(QImage::Format_RGB888));
    };
    PrepareCutting(form, [&](TTimeLineForm& Editor) {
        keep(Editor);
        Editor.Button(QStringLiteral("OkButton"))->click();
    });
    ASSERT_EQ(taken.size(), 2u);
    const std::vector<QImage> first = taken;
    auto decoded = [&] {
        TCuttingImageList list;
        QBuffer stream(&form.State.CutScreenshotStream);
        stream.open(QIODevice::ReadOnly);
        const TOutcome<TPictureStream::TLoad> loaded = TPictureStream::Load(list, stream, -1);
        EXPECT_TRUE(loaded.Ok() && loaded.Value() == TPictureStream::TLoad::Loaded);
        std::vector<QImage> pictures;
        for (int k = 0; k < list.Count(); ++k)
            pictures.push_back(list.Picture(k).convertToFormat(QImage::Format_RGB888));
        return pictures;
    };
    // The stream holds the editor's pictures, bit for bit; they are frames, not the black placeholders (the
    // capture begins black, its end is not).
    EXPECT_EQ(decoded(), taken);
    EXPECT_NE(taken[1].pixel(50, 37), qRgb(0, 0, 0));

    // Pictures of colours no frame of the capture has show that the next opening reads them, and OK sends
    // them back.
    auto coloured = [](int Count) {
        TCuttingImageList list;
        for (int k = 0; k < Count; ++k) {
            QImage picture(TCuttingImageList::Width, TCuttingImageList::Height, QImage::Format_RGB888);
            picture.fill(QColor(k * 40, 255, 0));
            list.Append(picture);
        }
        QByteArray bytes;
        QBuffer stream(&bytes);
        stream.open(QIODevice::WriteOnly);
        TPictureStream::Save(list, stream);
        return bytes;
    };
    form.State.CutScreenshotStream = coloured(2);
    PrepareCutting(form, [&](TTimeLineForm& Editor) {
        keep(Editor);
        Editor.Button(QStringLiteral("OkButton"))->click();
    });
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].pixel(50, 37), qRgb(0, 255, 0));
    EXPECT_EQ(taken[1].pixel(50, 37), qRgb(40, 255, 0));
    EXPECT_EQ(decoded(), taken);

    const struct {
        const char* Name;
        QByteArray Stream;
        bool Message;
    } bad[] = {
        {"saved for two entries", coloured(4), false},
        {"cut short", coloured(2).left(300), true},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Name);
        form.State.CutScreenshotStream = c.Stream;
        QString message;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&message, &poll] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll.stop();
                message = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        poll.start(10);
        PrepareCutting(form, [&](TTimeLineForm& Editor) {
            keep(Editor);
            Editor.Button(QStringLiteral("CancelButton"))->click();
        });
        EXPECT_EQ(message.startsWith(QStringLiteral("Stream read error")), c.Message) << message.toStdString();
        ASSERT_EQ(taken.size(), 2u);
        // Taken again from the recording: the frames of the first opening.
        for (int k = 0; k < 2; ++k) {
            const QRgb now = taken[k].pixel(50, 37);
            const QRgb before = first[k].pixel(50, 37);
            EXPECT_LE(std::abs(qRed(now) - qRed(before)) + std::abs(qGreen(now) - qGreen(before)) + std::abs(qBlue(now) - qBlue(before)), 24)
                << k;
        }
        // Cancel keeps the window's stream as it was.
        EXPECT_EQ(form.State.CutScreenshotStream, c.Stream);
    }
}

} // namespace

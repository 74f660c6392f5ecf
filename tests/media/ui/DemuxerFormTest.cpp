/*
 * Tests the dialog that chooses what a recording is demuxed or remuxed into, and the model behind
 * it. RemuxModel supplies a recording with video, two audio streams and teletext; the form shows
 * it as one tab per output format and writes switches, names, languages and file names back. The
 * tests act on the widgets or call the form's handlers, then read the model, the dialog's result
 * and the questions kept by DemuxAnsweringHost. Streams are addressed by their tag, not by PID or
 * panel position. Most forms are shown but not run modally, so a result of Rejected means that OK
 * has not been accepted.
 */
#include "media/ui/DemuxerForm.h"

#include "shell/HeadlessHost.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Answers every question with Answer and keeps what it was asked.
class DemuxAnsweringHost : public THeadlessHost {
public:
    DemuxAnsweringHost() : THeadlessHost(nullptr) {}
    // Errors grows in step with Asked, so the last entry of each describes the same message and a
    // test can tell a refusal from a question.
    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override
    {
        Asked << Text;
        Errors << IsError;
        return IsError ? TModalResult::mrOk : Answer;
    }
    TModalResult Answer = TModalResult::mrNo;
    QStringList Asked;
    QList<bool> Errors;
};

// The model as the run fills it for a recording with video, two audio streams and a teletext page.
TDemuxerDialogModel RemuxModel(const QString& Source, const QString& Folder)
{
    TDemuxerDialogModel m(true);
    m.SourceFileName = Source;
    for (int page = dpTS; page < DemuxerPageCount; ++page) {
        m.SetPageVisible(page, true);
        // The list of extensions is indexed by the page value, and its empty first entry fills the
        // place below dpTS. A further page needs an entry here, or the index runs past the end.
        m.Pages[page].FileName = Folder + QStringLiteral("/rec_remuxed.") + QStringList{"", "ts", "m2ts", "mkv", "mp4"}[page];
    }
    m.CheckList = {{"$0100 H264 Video ", true, 0}, {"$0101 AC3 Audio DEU", true, 1}, {"$0102 AC3 Audio ENG", true, 2},
                   {"$0200 Subtitle page 150 DEU", true, 3}};
    // The first argument is the stream's tag, counted from 0 to 4 across all kinds. The two
    // teletext entries share PID 0x200 and differ in the page, 0 for the whole stream and 150 for
    // the subtitles, so the PID alone would not tell them apart.
    m.AddVideoStream(0, 0x100, "H264 Video", "", "H264 Video");
    m.AddAudioStream(1, 0x101, "AC3 Audio", "deu", "AC3 Audio");
    m.AddAudioStream(2, 0x102, "AC3 Audio", "eng", "AC3 Audio");
    m.AddTextStream(3, 0x200, 0, "Teletext", "deu", "Teletext");
    m.AddTextStream(4, 0x200, 150, "TT Subtitles deu", "deu", "TT Subtitles");
    // The first free tag after the five streams; an added SRT file takes it and must not collide
    // with an existing one.
    m.NextSrtTag = 5;
    m.ActivePage = dpMKV;
    return m;
}

// The switch of a page's panel: 0 video, 1 to 4 audio, 5 to 10 text.
QToolButton* SwitchOf(QWidget& Page, int Index)
{
    return Page.findChild<QToolButton*>(QStringLiteral("SwitchButton%1").arg(Index));
}

TEST(DemuxerForm, ShowsTheRemuxPagesAndTheirPanels)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    TDemuxerDialogModel model = RemuxModel(folder + "/rec.ts", folder);
    DemuxAnsweringHost host;
    TDemuxerForm form(model, host, true, {});
    form.resize(700, 640);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Transport Stream Remuxer"));
    QTabWidget* pages = form.PageControl();
    EXPECT_FALSE(pages->isTabVisible(dpDemux));
    EXPECT_TRUE(pages->isTabVisible(dpMKV));
    EXPECT_EQ(pages->currentIndex(), int(dpMKV));
    EXPECT_EQ(pages->tabText(dpMKV), QStringLiteral("Remux: MKV"));
    QWidget* mkv = pages->widget(dpMKV);
    QStringList titles;
    // Labels of unused panels may exist but be hidden, so only the visible ones are counted. This
    // needs the form shown and this page to be the current one.
    for (QLabel* l : mkv->findChildren<QLabel*>())
        if (l->isVisible())
            titles << l->text();
    // The whole teletext stream has no panel; its subtitle page has.
    EXPECT_TRUE(titles.contains("PID: 0200 / Page: 150")) << titles.join('|').toStdString();
    EXPECT_EQ(titles.count("TT Subtitles deu"), 1);
    EXPECT_EQ(titles.count("AC3 Audio"), 2);
    // The TS page has no text panels at all.
    QStringList tsTitles;
    // Not filtered by visibility, because the labels of a page that is not current are all
    // invisible. The check therefore covers hidden labels too.
    for (QLabel* l : pages->widget(dpTS)->findChildren<QLabel*>())
        tsTitles << l->text();
    EXPECT_FALSE(tsTitles.contains("TT Subtitles deu"));
    // The default audio starts on the first audio stream; the empty line is still there to choose none.
    auto* defaultAudio = mkv->findChild<QComboBox*>(QStringLiteral("sComboBox1"));
    ASSERT_NE(defaultAudio, nullptr);
    // The entry is made of the PID in four hex digits, the stream's name and its language: 0x101
    // becomes "0101".
    EXPECT_EQ(defaultAudio->currentText(), QStringLiteral("0101 AC3 Audio [deu]"));
    EXPECT_EQ(defaultAudio->itemText(0), QString());
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("demuxer-form-mkv.png"));
}

TEST(DemuxerForm, SwitchesAndTrackNamesGoIntoTheModel)
{
    TDemuxerDialogModel model = RemuxModel("/rec/rec.ts", "/rec");
    DemuxAnsweringHost host;
    TDemuxerForm form(model, host, true, {});
    form.show();
    QWidget* mkv = form.PageControl()->widget(dpMKV);
    QToolButton* secondAudio = SwitchOf(*mkv, 2);
    ASSERT_NE(secondAudio, nullptr);
    EXPECT_TRUE(model.IsStreamEnabled(2));
    secondAudio->click();
    EXPECT_FALSE(model.IsStreamEnabled(2));
    EXPECT_EQ(secondAudio->text(), QStringLiteral("off"));
    // The neighbouring stream keeps its state, so the click reached the right tag.
    EXPECT_TRUE(model.IsStreamEnabled(1));

    // A click on a title opens an edit over it; what is typed is the track name.
    QLabel* title = nullptr;
    for (QLabel* l : mkv->findChildren<QLabel*>())
        if (l->text() == QLatin1String("TT Subtitles deu"))
            title = l;
    ASSERT_NE(title, nullptr);
    // The press is sent straight to the label, at a point inside it, so the test does not depend
    // on where the window lies on the screen.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), title->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &press);
    auto* edit = mkv->findChild<QLineEdit*>(QStringLiteral("TitleEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), 32);
    edit->setText(QStringLiteral("Untertitel"));
    // The title follows the text while it is being edited, before Enter is pressed.
    EXPECT_EQ(title->text(), QStringLiteral("Untertitel"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(model.TrackName(4), QStringLiteral("Untertitel"));
    // Track names are kept per page: the same tag has no name once another page is active.
    model.ActivePage = dpTS;
    EXPECT_TRUE(model.TrackName(4).isEmpty());
}

// Enter in a field of the Matroska page (a track name, a language, the destination) finishes that field and
// leaves the dialog open: the person has not pressed OK.
TEST(DemuxerForm, EnterInAFieldAppliesTheFieldOnly)
{
    TDemuxerDialogModel model = RemuxModel("/rec/rec.ts", "/rec");
    DemuxAnsweringHost host;
    TDemuxerForm form(model, host, true, {});
    form.show();
    QWidget* mkv = form.PageControl()->widget(dpMKV);
    // Types a text and presses Enter in one field. setText() does not emit textEdited, which
    // typing would, so the signal is raised by hand. A key press that the field does not accept
    // travels on to its parents, and that is how Enter could reach the dialog's OK button.
    const auto enterIn = [](QLineEdit* Edit, const QString& Text) {
        Edit->setFocus();
        Edit->setText(Text);
        Edit->textEdited(Text);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(Edit, &key);
        }
    };

    form.EditTrackName(1);
    auto* title = mkv->findChild<QLineEdit*>(QStringLiteral("TitleEdit"));
    ASSERT_NE(title, nullptr);
    enterIn(title, QStringLiteral("Original"));
    EXPECT_FALSE(title->isVisible());
    EXPECT_EQ(model.TrackName(1), QStringLiteral("Original"));
    EXPECT_TRUE(form.isVisible());

    // The language field is found by its content: "eng" belongs to the stream with tag 2 alone.
    QLineEdit* language = nullptr;
    for (QLineEdit* e : mkv->findChildren<QLineEdit*>())
        if (e->text() == QLatin1String("eng"))
            language = e;
    ASSERT_NE(language, nullptr);
    enterIn(language, QStringLiteral("fra"));
    EXPECT_EQ(model.StreamLanguage(2), QStringLiteral("fra"));
    EXPECT_TRUE(form.isVisible());

    enterIn(mkv->findChild<QLineEdit*>(QStringLiteral("sFilenameEdit3")), QStringLiteral("/films/rec.mkv"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), int(QDialog::Accepted));
    // An OK that was tried and refused would also leave the result unaccepted, so the empty list
    // of messages shows that it was not tried at all.
    EXPECT_TRUE(host.Asked.isEmpty()) << host.Asked.join('|').toStdString();

    // Enter on the dialog itself is OK, as before.
    form.findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The destination does not exist, so no question comes up. If it did, the host's default No
    // would keep the dialog open.
    QApplication::sendEvent(form.findChild<QPushButton*>(QStringLiteral("sBitBtn1")), &enter);
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(model.ActiveFileName(), QStringLiteral("/films/rec.mkv"));
}

TEST(DemuxerForm, OkRefusesTheSourceAndAsksBeforeReplacingAFile)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    testsupport::WriteFileBytes(dir / "rec.ts", {0x47});
    TDemuxerDialogModel model = RemuxModel(folder + "/rec.ts", folder);
    DemuxAnsweringHost host;
    TDemuxerForm form(model, host, true, {});
    form.show();
    auto* file = form.PageControl()->widget(dpMKV)->findChild<QLineEdit*>(QStringLiteral("sFilenameEdit3"));
    ASSERT_NE(file, nullptr);

    // Spelled differently from the source path but naming the same file, so comparing the two
    // texts would not be enough to refuse it.
    file->setText(folder + "/./rec.ts");
    form.OkButtonClick();
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    ASSERT_EQ(host.Asked.size(), 1);
    EXPECT_TRUE(host.Errors.back());
    EXPECT_TRUE(host.Asked.back().startsWith("The output file is the source file"));

    // The active page's file is asked about, not the TS page's.
    testsupport::WriteFileBytes(dir / "rec_remuxed.mkv", {1});
    file->setText(folder + "/rec_remuxed.mkv");
    form.OkButtonClick();
    EXPECT_EQ(host.Asked.back(), QStringLiteral("File already exists!\rDo you want to overwrite?"));
    EXPECT_FALSE(host.Errors.back());
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    // The same OK, now answered with Yes, goes through; the earlier No left the dialog and its
    // file name as they were.
    host.Answer = TModalResult::mrYes;
    form.OkButtonClick();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(model.ActiveFileName(), folder + "/rec_remuxed.mkv");
}

TEST(DemuxerForm, TheMp4PageSaysItIsNotAvailable)
{
    TDemuxerDialogModel model = RemuxModel("/rec/rec.ts", "/rec");
    model.ActivePage = dpMP4;
    DemuxAnsweringHost host;
    TDemuxerForm form(model, host, true, {});
    form.show();
    QWidget* mp4 = form.PageControl()->widget(dpMP4);
    EXPECT_NE(mp4->findChild<QLabel*>(QStringLiteral("Mp4NotAvailableLabel")), nullptr);
    // Disabling the page does not stop OK, which is pressed below and has to refuse with an error
    // of its own.
    EXPECT_FALSE(mp4->isEnabled());
    form.OkButtonClick();
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    EXPECT_TRUE(host.Errors.back());
}

TEST(DemuxerForm, AddedSrtFilesBecomeTextStreamsOfTheMkvPage)
{
    TDemuxerDialogModel model = RemuxModel("/rec/rec.ts", "/rec");
    DemuxAnsweringHost host;
    TDemuxerForm form(model, host, true, {});
    form.show();
    form.AddSrtFiles({"/subs/film.eng.srt"});
    ASSERT_EQ(model.SrtFiles.size(), 1u);
    // The tag comes from NextSrtTag, which RemuxModel set to 5.
    EXPECT_EQ(model.SrtFiles[0].Tag, 5);
    EXPECT_TRUE(model.IsStreamEnabled(5));
    // The entry is numbered and drops the folder and the last extension only: "/subs/film.eng.srt"
    // becomes "SRT1 film.eng".
    EXPECT_EQ(model.DefaultTextList.last(), QStringLiteral("SRT1 film.eng"));
    // Its panel names the file, not a PID it does not have.
    QStringList texts;
    for (QLabel* l : form.PageControl()->widget(dpMKV)->findChildren<QLabel*>())
        if (l->isVisible())
            texts << l->text();
    EXPECT_TRUE(texts.contains("SRT: film.eng.srt")) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains("PID: 0000")) << texts.join('|').toStdString();
    // Six text panels: the page's one and five files; a seventh is refused.
    form.AddSrtFiles({"/a.srt", "/b.srt", "/c.srt", "/d.srt", "/e.srt"});
    EXPECT_EQ(model.SrtFiles.size(), 5u);
    EXPECT_TRUE(host.Errors.back());
}

TEST(DemuxerForm, TheDemuxPageGivesBackTheCheckedStreams)
{
    testsupport::TempDir dir;
    TDemuxerDialogModel model(false);
    model.SetPageVisible(dpDemux, true);
    // This folder is not created, so the first OK has to fail on it.
    model.DestinationFolder = QString::fromStdString((dir / "missing").string());
    model.CheckList = {{"$0100 H264 Video ", true, 0}, {"$0101 AC3 Audio FRA", true, 1}};
    DemuxAnsweringHost host;
    // The callback puts its argument in angle brackets, so the title checked below shows that the
    // text went through it.
    TDemuxerForm form(model, host, false, [](const QString& German) { return QStringLiteral("<") + German + ">"; });
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("<Transport Stream Demuxer>"));
    auto* list = form.findChild<QListWidget*>(QStringLiteral("sCheckListBox1"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // Changes the list widget only; the model's CheckList is compared after the accepted OK.
    list->item(1)->setCheckState(Qt::Unchecked);
    form.OkButtonClick();
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    EXPECT_TRUE(host.Asked.back().startsWith("Destination folder not found: "));
    // Correcting the folder is enough for the second OK, and the unchecked line must have survived
    // the refusal.
    form.findChild<QLineEdit*>(QStringLiteral("sDirectoryEdit1"))->setText(QString::fromStdString(dir.Path().string()));
    form.OkButtonClick();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_TRUE(model.CheckList[0].Checked);
    EXPECT_FALSE(model.CheckList[1].Checked);
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("demuxer-form-demux.png"));
}

} // namespace

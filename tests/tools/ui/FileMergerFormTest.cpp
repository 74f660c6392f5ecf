#include "tools/ui/DriveToolForm.h"
#include "tools/ui/FileMergerForm.h"

#include "tools/FileMerger.h"
#include "tools/ToolFixture.h"

#include "shell/ui/UiTestApp.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

using testsupport::Bytes;

namespace {

class FileMergerFormTest : public ToolFixture {
protected:
    TToolTexts Texts;
    Bytes Original = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    QString A, B, C;

    void SetUp() override
    {
        A = WriteFile("film_1.ts", Bytes(Original.begin(), Original.begin() + 600'000));
        B = WriteFile("film_2.ts", Bytes(Original.begin() + 600'000, Original.begin() + 1'200'000));
        C = WriteFile("film_3.ts", Bytes(Original.begin() + 1'200'000, Original.end()));
    }
    void Add(TFileMergerForm& Form, const QStringList& Names)
    {
        Form.OnChooseFiles = [Names](TFileMergerForm&, const QString&) { return Names; };
        Form.AddButton()->click();
    }
    static QStringList Shown(TFileMergerForm& Form)
    {
        QStringList names;
        for (int i = 0; i < Form.SourceList()->count(); ++i)
            names << Form.SourceList()->item(i)->text();
        return names;
    }
};

} // namespace

// Collect, reorder, remove, name the destination, merge: the window closes accepted and the
// destination holds the parts in the order shown.
TEST_F(FileMergerFormTest, TheListIsMergedInTheOrderShown)
{
    TFileMergerForm form(State, Texts);
    form.Merger().OnPlaySound = [this](TStreamTool&, const QString& Name) { Sounds.push_back(Name); };
    EXPECT_FALSE(form.OkButton()->isEnabled());
    EXPECT_FALSE(form.RemoveButton()->isEnabled());
    Add(form, {C, A, B, Path("missing.ts")});
    EXPECT_EQ(Shown(form), QStringList({A, B, C}));
    EXPECT_TRUE(form.OkButton()->isEnabled());
    EXPECT_EQ(form.DestinationEdit()->text(), Path("film_1_merged.ts"));

    // Moving the last entry to the front and back again, removing and re-adding the middle one.
    form.MoveEntry(2, 0);
    EXPECT_EQ(Shown(form), QStringList({C, A, B}));
    EXPECT_EQ(form.Merger().Sources(), Shown(form));
    // A drag inside the list moves the row in the list's model; the engine follows.
    ASSERT_TRUE(form.SourceList()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
    EXPECT_EQ(Shown(form), QStringList({A, B, C}));
    EXPECT_EQ(form.Merger().Sources(), Shown(form));
    form.SourceList()->setCurrentRow(1);
    ASSERT_TRUE(form.RemoveButton()->isEnabled());
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&form, &del);
    EXPECT_EQ(Shown(form), QStringList({A, C}));
    EXPECT_EQ(form.SourceList()->currentRow(), 1);
    Add(form, {B});
    EXPECT_EQ(Shown(form), QStringList({A, C, B}));
    form.MoveEntry(2, 1);

    form.DestinationEdit()->setText(Path("whole.ts"));
    EXPECT_EQ(form.DestinationEdit()->toolTip(), Path("whole.ts"));
    form.OkButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "whole.ts"), Original);
    EXPECT_EQ(Sounds.back(), QStringLiteral("FILEMERGINGSUCCESSFULLYCOMPLETED"));
    EXPECT_TRUE(std::filesystem::exists(Dir / "whole.log"));
}

// An existing destination is replaced only after a Yes; a No leaves the window open and the file as it was.
TEST_F(FileMergerFormTest, NoToTheOverwriteQuestionWritesNothing)
{
    const QString existing = WriteFile("old.ts", Bytes(1'000, 7));
    TFileMergerForm form(State, Texts);
    Add(form, {A, B});
    form.DestinationEdit()->setText(existing);
    form.show();
    Host.Answers = {TModalResult::mrNo};
    form.OkButton()->click();
    ASSERT_FALSE(Host.Questions.empty());
    EXPECT_EQ(Host.Questions.front(), QStringLiteral("File %1 already exists.\rOverwrite file?").arg(existing));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(testsupport::ReadFileBytes(Fs(existing)), Bytes(1'000, 7));
    EXPECT_EQ(Shown(form), QStringList({A, B}));
    EXPECT_TRUE(form.OkButton()->isEnabled());
}

// A merge that fails does not close the window accepted: its caller must not open a broken file.
TEST_F(FileMergerFormTest, AFailedMergeIsNotAccepted)
{
    TFileMergerForm form(State, Texts);
    Add(form, {A, B});
    form.DestinationEdit()->setText(A);
    form.show();
    Host.Answers = {TModalResult::mrYes};
    form.OkButton()->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(testsupport::ReadFileBytes(Fs(A)), Bytes(Original.begin(), Original.begin() + 600'000));
}

// The progress window shows the file and the whole run, and its button stops the merge.
TEST_F(FileMergerFormTest, TheProgressWindowCanStopTheMerge)
{
    TFileMergerForm form(State, Texts);
    Add(form, {A, B, C});
    TFileMerger& merger = form.Merger();
    const auto shown = merger.OnProgress;
    QStringList texts;
    merger.OnProgress = [&](TFileMerger& Sender, bool Visible, const QString& Text, int File, int Total) {
        shown(Sender, Visible, Text, File, Total);
        if (!Visible)
            return;
        texts << Text;
        auto* progress = form.findChild<QDialog*>(QStringLiteral("MergeProgressForm"));
        ASSERT_NE(progress, nullptr);
        auto* abort = progress->findChild<QPushButton*>(QStringLiteral("sBitBtn1"));
        ASSERT_TRUE(abort && abort->isVisible());
        EXPECT_EQ(progress->findChild<QLabel*>(QStringLiteral("sLabel1"))->text(), Text);
        EXPECT_EQ(progress->findChild<QProgressBar*>(QStringLiteral("sGauge1"))->value(), Total);
        if (Text.startsWith(QStringLiteral("Merging: film_2")))
            abort->click();
    };
    merger.DestinationFileName = Path("stopped.ts");
    EXPECT_FALSE(merger.MergeSimple());
    EXPECT_TRUE(texts.contains(QStringLiteral("Merging: film_1.ts")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Merging: film_3.ts")));
    EXPECT_FALSE(std::filesystem::exists(Dir / "stopped.ts"));
    EXPECT_EQ(Host.Errors.back(), QStringLiteral("Merging failed!"));
}

// As a picker of files to open, the window has no destination and no after-merge choice, and OK only
// hands the list back.
TEST_F(FileMergerFormTest, ThePickerOnlyCollects)
{
    TFileMergerForm form(State, Texts);
    form.SetPickerMode();
    form.show();
    EXPECT_FALSE(form.DestinationEdit()->isVisible());
    EXPECT_FALSE(form.AfterMergeGroup()->isVisible());
    Add(form, {B, A});
    form.OkButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Merger().Sources(), QStringList({A, B}));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"film_1.ts", "film_2.ts", "film_3.ts"}));
}

// The disk tool on a folder of this machine: its space, then a measurement that leaves nothing behind.
TEST_F(FileMergerFormTest, TheDiskToolMeasuresADrive)
{
    TDriveToolForm form(Texts);
    form.FillDriveList({TDriveEntry{Path(""), QStringLiteral("Test drive"), QStringLiteral("ext4"), false, false}});
    ASSERT_EQ(form.DriveCombo()->count(), 1);
    EXPECT_EQ(form.DriveCombo()->itemText(0), QStringLiteral("Test drive"));
    EXPECT_TRUE(form.FreeLabel()->text().contains(QStringLiteral(" of "))) << form.FreeLabel()->text().toStdString();
    EXPECT_EQ(form.ReadSpeedLabel()->text(), QStringLiteral("0.0 MBytes/Sec"));
    form.Tool.TestSizes = {50'000, 20'000, 4'096, 12'345};
    form.Tool.OnWait = nullptr;
    QStringList messages;
    form.OnMessage = [&messages](TDriveToolForm&, const QString& Text) { messages << Text; };
    form.TestButton()->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    const QRegularExpression speed(QStringLiteral("^\\d+\\.\\d MBytes/Sec( \\(buffered\\))?$"));
    EXPECT_TRUE(speed.match(form.ReadSpeedLabel()->text()).hasMatch()) << form.ReadSpeedLabel()->text().toStdString();
    EXPECT_TRUE(speed.match(form.WriteSpeedLabel()->text()).hasMatch()) << form.WriteSpeedLabel()->text().toStdString();
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"film_1.ts", "film_2.ts", "film_3.ts"}));
}

// While a test runs its button is off and a second click starts nothing; the results, "(buffered)" too,
// never widen the window, and the result groups show their titles whole in both languages.
TEST_F(FileMergerFormTest, TheDiskToolRunsOneTestAtATimeAndKeepsItsSize)
{
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        const TToolTexts texts(nullptr, [](const QString& Text) { return Text; }, !german, german);
        TDriveToolForm form(texts);
        form.FillDriveList({TDriveEntry{Path(""), QStringLiteral("Test drive"), QStringLiteral("ext4"), false, false}});
        form.show();
        QCoreApplication::processEvents();
        const QSize size = form.size();
        form.Tool.TestSizes = {50'000, 20'000, 4'096, 12'345};
        int waits = 0;
        bool buttonOff = true;
        form.Tool.OnWait = [&](int) {
            ++waits;
            buttonOff = buttonOff && form.Testing() && !form.TestButton()->isEnabled();
            form.TestButton()->click();
            form.sButton1Click();
            QCoreApplication::processEvents();
        };
        QStringList messages;
        form.OnMessage = [&messages](TDriveToolForm&, const QString& Text) { messages << Text; };
        form.TestButton()->click();
        // Four files with two waits each and one at the end: a nested test would have waited more often.
        EXPECT_EQ(waits, 9);
        EXPECT_TRUE(buttonOff);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(form.TestButton()->isEnabled());
        EXPECT_FALSE(form.ReadSpeedLabel()->text().startsWith(QStringLiteral("0.0"))) << form.ReadSpeedLabel()->text().toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.size(), size);
        for (QGroupBox* box : form.findChildren<QGroupBox*>()) {
            QFont bold = box->font();
            bold.setBold(true);
            EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->title()) + 20) << box->title().toStdString();
        }
        EXPECT_TRUE(uitest::CutTexts(&form).isEmpty()) << uitest::CutTexts(&form).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"film_1.ts", "film_2.ts", "film_3.ts"}));
    }
}

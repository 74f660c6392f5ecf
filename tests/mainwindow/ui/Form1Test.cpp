/*
 * Drives the main window through its named child widgets, its hooks and its public methods, and
 * compares what a user would see with fixed expectations. Make builds a window and keeps it in
 * Form. A test that needs a second window resets Form first, while registry values and files stay
 * behind, which is how the tests of stored language and position work. Hooks replace the work
 * behind menu entries and buttons, so a test can count or refuse it without a recording. A modal
 * dialog blocks its caller, so its answer has to be armed before the call that opens it.
 */
#include "MainWindowFixture.h"
#include "shell/RegistrySettingLookup.h"

#include "timeline/ui/sTimeLineView.h"
#include "shell/StepStatus.h"
#include "shell/ui/Form2.h"
#include "shell/ui/Form3.h"
#include "shell/ui/QvImage.h"
#include "shell/ui/UiTestApp.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QProgressBar>
#include <QPushButton>

#include <cstdlib>
#include <string>
#include <vector>

using Form1 = MainWindowFixture;

// Object names are the contract here: the window's code and these tests find controls by string,
// so renaming one still compiles and breaks at run time. The loops use EXPECT and print the name,
// so one run lists each missing control.
TEST_F(Form1, NamedControlsExist)
{
    Make("ENG");
    for (const char* name : {"sGroupBox7", "sGroupBox8", "sPanel1", "sPanel2", "sPanel3", "sPanel4", "sPanel5", "sPanel8",
                             "ProgressGroupBox", "ProgressLabel", "ProgressLabel1", "sGauge1", "AnimImage1", "AnimImage2",
                             "AnimImage3", "QvImage2", "CancelBtn", "Image6", "sLabelFX12", "sLabelFX13", "sLabelFX15",
                             "sTimeLine1Host", "TimeLineGroupBox", "RecordingDetailGroupBox", "sLabelFX1", "sStatusBar1",
                             "sGroupBox1", "sGroupBox5", "sGroupBox9", "sGroupBox12", "sLabel2", "sLabel13", "sLabel53",
                             "sLabel14", "sLabel84", "sBitBtn6", "sSpeedButton11", "NewPatLabel", "NewPmtLabel"})
        EXPECT_NE(Child<QWidget>(name), nullptr) << name;
    // The step table holds label names as plain strings. SetStepStatus ignores a name it can't
    // find, so a misspelt row would lose its results without an error; this loop is what catches
    // it.
    for (const TAnalysisStepRow& row : AnalysisStepRows()) {
        EXPECT_NE(Child<QLabel>(row.StepLabel), nullptr) << row.StepLabel;
        EXPECT_NE(Child<QLabel>(row.ResultLabel), nullptr) << row.ResultLabel;
    }
    for (const char* name : {"sBitBtn1", "sBitBtn2", "sBitBtn3", "sBitBtn4", "sBitBtn5"}) {
        auto* button = Child<QPushButton>(name);
        // ASSERT rather than EXPECT, as the next line dereferences the button.
        ASSERT_NE(button, nullptr) << name;
        EXPECT_FALSE(button->isEnabled()) << name;  // until an analysis enables them
    }
    for (const char* name : {"Open2", "Open3", "Reopen1", "Opencutted1", "Openbatch1", "Opnelastlog1", "Close1", "AC3Mode1",
                             "AspectRatioMode1", "ComSkip2", "SearchScrambled1", "Preferences1", "Priority3Item", "RawCutter1",
                             "FileMerger1", "Enigma1", "TSFormatConverter1", "PacketEditor1", "TeletextViewer1", "DriveTool1",
                             "Hilfe1", "FAQ1", "SupportForum1", "Changes1", "About", "CheckforUpdates1"})
        EXPECT_NE(Child<QAction>(name), nullptr) << name;
    // Being present doesn't mean running: the two checks after this loop tell a timer that runs
    // from the start from one that waits to be enabled.
    for (const char* name : {"OrbTimer", "UpdateLabelTimer", "ParameterStartTimer", "GettingSystemInfoTimer", "ThreadedTimer1",
                             "StartLowLevelTimer", "RunBatchTimer", "MultiFileRestartTimer", "ErrorAreaCuttingTimer",
                             "SingleFileRestartTimer", "PCRWrapFixTimer"})
        EXPECT_NE(Child<QTimer>(name), nullptr) << name;
    EXPECT_TRUE(Form->TimerEnabled("OrbTimer"));
    EXPECT_FALSE(Form->TimerEnabled("UpdateLabelTimer"));
    EXPECT_TRUE(Form->windowTitle().startsWith("Quorvin Tevaro "));
}

TEST_F(Form1, TimeLineShowsTheWindowsSlices)
{
    Make("ENG");
    auto* view = Child<TsTimeLineView>("sTimeLine1");
    ASSERT_NE(view, nullptr);
    // Addresses are compared, not contents: the view has to draw the very object the window fills.
    // With a copy, slices put into the window's time line later would not reach the screen.
    EXPECT_EQ(&view->TimeLine(), &Form->sTimeLine1);
}

// Entries of later features are disabled until their hook is set; setting it enables them and a click
// reaches the hook.
TEST_F(Form1, MenuEntriesFollowTheirHooks)
{
    // Built without hooks, so both entries start disabled, while About and Close1 need none.
    // SetHooks on the finished window has to work out the enabled state again. Only Open2Click is
    // filled in, so FileMerger1 staying disabled shows that each entry looks at its own hook.
    Make("ENG");
    auto* open = Child<QAction>("Open2");
    auto* merger = Child<QAction>("FileMerger1");
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(merger->isEnabled());
    EXPECT_TRUE(Child<QAction>("About")->isEnabled());
    EXPECT_TRUE(Child<QAction>("Close1")->isEnabled());
    int opened = 0;
    TMainWindowHooks hooks;
    hooks.Open2Click = [&](TForm1&) { ++opened; };
    Form->SetHooks(hooks);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(merger->isEnabled());
    open->trigger();
    EXPECT_EQ(opened, 1);
    // A menu is greyed through its menuAction. Setting hooks alone must not enable this one.
    EXPECT_FALSE(Child<QMenu>("Bearbeiten1")->menuAction()->isEnabled());  // until a recording is open
}

// The window is dark, its dialogs keep the light window of the platform: a dialog's label must not take
// the window's light text, or it vanishes on the dialog's light background.
TEST_F(Form1, DialogsOverTheWindowKeepReadableLabels)
{
    Make("ENG");
    // The dialog has to be a child of the window, because Qt hands a parent's style sheet down to
    // its children, dialogs included. Without the parent the test would pass whatever the window's
    // style says.
    QDialog dialog(Form.get());
    auto* label = new QLabel(QStringLiteral("From packet"), &dialog);
    // Nothing is shown here, so polishing is forced by hand; Qt applies style sheet colours to the
    // palette at that point, and before it the palettes would still hold defaults.
    dialog.ensurePolished();
    label->ensurePolished();
    const QColor text = label->palette().color(label->foregroundRole());
    const QColor background = dialog.palette().color(dialog.backgroundRole());
    // Lightness runs from 0 to 255. The window's text colour, df e7 f2, has a lightness of about
    // 232; on a white dialog (255) the gap would be 23 and the check fails, while black text gives
    // 255.
    EXPECT_GT(std::abs(text.lightness() - background.lightness()), 100) << text.name().toStdString() << " on "
                                                                          << background.name().toStdString();
    // The counterpart: a label placed straight in the window must still get the light text, so the
    // dialog can't be made readable by dropping the dark style altogether.
    auto* windowLabel = new QLabel(QStringLiteral("Video"), Form.get());
    windowLabel->ensurePolished();
    EXPECT_EQ(windowLabel->palette().color(windowLabel->foregroundRole()), QColor(0xdf, 0xe7, 0xf2));
}

// Menus, buttons, group titles, labels and tool tips are sampled, since each kind can miss its
// translation separately. The long tool tips are compared by their first words, which leaves the
// rest free to change.
TEST_F(Form1, BuildsInBothLanguages)
{
    Make("GER");
    EXPECT_EQ(Child<QMenu>("Datei1")->title(), QStringLiteral("Datei"));
    EXPECT_EQ(Child<QAction>("Preferences1")->text(), QStringLiteral("Optionen"));
    EXPECT_EQ(Child<QPushButton>("sBitBtn5")->text(), QStringLiteral("Nur\nüberprüfen"));
    EXPECT_EQ(Child<QLabel>("sLabelFX11")->text(), QStringLiteral("Garbage - Scan"));
    EXPECT_EQ(Child<QGroupBox>("sGroupBox7")->title(), QStringLiteral("Analyse"));
    EXPECT_EQ(Child<QLabel>("ChannelEditLabel")->text(), QStringLiteral("Sender"));
    EXPECT_TRUE(Child<QLabel>("PIDScanLabel")->toolTip().startsWith("Dieser Schritt"));
    // The language is chosen when a window is made, so the German one is destroyed before the
    // English one is built.
    Form.reset();

    Make("ENG");
    EXPECT_EQ(Child<QMenu>("Datei1")->title(), QStringLiteral("File"));
    EXPECT_EQ(Child<QPushButton>("sBitBtn5")->text(), QStringLiteral("Only\nchecking"));
    EXPECT_EQ(Child<QLabel>("sLabelFX11")->text(), QStringLiteral("Garbage scan"));  // the layout caption
    EXPECT_EQ(Child<QGroupBox>("sGroupBox8")->title(), QStringLiteral("Identified Streams"));
    EXPECT_TRUE(Child<QLabel>("sLabel53")->toolTip().startsWith("TS = Transport Stream"));
}

// No installer chooses the language here: the first start takes it from the locale and stores it.
TEST_F(Form1, FirstStartWritesTheDefaultsAndTakesTheLanguageOfTheLocale)
{
    // Locale in, expected language out. Id is the number stored beside the name in LanguagePrLCID,
    // and FileMenu shows that the window really uses the choice. German is recognised with and
    // without an encoding suffix and for Austria too; a locale that is neither, such as fr_FR,
    // falls back to English.
    const struct {
        const char* Lang;
        const char* Language;
        int Id;
        const char* FileMenu;
    } cases[] = {
        {"C", "ENG", 9, "File"},
        {"C.UTF-8", "ENG", 9, "File"},
        {"de_DE.UTF-8", "GER", 7, "Datei"},
        {"de_AT", "GER", 7, "Datei"},
        {"fr_FR.UTF-8", "ENG", 9, "File"},
    };
    // Copied into a string because the pointer from getenv may become invalid once setenv runs.
    // LC_ALL and LC_MESSAGES are removed next because they take precedence over LANG and would
    // hide the value under test.
    const std::string saved = std::getenv("LANG") ? std::getenv("LANG") : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        // Makes each pass a first start. With the registry left in place, the de_DE case would
        // find the ENG stored by the cases before it and come up in English.
        QFile::remove(Path("registry.reg"));
        ::setenv("LANG", c.Lang, 1);
        TStartStages(RegistrySettingLookup()).WriteBootStage(BootStageEntry);  // the stages make the product key
        // No language argument, so the window has to pick one itself.
        TForm1& form = Make();
        EXPECT_TRUE(RegValueExists(SettingsKey, "PlaySound"));
        EXPECT_TRUE(form.UpdateCheckEnabled());
        EXPECT_FALSE(form.TerminateRequested());
        EXPECT_EQ(form.Folders.DataFolder, Path("data/Quorvin/Tevaro"));
        EXPECT_EQ(form.State.PatPmtFileName, Path("data/Quorvin/Tevaro/Temp/NewPatPmt.ts"));
        // isHidden, not isVisible: the window itself isn't shown, so isVisible would be false for
        // every child, while isHidden reports what was set on the widget itself.
        EXPECT_FALSE(Child<QWidget>("sPanel3")->isHidden());
        EXPECT_TRUE(Child<QWidget>("sGroupBox8")->isHidden());
        EXPECT_TRUE(Child<QWidget>("sGroupBox1")->isHidden());  // every stream panel off
        EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("Language")), QLatin1String(c.Language));
        EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("LanguagePrLCID")), c.Id);
        EXPECT_EQ(Child<QMenu>("Datei1")->title(), QLatin1String(c.FileMenu));
        Form.reset();
        // The next start keeps the stored choice, whatever the locale says then.
        ::setenv("LANG", "de_DE.UTF-8", 1);
        // The registry is kept this time while LANG is German. The rows that stored ENG carry the
        // proof: their menu must still read File. For the German rows locale and store agree.
        Make();
        EXPECT_EQ(Child<QMenu>("Datei1")->title(), QLatin1String(c.FileMenu));
        Form.reset();
    }
    ::setenv("LANG", saved.c_str(), 1);
}

// One call of SetStepStatus and its two effects: the skin section of the row's frame and the
// colour recorded on the label.
struct TStatusCase {
    uint32_t Colour;
    const char* Section;
    uint32_t Text;
};

TEST_F(Form1, StepStatusPanelFollowsSetStepStatus)
{
    TForm1& form = Make("ENG");
    auto* label = Child<QLabel>("PIDScanLabel");
    auto* row = Child<QFrame>("sLabelFX2Row");
    ASSERT_NE(row, nullptr);
    // The named colours come back unchanged as text colour. The last row passes a plain 0xFFFFFF
    // and expects the same blue bar as StepHighlight, but StepNeutral as the text, so bar and text
    // colour are chosen separately.
    for (const TStatusCase& c : {TStatusCase{StepFailed, "BARPANEL_BLACK_RED", StepFailed},
                                 TStatusCase{StepDone, "BARPANEL_BLACK_GREEN", StepDone},
                                 TStatusCase{StepRunning, "BARPANEL_BLACK_YELLOW", StepRunning},
                                 TStatusCase{StepHighlight, "BARPANEL_BLACK_BLUE", StepHighlight},
                                 TStatusCase{0xFFFFFF, "BARPANEL_BLACK_BLUE", StepNeutral}}) {
        form.SetStepStatus("PIDScanLabel", c.Colour);
        EXPECT_EQ(row->property("skinSection").toString(), QString::fromLatin1(c.Section));
        EXPECT_EQ(label->property("statusColour").toUInt(), c.Text);
    }
    form.SetStepStatus("PIDScanLabel", StepFailed);
    // The statusColour property only records the state; the style sheet is what paints the text,
    // so it is checked as well.
    EXPECT_TRUE(label->styleSheet().contains("#ff0000"));
    form.SetStepText("PIDScanLabel", "12 PIDs found");
    EXPECT_EQ(label->text(), QStringLiteral("12 PIDs found"));
    // Reset has to clear both the text and the colour of a step's result, or the next analysis
    // would start with the previous one's outcome on screen.
    form.ResetStepStatus();
    EXPECT_EQ(label->text(), QString());
    EXPECT_EQ(label->property("statusColour").toUInt(), StepNeutral);
    EXPECT_EQ(Child<QLabel>("sLabelFX20")->text(), QStringLiteral("TS"));  // not a result: kept
    form.SetStepStatus("NoSuchLabel", StepDone);                             // ignored
}

// A long result (the German "no video" failure) is shown whole in the narrow step column, also after the
// window was narrowed; a short one keeps the result's own size.
TEST_F(Form1, ALongStepResultIsShownWhole)
{
    TForm1& form = Make("GER");
    form.show();
    // Widths and fonts are settled by the layout, which needs a shown window and processed events;
    // the same goes for the call after each resize.
    QCoreApplication::processEvents();
    auto* result = Child<QLabel>("VideoDetailScanLabel");
    auto* shortResult = Child<QLabel>("PIDScanLabel");
    form.SetStepText("PIDScanLabel", "6 PIDs gefunden");
    // Taken after a text that fits, as the reference: fitting the long text must change the font
    // of its own label and not that of its neighbours.
    const QFont own = shortResult->font();
    // The present width first, then the narrowest the window allows, so the fit made for the wider
    // column has to be worked out again.
    for (const int width : {form.width(), form.minimumWidth()}) {
        SCOPED_TRACE(width);
        form.resize(width, form.height());
        form.SetStepText("VideoDetailScanLabel", QStringLiteral("Kein Videostream in der PMT"));
        QCoreApplication::processEvents();
        // CutTexts looks at the whole window; the filter keeps this test from failing over some
        // other label.
        const QStringList cuts = uitest::CutTexts(&form).filter(QStringLiteral("VideoDetailScanLabel"));
        EXPECT_TRUE(cuts.isEmpty()) << qPrintable(cuts.join(u'\n'));
        // A text can fit its label while the label itself sticks out of the window, so the label's
        // rectangle is mapped to window coordinates and has to lie inside.
        EXPECT_TRUE(form.rect().contains(QRect(result->mapTo(&form, QPoint(0, 0)), result->size())));
        EXPECT_EQ(shortResult->font(), own);
    }
}

// AddLine only stores a line in the log; ShowText copies the log into the window. That is why the
// memo is empty after three lines and doesn't show "c" until it is asked again. The empty line is
// kept as a blank line.
TEST_F(Form1, LogWindowShowsLinesOnRequestAndIsGoneAfterClose)
{
    TForm1& form = Make("ENG");
    form.CreateLogWindow();
    ASSERT_NE(form.LogWindow(), nullptr);
    form.AddLine("a");
    form.AddLine("");
    form.AddLine("b");
    EXPECT_EQ(form.LogWindow()->MemoText(), QString());
    form.ShowText();
    EXPECT_EQ(form.LogWindow()->MemoText(), QStringLiteral("a\n\nb"));
    form.AddLine("c");
    EXPECT_EQ(form.LogWindow()->MemoText(), QStringLiteral("a\n\nb"));
    form.FormClose();
    EXPECT_EQ(form.LogWindow(), nullptr);
    form.AddLine("after close");
    form.ShowText();  // no window: no harm
    // The lines are a, the empty one, b, c and "after close": the log goes on collecting when its
    // window is gone, and making the window adds no line of its own.
    EXPECT_EQ(form.Log().Count(), 5);
}

TEST_F(Form1, LogWindowFollowsBelowTheMainWindow)
{
    TForm1& form = Make("ENG");
    form.CreateLogWindow();
    form.show();
    form.move(40, 30);
    QCoreApplication::processEvents();
    const QRect frame = form.frameGeometry();
    // The frame geometry includes the title bar and borders, so the windows touch without
    // overlapping. Top plus height is used because QRect::bottom() is one pixel less.
    EXPECT_EQ(form.LogWindow()->pos(), QPoint(frame.left(), frame.top() + frame.height()));
    EXPECT_EQ(form.LogWindow()->width(), frame.width());
}

// With the intro panel off, progress appears in a separate TForm2; the next test covers the other
// face, where the same calls fill a box in the window.
TEST_F(Form1, ProgressWindowOverTheStreamsFace)
{
    TForm1& form = Make("ENG");
    form.show();
    form.ShowIntroPanel(false);
    form.BeginProgress("Scanning");
    TForm2* window = form.ProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Caption(), QStringLiteral("Progress"));
    EXPECT_EQ(window->findChild<QPushButton*>("sBitBtn1")->text(), QStringLiteral("Abort"));
    EXPECT_EQ(window->Title(), QStringLiteral("Scanning"));
    const QWidget* area = form.centralWidget();
    // The position is measured within the central widget, centred with integer division, so an odd
    // difference loses its half pixel.
    EXPECT_EQ(window->pos(), QPoint((area->width() - window->width()) / 2, (area->height() - window->height()) / 2));
    // Percent is cut off, not rounded, and limited to 100: 5 of 200 is 2.5 and shows 2, 199 of 200
    // is 99.5 and shows 99, so a full gauge means the work is done. 300 of 200 would be 150 and
    // shows 100.
    for (const auto& [position, max, percent] : {std::tuple{5, 200, 2}, std::tuple{199, 200, 99}, std::tuple{300, 200, 100}}) {
        form.SetProgress(position, max);
        EXPECT_EQ(window->GaugeValue(), percent);
    }
    // A maximum of 0 would divide by zero. The gauge still reads 100 from the last loop pass,
    // which shows that it was left alone and not set to 0.
    form.SetProgress(1, 0);  // Max 0 leaves the gauge
    EXPECT_EQ(window->GaugeValue(), 100);
    // A second step of the same run reuses the open window and changes its title, so pointers to
    // it stay valid until EndProgress.
    form.BeginProgress("Writing");
    EXPECT_EQ(form.ProgressWindow(), window);
    EXPECT_EQ(window->Title(), QStringLiteral("Writing"));
    // Abort only raises a flag on the main window. Ending the work and calling EndProgress stays
    // with whoever runs the step.
    window->sBitBtn1Click();
    EXPECT_TRUE(form.CancelRequested());
    form.EndProgress();
    EXPECT_EQ(form.ProgressWindow(), nullptr);
}

TEST_F(Form1, ProgressBoxInTheIntroFace)
{
    TForm1& form = Make("GER");
    form.ShowProgressBox(true);
    form.BeginProgress("PID-Scan");
    // No separate window in this face: title and gauge go to the controls of the progress box,
    // with the title written to both labels.
    EXPECT_EQ(form.ProgressWindow(), nullptr);
    EXPECT_EQ(Child<QGroupBox>("ProgressGroupBox")->title(), QStringLiteral(" Fortschritt "));
    EXPECT_EQ(Child<QLabel>("ProgressLabel")->text(), QStringLiteral("PID-Scan"));
    EXPECT_EQ(Child<QLabel>("ProgressLabel1")->text(), QStringLiteral("PID-Scan"));
    form.SetProgress(50, 100);
    EXPECT_EQ(Child<QProgressBar>("sGauge1")->value(), 50);
    form.EndProgress();
    EXPECT_TRUE(Child<QWidget>("ProgressGroupBox")->isHidden());
}

// The height depends on the order of calls, not just on what is visible: with the bitrate panel on
// it is 223 at first, but 195 after the cancel button has been shown and hidden again. Reordering
// these calls changes the expected numbers.
TEST_F(Form1, ProgressWindowHeightsAndCounts)
{
    TForm2 window;
    EXPECT_EQ(window.height(), 100);
    window.ShowBitratePanel(true);
    EXPECT_EQ(window.height(), 223);
    window.ShowCancelButton(true);
    EXPECT_EQ(window.height(), 215);
    window.ShowCancelButton(false);
    EXPECT_EQ(window.height(), 195);
    window.ShowBitratePanel(false);
    EXPECT_EQ(window.height(), 100);

    // Growth is the count minus its value at the last closed period. Warnings go 3 - 0 = 3, then 3
    // - 3 = 0 once the period closes; errors go from 1 to 2 afterwards and give 2 - 1 = 1.
    window.WarningCount = 3;
    window.ErrorCount = 1;
    EXPECT_EQ(window.WarningGrowth(), 3);
    window.CloseSamplePeriod(90000);
    EXPECT_EQ(window.WarningGrowth(), 0);
    ++window.ErrorCount;
    EXPECT_EQ(window.ErrorGrowth(), 1);
    EXPECT_EQ(window.LastSampleTime, 90000);
    window.ClearCounts();
    // Before the call these three held 2, 1 and 90000, so each had something to clear. As none of
    // them goes below zero, a sum of 0 means that all three are 0.
    EXPECT_EQ(window.ErrorCount + window.LastErrorCount + window.LastSampleTime, 0);
}

TEST_F(Form1, StyledMessageDialogAnswers)
{
    TForm1& form = Make("ENG");
    // IsError picks the kind of box, Act is what the user does with it, Expected is the answer the
    // caller gets.
    struct TAnswer {
        bool IsError;
        std::function<void(QMessageBox*)> Act;
        TModalResult Expected;
    };
    const std::vector<TAnswer> answers = {
        {false, [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, TModalResult::mrYes},
        {false, [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, TModalResult::mrNo},
        {false,
         [](QMessageBox* b) {
             // Return presses a dialog's default button. The expected mrNo pins that button to No,
             // so a hasty Enter doesn't confirm the question.
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(b, &enter);
         },
         TModalResult::mrNo},
        {true, [](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, TModalResult::mrOk},
    };
    // Every kind shows the picture the program carries as its message icon.
    const QImage carried(QStringLiteral(":/png/1011.png"));
    // A missing resource loads as an empty image; stopping here keeps the comparisons below from
    // running against nothing.
    ASSERT_EQ(carried.size(), QSize(48, 48));
    for (const TAnswer& a : answers) {
        QImage icon;
        // Armed before StyledMessageDlg, which returns only once the box is answered. The icon is
        // read before Act, because the click closes the box.
        OnNextModal([&a, &icon](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            icon = box->iconPixmap().toImage();
            a.Act(box);
        });
        EXPECT_EQ(form.StyledMessageDlg("Really?", a.IsError), a.Expected);
        // QImage counts images of different pixel formats as unequal even if they look the same,
        // so both are brought to one format first.
        EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32), carried.convertToFormat(QImage::Format_ARGB32));
    }
}

// The key must obey the same rule as the button: after Make the buttons are disabled and F5 does
// nothing; once they are enabled it starts one run.
TEST_F(Form1, CheckingKeyActsOnlyWhenItsButtonIsEnabled)
{
    int runs = 0;
    QString title;
    TMainWindowHooks hooks;
    hooks.RunFixOrCheck = [&](TForm1&, const QString& error, const QString& second, const QString& t) {
        ++runs;
        EXPECT_EQ(error, QStringLiteral("Unknown error!"));
        EXPECT_TRUE(second.isEmpty());
        title = t;
    };
    TForm1& form = Make("ENG", hooks);
    // The key is sent to a group box inside the window, so the window has to pick up keys that
    // arrive at its children.
    QWidget* target = Child<QWidget>("sGroupBox7");
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    f5.ignore();
    QApplication::sendEvent(target, &f5);
    EXPECT_EQ(runs, 0);
    form.EnableButtons(true);
    // Set on purpose, so that the check below can see the key clear it: a run started by hand is
    // not part of a batch job. CheckRun tells that F5 asks for checking rather than repairing.
    form.State.BatchJobRunning = true;
    QKeyEvent again(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(target, &again);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(form.State.CheckRun);
    EXPECT_FALSE(form.State.BatchJobRunning);
    EXPECT_TRUE(title.contains(" V" + TForm1::GetVersionText()));
}

TEST_F(Form1, OrbPulse)
{
    TForm1& form = Make("ENG");
    form.ShowProgressBox(true);
    form.SetOrbActive(true);
    TPictureCollection& layers = form.OrbImage().Pictures();
    std::vector<int> alphas;
    // Calls the timer's handler directly, so the sequence doesn't depend on real time.
    for (int i = 0; i < 10; ++i) {
        form.OrbTimerTimer();
        alphas.push_back(layers.Items(3)->Alpha());
    }
    // Opacity falls to 28, stays there for one more tick, climbs to 255 and falls again. The tenth
    // value equals the first, so the pulse repeats after nine ticks.
    EXPECT_EQ(alphas, (std::vector<int>{198, 141, 85, 28, 28, 85, 141, 198, 255, 198}));
    EXPECT_EQ(layers.Items(0)->Rotation(), 260);
    EXPECT_EQ(layers.Items(1)->Alpha(), 0);
    form.SetOrbActive(false);
    EXPECT_EQ(layers.Items(0)->Alpha(), 200);
    form.ShowProgressBox(false);
    form.OrbTimerTimer();  // hidden box: nothing changes
    EXPECT_EQ(form.OrbTag(), 100);
}

// Starts are not counted: after two of them a single stop has to end the animation and hide its
// picture.
TEST_F(Form1, SecondBusyAnimationStartLeavesNothingRunning)
{
    TForm1& form = Make("ENG");
    form.ShowBusyAnimation(true);
    form.ShowBusyAnimation(true);
    EXPECT_TRUE(form.BusyAnimationRunning());
    EXPECT_FALSE(Child<QWidget>("AnimImage2")->isHidden());
    form.ShowBusyAnimation(false);
    EXPECT_FALSE(form.BusyAnimationRunning());
    EXPECT_TRUE(Child<QWidget>("AnimImage2")->isHidden());
    form.ShowIdleImage();
    EXPECT_FALSE(Child<QWidget>("AnimImage3")->isHidden());
}

TEST_F(Form1, FirstActivationWithParametersStartsTheCommandLineRunOnce)
{
    int runs = 0;
    int infos = 0;
    TMainWindowHooks hooks;
    hooks.RunCommandLine = [&](TForm1&) { ++runs; };
    hooks.GettingSystemInfo = [&](TForm1&) { ++infos; };
    // An empty hook, but needed: it would enable Open2, so the disabled entry after activation
    // comes from the command line run and not from a missing hook.
    hooks.Open2Click = [](TForm1&) {};
    TForm1& form = Make("ENG", hooks, {"recording.ts", "AUTOFIX"});
    form.FormActivate();
    EXPECT_FALSE(Child<QAction>("Open2")->isEnabled());
    // Activation only schedules the run. It starts from the event loop, which is why the test has
    // to wait for both counters.
    EXPECT_TRUE(form.OneShotPending("ParameterStartTimer"));
    ASSERT_TRUE(uitest::WaitUntil([&] { return runs == 1 && infos == 1; }));
    // A window is activated each time it gets the focus back, so a second activation must not
    // start the run again. The pause gives a wrongly started timer time to fire.
    form.FormActivate();
    form.Pause(400);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(infos, 1);
    EXPECT_FALSE(form.TimerEnabled("ParameterStartTimer"));
}

TEST_F(Form1, OneShotStepsRunOnceThroughTheEventLoop)
{
    TForm1& form = Make("ENG");
    int ran = 0;
    form.StartOneShot("MultiFileRestartTimer", 20, [&] { ++ran; });
    // The same name replaces both delay and step. The step adds 10 instead of 1 so that the sum
    // tells the cases apart: 10 is right, 1 means the old step ran, 11 means both did.
    form.StartOneShot("MultiFileRestartTimer", 30, [&] { ran += 10; });  // restarts with the new step
    EXPECT_TRUE(form.OneShotPending("MultiFileRestartTimer"));
    ASSERT_TRUE(uitest::WaitUntil([&] { return ran != 0; }));
    form.Pause(60);
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(form.OneShotPending("MultiFileRestartTimer"));
    // A name outside the window's list of timers works too; a cancelled step must not run even
    // after its delay has passed.
    form.StartOneShot("Other", 10, [&] { ++ran; });
    form.CancelOneShot("Other");
    form.Pause(40);
    EXPECT_EQ(ran, 10);
}

TEST_F(Form1, ClosingIsRefusedWhileARecordingIsRead)
{
    bool reading = true;
    TMainWindowHooks hooks;
    // The hook is asked at each attempt to close, so setting reading to false is enough to let the
    // last one through.
    hooks.IsReading = [&](TForm1&) { return reading; };
    TForm1& form = Make("ENG", hooks);
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    // Refused with a word, and without holding the run up: the notice is not modal.
    auto* notice = form.findChild<QMessageBox*>(QStringLiteral("StyledMessageDlg"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(notice->text(), QStringLiteral("The processing is still running. Please cancel it first."));
    // A second try shows the same notice again, not a second one.
    EXPECT_FALSE(form.close());
    EXPECT_EQ(form.findChildren<QMessageBox*>().size(), 1);
    reading = false;
    EXPECT_TRUE(form.close());
}

// "Disable border decoration" takes the program's frame off the windows: drawn around the main window and
// its dialogs while the decoration is on, gone once it is off.
TEST_F(Form1, BorderDecorationFollowsTheSetting)
{
    TForm1& form = Make("ENG");
    form.resize(600, 500);
    const QColor frame(0x2b, 0x66, 0xc4);
    // On, off and on again, so that switching the frame back is covered as well as removing it.
    for (const bool disabled : {false, true, false}) {
        SCOPED_TRACE(disabled);
        WriteRegBool(SettingsKey, QStringLiteral("DisableBorderDecoration"), disabled);
        // Writing the setting changes nothing by itself; the window reads it again in this call.
        form.ApplySkinOptions();
        EXPECT_EQ(form.ExtendedBorders(), !disabled);
        QDialog dialog(&form);
        // A dialog learns about the frame through this property, which the test sets by hand
        // because it builds the dialog itself.
        dialog.setProperty("extendedBorders", form.ExtendedBorders());
        dialog.resize(200, 120);
        for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&dialog)}) {
            const QImage shot = window->grab().toImage();
            // One pixel at the left edge, halfway down, is enough: it belongs to the frame when
            // there is one and keeps clear of the corners. grab draws the widget without showing
            // it.
            EXPECT_EQ(shot.pixelColor(0, shot.height() / 2) == frame, !disabled) << window->metaObject()->className();
        }
    }
}

// Commands that could end without a word say what happened: no log yet, no browser for a page.
TEST_F(Form1, CommandsWithoutAResultSaySo)
{
    const struct {
        const char* Language;
        const char* Entry;
        const char* Message;   // the start of the message
        QMessageBox::Icon Icon;
    } cases[] = {
        {"ENG", "Opnelastlog1", "There is no log file yet.", QMessageBox::Information},
        {"GER", "Opnelastlog1", "Es gibt noch kein Logfile.", QMessageBox::Information},
        {"ENG", "FAQ1", "No web browser (or viewer) found for:\nhttp", QMessageBox::NoIcon},
        {"ENG", "SupportForum1", "No web browser (or viewer) found for:\nhttp", QMessageBox::NoIcon},
        {"GER", "SupportForum1", "Kein Webbrowser (oder Anzeigeprogramm) gefunden für:\nhttp", QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " " + c.Entry);
        TForm1& form = Make(c.Language);
        // A desktop without a browser.
        std::vector<QUrl> asked;
        // Returning false plays a desktop that can't open the page; the list keeps what was asked
        // for.
        form.OpenUrl = [&asked](const QUrl& Page) {
            asked.push_back(Page);
            return false;
        };
        // A value that no case expects, so a box that was never seen can't pass as the right icon.
        QMessageBox::Icon icon = QMessageBox::Critical;
        QStringList texts;
        {
            // The trigger blocks while the message is open, so the icon is picked up by a timer
            // that fires inside the message's own event loop.
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&icon] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    icon = box->icon();
            });
            look.start(5);
            texts = Answering([this, &c] { Child<QAction>(c.Entry)->trigger(); });
        }
        // ASSERT, because the next line reads the first text. More than one message would be wrong
        // too.
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].startsWith(QString::fromUtf8(c.Message))) << qPrintable(texts[0]);
        // Success looks like it; a failure keeps the program's warning sign (a picture, no standard icon).
        EXPECT_EQ(icon, c.Icon);
        // The log entry must not turn to the browser, and the page entries ask just once, without
        // a second try after the refusal.
        EXPECT_EQ(asked.size(), std::string(c.Entry) == "Opnelastlog1" ? 0u : 1u);
        Form.reset();
    }
}

TEST_F(Form1, ClosePositionAndSideFiles)
{
    TForm1& form = Make("ENG");
    form.show();
    form.setGeometry(50, 60, 700, 720);
    // The files have to exist before closing, or the later checks that they are gone would pass
    // without anything being deleted.
    for (const QString& f : {form.Folders.PatPmtFileName, form.Folders.MultiFileListName})
        testsupport::WriteFileBytes(f.toStdString(), {1, 2, 3});
    EXPECT_TRUE(form.close());
    EXPECT_EQ(ReadRegInteger(PositionsKey, "MainForm_Width"), 700);
    EXPECT_EQ(ReadRegInteger(PositionsKey, "MainForm_Height"), 720);
    EXPECT_FALSE(QFileInfo::exists(form.Folders.PatPmtFileName));
    EXPECT_FALSE(QFileInfo::exists(form.Folders.MultiFileListName));
    Form.reset();

    // The next window takes the stored place when it is shown.
    TForm1& next = Make("ENG");
    next.show();
    EXPECT_EQ(next.width(), 700);
    EXPECT_EQ(next.height(), 720);
    next.showMinimized();
    // Called directly on a minimised window: its size at that moment says nothing about the place
    // the user chose, so 700 must survive.
    next.FormClose();  // minimised: the stored place stays
    EXPECT_EQ(ReadRegInteger(PositionsKey, "MainForm_Width"), 700);
}

// The question is asked while the window is made; its buttons speak the chosen language as its text does.
TEST_F(Form1, LeftOverTemporaryFilesAreOfferedForDeletion)
{
    struct Case {
        const char* Language;
        QString Question;
        QString Yes;
        QString No;
    };
    // The message names the folder, so the expected question is built from the same path.
    const QString temp = Path("data/Quorvin/Tevaro/Temp");
    for (const Case& c : {Case{"ENG", "In folder " + temp + " 3 files found.", "&Yes", "&No"},
                          Case{"GER", QStringLiteral("Im Verzeichnis ") + temp + QStringLiteral(" 3 Dateien gefunden."),
                               "&Ja", "&Nein"}}) {
        SCOPED_TRACE(c.Language);
        // Folder and files are laid out before Make, because the window looks for leftovers while
        // it is being made. Three files give the 3 in both questions.
        QDir().mkpath(temp);
        for (const char* name : {"a", "b", "c"})
            testsupport::WriteFileBytes((temp + "/" + name).toStdString(), {1});
        QString asked, yes, no;
        OnNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            asked = box->text();
            yes = box->button(QMessageBox::Yes)->text();
            no = box->button(QMessageBox::No)->text();
            box->button(QMessageBox::Yes)->click();
        });
        Make(c.Language);
        EXPECT_TRUE(asked.startsWith(c.Question)) << asked.toStdString();
        // The button texts are compared with their & shortcut marks. Standard buttons follow Qt's
        // own translation, not the program's language, so a German question could otherwise end in
        // Yes and No.
        EXPECT_EQ(yes, c.Yes);
        EXPECT_EQ(no, c.No);
        EXPECT_TRUE(QDir(temp).isEmpty());
        Form.reset();
    }
}

// While a question is open, the function keys do not start a run behind it.
TEST_F(Form1, FunctionKeysWaitWhileADialogIsOpen)
{
    int runs = 0;
    TMainWindowHooks hooks;
    hooks.RunFixOrCheck = [&](TForm1&, const QString&, const QString&, const QString&) { ++runs; };
    TForm1& form = Make("ENG", hooks);
    // Without this F5 would do nothing anyway, and the test would pass without the dialog having
    // any part in it.
    form.EnableButtons(true);
    OnNextModal([](QWidget* w) {
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(w, &f5);
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
    });
    // The key is sent before No is clicked, so mrNo also shows that F5 didn't close the question,
    // and the run count is read after both.
    EXPECT_EQ(form.StyledMessageDlg("Abort?", false), TModalResult::mrNo);
    EXPECT_EQ(runs, 0);
}

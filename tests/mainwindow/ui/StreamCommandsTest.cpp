/*
 * These tests switch the streams of an analysed recording on and off and edit their properties,
 * through the same buttons and menu entry a user has. Analysed builds the window and drops the
 * capture on it, Click presses a button, and AnswerProperties prepares the answer to a dialog
 * before the click that opens it. The effects are then read from the form's state, where a
 * stream's slot, its timing entry and the rebuilt PMT must agree, and from the labels and button
 * images.
 */
#include "mainwindow/ui/StreamCommands.h"

#include "repair/ui/StreamLngEditForm.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"
#include "shell/ui/sISO639ComboBox.h"
#include "toolkit/TSPmtReader.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QSpinBox>

#include <filesystem>

// The window with its open, analysis and stream commands, and a capture with three E-AC-3 audio streams
// and two DVB subtitle streams dropped on it.
class StreamCommandsTest : public MainWindowFixture {
protected:
    // The order matters: analysis is given open, streams is given analysis, and Make needs the
    // finished hooks. The analysis is over when DropFiles returns, so callers can read the slots
    // at once.
    TForm1& Analysed(const char* Language = "ENG")
    {
        open.Install(hooks);
        analysis.Install(hooks, open);
        streams.Install(hooks, analysis);
        TForm1& form = Make(Language, hooks);
        // copy_file throws when the target exists, so a test can call Analysed only once.
        std::filesystem::copy_file(testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts"), dir_ / "film.ts");
        form.Hooks().DropFiles(form, {Path("film.ts")});
        return form;
    }
    // click() does nothing on a disabled button, and a test that expects no change would then pass
    // for the wrong reason; hence the check on isEnabled.
    void Click(const char* Name) const
    {
        auto* button = Child<QAbstractButton>(Name);
        ASSERT_NE(button, nullptr) << Name;
        ASSERT_TRUE(button->isEnabled()) << Name;
        button->click();
    }
    // Answers the next properties dialog: Change works on it, then OK.
    static void AnswerProperties(std::function<void(TStreamLngEditForm&)> Change)
    {
        // Change is captured by value because this method returns before the dialog opens.
        // Variables that Change itself holds by reference must live until the click.
        OnNextModal([Change](QWidget* modal) {
            auto* dialog = dynamic_cast<TStreamLngEditForm*>(modal);
            if (!dialog) {
                // A different window is closed without running Change, so that the click can
                // return and the test's own checks report the failure.
                modal->close();
                return;
            }
            Change(*dialog);
            dialog->accept();
        });
    }
    std::string PmtLanguage(int32_t Pid) const
    {
        const TTSPmtReader& pmt = Form->State.RebuildPmt;
        const int index = pmt.IndexOfPID(Pid);
        return index < 0 ? std::string("<none>") : pmt.PMTEntries(index).Language;
    }
    // Slots count from 0, so Audio(0) is the stream the window calls audio 1. The reference points
    // into the form and must not be used after Form.reset().
    const TAudioInfo& Audio(int Slot) const { return Form->State.StreamSlots.AudioStreams[static_cast<size_t>(Slot)]; }
    int ImageOf(const char* Name) const { return Child<QAbstractButton>(Name)->property("imageIndex").toInt(); }

    // These members are destroyed before the inherited Form. The tests that end with Form.reset()
    // take the window down while its commands still exist.
    TOpenCommands open;
    TAnalysisCommands analysis;
    TStreamCommands streams;
    TMainWindowHooks hooks;
};

TEST_F(StreamCommandsTest, ButtonsWithoutCommandsStayDisabledAndDoNothingBeforeAnAnalysis)
{
    // Made without hooks, so no command stands behind the buttons.
    Make("ENG");
    for (const char* name : {"sBitBtn6", "sSpeedButton1", "sSpeedButton4", "sSpeedButton5", "sSpeedButton6", "sSpeedButton12"}) {
        auto* button = Child<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
    }
    Form.reset();

    open.Install(hooks);
    analysis.Install(hooks, open);
    streams.Install(hooks, analysis);
    TForm1& form = Make("ENG", hooks);
    // Click insists on an enabled button, so this also shows that installed commands enable it
    // before any recording is open.
    Click("sBitBtn6");
    Click("sSpeedButton1");  // no dialog: there is nothing to show yet
    Click("sSpeedButton5");
    // PID 0 marks a slot that no stream has filled.
    EXPECT_EQ(form.State.StreamSlots.AudioStreams[0].Pid, 0);
}

TEST_F(StreamCommandsTest, AudioAndTextStreamsGoOffAndOnButTheLastAudioStreamStaysOn)
{
    TForm1& form = Analysed();
    const TStreamSlots& panels = form.State.StreamSlots;
    ASSERT_EQ(panels.AudioStreamCount, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Audio(i).Enabled) << i;
    const int32_t second = Audio(1).Pid;
    ASSERT_TRUE(form.State.StreamTimings.IsStreamPid(second));

    Click("sBitBtn7");
    // Switching off has to reach the slot, the reader and the timings together; switching on again
    // must put the PID back into the timings. The button shows image 1 for off and 0 for on.
    EXPECT_FALSE(Audio(1).Enabled);
    EXPECT_FALSE(panels.AudioReaders[1].PesArmed);
    EXPECT_FALSE(form.State.StreamTimings.IsStreamPid(second));
    EXPECT_EQ(ImageOf("sBitBtn7"), 1);
    Click("sBitBtn7");
    EXPECT_TRUE(Audio(1).Enabled);
    EXPECT_TRUE(form.State.StreamTimings.IsStreamPid(second));
    EXPECT_EQ(ImageOf("sBitBtn7"), 0);

    // Audio 2 and 3 off: audio 1 is the last one on and cannot go.
    Click("sBitBtn7");
    Click("sBitBtn8");
    // The button is still enabled here, so it is the command that refuses, and slot, timings and
    // image all stay as they were.
    Click("sBitBtn6");
    EXPECT_TRUE(Audio(0).Enabled);
    EXPECT_TRUE(form.State.StreamTimings.IsStreamPid(Audio(0).Pid));
    EXPECT_EQ(ImageOf("sBitBtn6"), 0);

    // A text stream keeps its state in the button's tag.
    const int32_t text = panels.TextStreams[0].Pid;
    ASSERT_GT(text, 0);
    ASSERT_TRUE(form.State.StreamTimings.IsStreamPid(text));
    Click("sSpeedButton5");
    // The tag runs opposite to TextStreamOn: 1 means off, 0 means on.
    EXPECT_EQ(Child<QAbstractButton>("sSpeedButton5")->property("Tag").toInt(), 1);
    EXPECT_FALSE(panels.TextStreamOn(0));
    EXPECT_FALSE(form.State.StreamTimings.IsStreamPid(text));
    Click("sSpeedButton5");
    EXPECT_EQ(Child<QAbstractButton>("sSpeedButton5")->property("Tag").toInt(), 0);
    EXPECT_TRUE(form.State.StreamTimings.IsStreamPid(text));
    Form.reset();
}

// The audio panels name the stream languages in the interface's language, a changed language too.
TEST_F(StreamCommandsTest, TheGermanWindowNamesTheLanguagesInGerman)
{
    Analysed("GER");
    // The slot keeps the language code whatever the interface language is; only the label is
    // translated.
    ASSERT_EQ(Audio(0).Language, QStringLiteral("fre"));
    const QString label = Child<QLabel>("sLabel48")->text();
    EXPECT_TRUE(label.contains(QStringLiteral("Französisch"))) << label.toStdString();
    EXPECT_FALSE(label.contains(QStringLiteral("French"))) << label.toStdString();
    AnswerProperties([](TStreamLngEditForm& dialog) {
        dialog.findChild<TsISO639ComboBox*>(QStringLiteral("sISO639ComboBox1"))->SetSelectedLanguageCode(QStringLiteral("ita"));
    });
    Click("sSpeedButton1");
    EXPECT_EQ(Audio(0).Language, QStringLiteral("ita"));
    EXPECT_TRUE(Child<QLabel>("sLabel48")->text().contains(QStringLiteral("Italienisch"))) << Child<QLabel>("sLabel48")->text().toStdString();
    Form.reset();
}

TEST_F(StreamCommandsTest, ThePropertiesDialogChangesLanguageOrderAndState)
{
    TForm1& form = Analysed();
    ASSERT_EQ(form.State.StreamSlots.AudioStreamCount, 3);
    // The PID identifies the stream in the PMT and in the log line, whatever order is shown.
    const int32_t first = Audio(0).Pid;
    ASSERT_EQ(Audio(0).Language, QStringLiteral("fre"));
    const QString label = Child<QLabel>("sLabel48")->text();
    ASSERT_TRUE(label.contains(QStringLiteral("French"), Qt::CaseInsensitive)) << label.toStdString();

    // Cancelled: nothing changes.
    OnNextModal([](QWidget* modal) {
        if (auto* dialog = dynamic_cast<QDialog*>(modal))
            dialog->reject();
    });
    Click("sSpeedButton1");
    EXPECT_FALSE(form.State.PmtLanguagesChanged);

    // German, shown order 3: the streams that showed 2 and 3 show 1 and 2.
    QString title, description;
    AnswerProperties([&](TStreamLngEditForm& dialog) {
        // Title and description are copied out while the dialog is open and checked once it has
        // closed.
        title = dialog.windowTitle();
        description = dialog.findChild<QLabel*>(QStringLiteral("StreamDescriptionLabel"))->text();
        dialog.findChild<TsISO639ComboBox*>(QStringLiteral("sISO639ComboBox1"))->SetSelectedLanguageCode(QStringLiteral("deu"));
        // Moving the first of three to place 3 turns the shown orders 1, 2, 3 into 3, 1, 2. Only
        // the numbers shown change: the stream stays in slot 0, where its new language is checked
        // below.
        dialog.findChild<QSpinBox*>(QStringLiteral("sSpinEdit1"))->setValue(3);
    });
    Click("sSpeedButton1");
    EXPECT_EQ(title, QStringLiteral("Stream Properties"));
    EXPECT_TRUE(description.startsWith(QStringLiteral("EAC3 Audio"))) << description.toStdString();
    EXPECT_EQ(PmtLanguage(first), "deu");
    EXPECT_EQ(Audio(0).Language, QStringLiteral("deu"));
    EXPECT_TRUE(form.State.PmtLanguagesChanged);
    // The log writes the PID as four upper-case hex digits filled with zeros, so 427 would read
    // 01AB.
    const QString pid = QStringLiteral("%1").arg(first, 4, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(form.Log().Lines().contains(QStringLiteral("Changed PMT Language_Descriptor for PID %1 from fre to deu").arg(pid)));
    EXPECT_TRUE(Child<QLabel>("sLabel48")->text().contains(QStringLiteral("German"))) << Child<QLabel>("sLabel48")->text().toStdString();
    EXPECT_EQ(Child<QLabel>("sLabelFX14")->text(), QStringLiteral("3"));
    EXPECT_EQ(Child<QLabel>("sLabelFX16")->text(), QStringLiteral("1"));
    EXPECT_EQ(Child<QLabel>("sLabelFX17")->text(), QStringLiteral("2"));

    // The text panel's popup opens the same dialog: the subtitles go off.
    const int32_t text = form.State.StreamSlots.TextStreams[0].Pid;
    // Clearing the box and pressing OK must have the same effect as the text stream's button: off
    // in the slots and gone from the timings.
    AnswerProperties([](TStreamLngEditForm& dialog) { dialog.findChild<QCheckBox*>(QStringLiteral("sCheckBox1"))->setChecked(false); });
    QAction* popup = form.findChild<QAction*>(QStringLiteral("MenuItem4"));
    ASSERT_NE(popup, nullptr);
    // trigger() does nothing on a disabled action, so this is checked first.
    ASSERT_TRUE(popup->isEnabled());
    popup->trigger();
    EXPECT_FALSE(form.State.StreamSlots.TextStreamOn(0));
    EXPECT_FALSE(form.State.StreamTimings.IsStreamPid(text));
    Form.reset();
}

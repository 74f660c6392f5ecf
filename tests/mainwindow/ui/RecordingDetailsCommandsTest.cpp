/*
 * These tests drive the recording details dialog from the main window's button and then look at
 * what is left in the form's state and its boxes. Open fills the state with a known recording and
 * shows it. Details then registers a function that works the dialog and clicks the button that
 * opens it. By the time Details returns, the dialog has been answered, so each test can compare
 * the state straight away.
 */
#include "mainwindow/ui/RecordingDetailsCommands.h"

#include "analysis/RecordingDetailsEdit.h"
#include "analysis/ui/RecDetailsForm.h"
#include "shell/LanguageStringDB.h"
#include "mainwindow/ui/MainWindowFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>

namespace {

// Gives a moment in March 2024 as the double the movie list stores. At(9, 23, 50) and At(10, 0,
// 20) lie half an hour apart across midnight.
double At(int day, int hour, int minute)
{
    return TLanguageStringDB::DateTimeFromQDateTime(QDateTime(QDate(2024, 3, day), QTime(hour, minute)));
}

} // namespace

class RecordingDetailsCommandsTest : public MainWindowFixture {
protected:
    // A recording whose metadata named the channel, with three programmes, the last after midnight.
    TForm1& Open(const char* Language)
    {
        // The hooks must be filled before Make, which builds the window with them.
        commands.Install(hooks);
        TForm1& form = Make(Language, hooks);
        TTeletextMovieList& movies = form.State.TeletextMovies;
        movies = TTeletextMovieList{};
        movies.Channel = QStringLiteral("Das Erste HD");
        // The recording starts ten minutes into the first programme and ends ten minutes after the
        // last, so its times differ from those of all three programmes.
        movies.RecordingStart = At(9, 20, 10);
        movies.RecordingEnd = At(10, 0, 30);
        movies.AddMovie({QStringLiteral("Tagesschau"), 0, QStringLiteral("Nachrichten"), At(9, 20, 0), At(9, 20, 15)});
        movies.AddMovie({QStringLiteral("Tatort"), 0, QStringLiteral("Krimi\r\nmit Zeilen"), At(9, 20, 15), At(9, 21, 45)});
        movies.AddMovie({QStringLiteral("Tagesthemen"), 0, QString(), At(9, 23, 50), At(10, 0, 20)});
        form.State.RecordingInfo.Channel = movies.Channel;
        form.ShowIntroPanel(false);
        // The texts are worked out from the state, so the list and the channel have to be in place
        // first.
        form.ShowRecordingDetails(TTeletextProgrammes::RecordingDetailTexts(form.State));
        return form;
    }
    // A failed ASSERT in here leaves only this method; the calling test carries on with its own
    // checks.
    void Details(TForm1& form, std::function<void(TRecDetailsForm&)> Drive)
    {
        // Drive has to be registered before the click, because the dialog is answered while
        // click() is still running.
        commands.OnDialogReady = OnceShown(Drive);
        QToolButton* button = form.findChild<QToolButton*>(QStringLiteral("sBitBtn10"));
        ASSERT_TRUE(button->isEnabled());
        // The button is in sight at the window's least size: no box it sits in cuts it off.
        form.resize(form.minimumSize());
        form.show();
        // Lets the pending show and resize events take effect, so that the positions measured
        // below are those of the small window.
        QCoreApplication::processEvents();
        ASSERT_TRUE(button->isVisible());
        // Climbs from the button to the form and checks each widget against its direct parent. A
        // button 50 wide at x = 100 in a box 120 wide would fail.
        for (QWidget* w = button; w != &form; w = w->parentWidget()) {
            const QRect inParent(w->mapTo(w->parentWidget(), QPoint(0, 0)), w->size());
            ASSERT_TRUE(w->parentWidget()->rect().contains(inParent))
                << w->objectName().toStdString() << " leaves " << w->parentWidget()->objectName().toStdString();
        }
        button->click();
    }

    TMainWindowHooks hooks;
    TRecordingDetailsCommands commands;
};

// Three programmes, the second chosen: OK changes only it, keeps its date, and the box shows it chosen.
TEST_F(RecordingDetailsCommandsTest, DialogChangesOnlyTheChosenProgramme)
{
    TForm1& form = Open("ENG");
    auto* choice = form.findChild<QComboBox*>(QStringLiteral("sComboBox1"));
    ASSERT_EQ(choice->count(), 3);
    // The form has not been shown yet, so isVisible() would be false for every child. isVisibleTo
    // asks whether the box would appear along with the form.
    EXPECT_FALSE(form.findChild<QLineEdit*>(QStringLiteral("ShowEdit"))->isVisibleTo(&form));
    choice->setCurrentIndex(1);
    // A copy, not a reference, so that it keeps the values from before the dialog.
    const TTeletextMovieList before = form.State.TeletextMovies;
    Details(form, [](TRecDetailsForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Recording details"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("SenderEditLabel"))->text(), QStringLiteral("Channel"));
        EXPECT_EQ(dialog.SendungEdit->text(), QStringLiteral("Tatort"));
        // The stored text breaks its lines with \r\n, the memo with \n alone; OK turns them back,
        // as the check on the description below shows.
        EXPECT_EQ(dialog.sMemo1->toPlainText(), QStringLiteral("Krimi\nmit Zeilen"));
        EXPECT_EQ(dialog.sDateEdit1->date(), QDate(2024, 3, 9));
        EXPECT_EQ(dialog.sTimePicker1->time(), QTime(20, 15));
        dialog.SendungEdit->setText(QStringLiteral("Tatort: Nebel"));
        dialog.SenderEdit->setText(QStringLiteral("ARD"));
        // A date far off on purpose: the programme must still be on 9 March 2024 afterwards, with
        // only the times taken over.
        dialog.sDateEdit1->setDate(QDate(2031, 1, 1));
        dialog.sTimePicker1->setTime(QTime(20, 16));
        dialog.sTimePicker2->setTime(QTime(21, 50));
        dialog.sMemo1->setPlainText(QStringLiteral("Krimi\nneu"));
        dialog.sBitBtn1->click();
    });
    const TTeletextMovieList& after = form.State.TeletextMovies;
    EXPECT_EQ(after.Channel, QStringLiteral("ARD"));
    EXPECT_EQ(after.Movies[1].Title, QStringLiteral("Tatort: Nebel"));
    EXPECT_EQ(after.Movies[1].Description, QStringLiteral("Krimi\r\nneu"));
    EXPECT_EQ(TLanguageStringDB::QDateTimeFromDateTime(after.Movies[1].Start), QDateTime(QDate(2024, 3, 9), QTime(20, 16)));
    EXPECT_EQ(TLanguageStringDB::QDateTimeFromDateTime(after.Movies[1].End), QDateTime(QDate(2024, 3, 9), QTime(21, 50)));
    EXPECT_EQ(after.RecordingStart, before.RecordingStart);
    // The neighbours are not moved to fit: the first programme still ends at 20:15 although the
    // second now starts at 20:16.
    for (int i : {0, 2}) {
        EXPECT_EQ(after.Movies[i].Title, before.Movies[i].Title);
        EXPECT_EQ(after.Movies[i].Start, before.Movies[i].Start);
        EXPECT_EQ(after.Movies[i].End, before.Movies[i].End);
    }
    EXPECT_EQ(choice->currentIndex(), 1);
    EXPECT_EQ(choice->itemText(1), QStringLiteral("20:16-21:50 Tatort: Nebel"));
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("ChannelEdit"))->text(), QStringLiteral("ARD"));
}

TEST_F(RecordingDetailsCommandsTest, CancelChangesNothing)
{
    TForm1& form = Open("GER");
    const TTeletextMovieList before = form.State.TeletextMovies;
    // No choice was made here, so the dialog opens on the first programme.
    Details(form, [](TRecDetailsForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Aufnahme-Details"));
        EXPECT_EQ(dialog.sBitBtn2->text(), QStringLiteral("Abbrechen"));
        EXPECT_EQ(dialog.SendungEdit->text(), QStringLiteral("Tagesschau"));
        dialog.SendungEdit->setText(QStringLiteral("anders"));
        dialog.sBitBtn2->click();
    });
    EXPECT_EQ(form.State.TeletextMovies.Movies[0].Title, before.Movies[0].Title);
    EXPECT_EQ(form.State.TeletextMovies.Channel, before.Channel);
}

// One programme: the dialog edits it whatever the (hidden) choice holds.
TEST_F(RecordingDetailsCommandsTest, SingleProgrammeIsAlwaysTheFirst)
{
    TForm1& form = Open("ENG");
    // Only the count is lowered and no entry is taken out, so the window must go by Count. It
    // still shows three programmes until the next call refreshes it.
    form.State.TeletextMovies.Count = 1;
    form.ShowRecordingDetails(TTeletextProgrammes::RecordingDetailTexts(form.State));
    EXPECT_FALSE(form.ProgrammeChoiceShown());
    Details(form, [](TRecDetailsForm& dialog) {
        EXPECT_EQ(dialog.SendungEdit->text(), QStringLiteral("Tagesschau"));
        dialog.SendungEdit->setText(QStringLiteral("Tagesschau 20 Uhr"));
        dialog.sBitBtn1->click();
    });
    EXPECT_EQ(form.State.TeletextMovies.Movies[0].Title, QStringLiteral("Tagesschau 20 Uhr"));
    // With one programme its line stands in ShowEdit instead of the choice. It shows the
    // programme's own start, 20:00, not the recording's 20:10.
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("ShowEdit"))->text(), QStringLiteral("20:00-20:15 Tagesschau 20 Uhr"));
}

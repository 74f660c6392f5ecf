/*
 * Lets the user correct one programme of the recording through a dialog and writes accepted
 * changes back into the window's state. Install puts the click handler into the hooks. The handler
 * captions the dialog, reads the chosen programme into an edit record, shows it, and on OK applies
 * the record and refreshes the details box. The programme list is held by reference, so Apply
 * works on the list in Form.State itself.
 */
#include "mainwindow/ui/RecordingDetailsCommands.h"

#include "analysis/RecordingDetailsEdit.h"
#include "analysis/TeletextProgrammes.h"
#include "analysis/ui/RecDetailsForm.h"
#include "mainwindow/ui/Form1.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

void TRecordingDetailsCommands::Install(TMainWindowHooks& Hooks)
{
    Hooks.sBitBtn10Click = [this](TForm1& Form) { sBitBtn10Click(Form); };
}

// English captions are used as they stand; for the other languages the German text is the key
// handed to Translate.
void TRecordingDetailsCommands::SetCaptions(TForm1& Form, TRecDetailsForm& Dialog)
{
    struct TCaption {
        const char* German;
        const char* English;
        QWidget* Target;
    };
    // The labels without a member are looked up by object name. A name that is not found gives
    // null, and such a row is skipped below because qobject_cast of null is null.
    const TCaption captions[] = {
        {"Aufnahme-Details", "Recording details", &Dialog},
        {"Beschreibung", "Description", Dialog.sLabel1},
        {"Sendung", "Show", Dialog.findChild<QLabel*>(QStringLiteral("SendungEditLabel"))},
        {"Sender", "Channel", Dialog.findChild<QLabel*>(QStringLiteral("SenderEditLabel"))},
        {"Datum", "Date", Dialog.findChild<QLabel*>(QStringLiteral("sDateEdit1Label"))},
        {"Beginn", "Begin", Dialog.findChild<QLabel*>(QStringLiteral("sTimePicker1Label"))},
        {"Ende", "End", Dialog.findChild<QLabel*>(QStringLiteral("sTimePicker2Label"))},
        {"OK", "OK", Dialog.sBitBtn1},
        {"Abbrechen", "Cancel", Dialog.sBitBtn2},
    };
    for (const TCaption& c : captions) {
        const QString text = Form.EnglishInterface() ? QString::fromUtf8(c.English)
                                                     : Form.Language.Translate(QString::fromUtf8(c.German));
        if (c.Target == &Dialog)
            Dialog.setWindowTitle(text);
        else if (auto* label = qobject_cast<QLabel*>(c.Target))
            label->setText(text);
        else if (auto* button = qobject_cast<QPushButton*>(c.Target))
            button->setText(text);
    }
}

void TRecordingDetailsCommands::sBitBtn10Click(TForm1& Form)
{
    TRecDetailsForm dialog(&Form);
    SetCaptions(Form, dialog);
    TTeletextMovieList& movies = Form.State.TeletextMovies;
    const int index = TRecordingDetailsEdit::ProgrammeIndex(movies, Form.ProgrammeChoiceIndex());
    TProgrammeEdit edit = TRecordingDetailsEdit::Read(movies, index);
    QString description = edit.Description;
    // The memo gets plain \n line ends; the replace runs on a copy, so edit keeps the text as Read
    // gave it.
    dialog.sMemo1->setPlainText(description.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    dialog.SendungEdit->setText(edit.Title);
    dialog.SenderEdit->setText(edit.Channel);
    dialog.sDateEdit1->setDate(edit.Date);
    dialog.sTimePicker1->setTime(edit.Start);
    dialog.sTimePicker2->setTime(edit.End);
    if (OnDialogReady)
        OnDialogReady(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Only fields the dialog may change are read back: edit.Date keeps the value from Read. Line
    // ends are turned round again, so "a\nb" from the memo is applied as "a\r\nb".
    edit.Title = dialog.SendungEdit->text();
    edit.Description = dialog.sMemo1->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
    edit.Channel = dialog.SenderEdit->text();
    edit.Start = dialog.sTimePicker1->time();
    edit.End = dialog.sTimePicker2->time();
    if (!TRecordingDetailsEdit::Apply(movies, index, edit))
        return;
    Form.ShowRecordingDetails(TTeletextProgrammes::RecordingDetailTexts(Form.State));
    // The refresh selects the first programme; the edited one is chosen again.
    if (Form.ProgrammeChoiceShown())
        Form.SetProgrammeChoiceIndex(index);
}

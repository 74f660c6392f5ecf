/*
 * Turns the window's ways of opening a recording into calls on the open dispatcher, the restarts
 * and the recent-file lists, which PartsFor builds for a window and wires with callbacks. The
 * dispatcher comes back through these callbacks for a question, a batch list or several dropped
 * files, and starts the analysis through Analyse. Opening trimmed goes past the dispatcher to
 * TTrimmedOpen but ends in Analyse too. The two file-dialog paths reset the recording state before
 * the user has chosen a file.
 */
#include "mainwindow/ui/OpenCommands.h"

#include "analysis/AnalysisRestarts.h"
#include "analysis/MultiFileList.h"
#include "analysis/OpenDispatcher.h"
#include "analysis/RecentFiles.h"
#include "analysis/TrimmedOpen.h"
#include "repair/BatchList.h"
#include "shell/ui/DialogLook.h"
#include "mainwindow/ui/Form1.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

// The engine objects that belong to one window. They are built over the window's state and
// settings, so the window must outlive them; Form tells PartsFor which window they were made for.
struct TOpenCommands::TParts {
    TForm1* Form;
    TOpenDispatcher Dispatcher;
    TAnalysisRestarts Restarts;
    TRecentFiles Recent;
    explicit TParts(TForm1& F) : Form(&F), Dispatcher(F.State), Restarts(F.State), Recent(F.State.Settings()) {}
};

namespace {

} // namespace

TOpenCommands::TOpenCommands() = default;
// Defined here because the unique_ptr needs the complete TParts to delete it, and the header just
// declares that type.
TOpenCommands::~TOpenCommands() = default;

// Builds the parts on first use and returns the same ones as long as the window is the same.
// Another window replaces them, which ends the references that RecentFiles and Restarts gave out
// before.
TOpenCommands::TParts& TOpenCommands::PartsFor(TForm1& Form)
{
    if (parts_ && parts_->Form == &Form)
        return *parts_;
    parts_ = std::make_unique<TParts>(Form);
    TParts& p = *parts_;
    p.Dispatcher.MultipartQuestion = Form.Texts().Text(QStringLiteral("MultiPartQuestionText"));
    p.Dispatcher.OnEnableMainMenus = [&Form](TOpenDispatcher&, bool on) { Form.EnableMainMenus(on); };
    p.Dispatcher.OnAskOpenMultipart = [&Form](TOpenDispatcher&, const QString& question, bool& remember) {
        // The text separates its lines with carriage returns, which are turned into line feeds for
        // the message box.
        QMessageBox box(QMessageBox::Question, Form.windowTitle(), QString(question).replace(QLatin1Char('\r'), QLatin1Char('\n')),
                        QMessageBox::Yes | QMessageBox::No, &Form);
        box.setDefaultButton(QMessageBox::Yes);
        TDialogLook::KeepTitleWhole(box);
        box.setCheckBox(new QCheckBox(Form.Texts().Text(QStringLiteral("RememberAnswerText"))));
        const bool yes = box.exec() == QMessageBox::Yes;
        // The tick is read for either answer, so a No can be remembered as well as a Yes.
        remember = box.checkBox()->isChecked();
        return yes ? TModalResult::mrYes : TModalResult::mrNo;
    };
    // Shared by the dispatcher and the restarts, so both start an analysis through Analyse. The
    // callbacks hold copies of it, as this local is gone when the function returns.
    const auto run = [this, &Form](int mode, const TUnattendedRun& job) { Analyse(Form, mode, job); };
    p.Dispatcher.OnRunAnalysis = [run](TOpenDispatcher&, int mode, const TUnattendedRun& job) { run(mode, job); };
    // The handlers are tested at the time of the call, so one that is set after the parts were
    // built still counts. Without OpenBatchList no file is reported as a batch list.
    p.Dispatcher.OnIsBatchFile = [this](TOpenDispatcher&, const QString& name) {
        return OpenBatchList && TBatchList::IsBatchFile(name);
    };
    p.Dispatcher.OnOpenBatchList = [this, &Form](TOpenDispatcher&, const QString& name) {
        if (OpenBatchList)
            OpenBatchList(Form, name);
    };
    p.Dispatcher.OnBatchWindowExists = [this, &Form](TOpenDispatcher&) { return BatchWindowExists && BatchWindowExists(Form); };
    p.Dispatcher.OnOpenPacketEditor = [this, &Form](TOpenDispatcher&, const QString& name) {
        if (OpenPacketEditor)
            OpenPacketEditor(Form, name);
    };
    p.Restarts.OnRunAnalysis = [run](TAnalysisRestarts&, int mode, const TUnattendedRun& job) { run(mode, job); };
    p.Dispatcher.OnDropSeveralFiles = [this, &Form](TOpenDispatcher&, const QStringList& names) {
        if (DropSeveralFiles)
            DropSeveralFiles(Form, names);
    };
    // The lists start from the window's own histories; OnChanged is set after that and carries
    // later changes back to the window.
    p.Recent.FileOpenedHistory = Form.FileOpenedHistory();
    p.Recent.FileResultHistory = Form.FileResultHistory();
    p.Recent.OnChanged = [&Form](TRecentFiles& sender) { Form.SetFileHistories(sender.FileOpenedHistory, sender.FileResultHistory); };
    return p;
}

void TOpenCommands::Install(TMainWindowHooks& Hooks)
{
    Hooks.Open2Click = [this](TForm1& form) { Open2Click(form); };
    Hooks.Reopen1Click = [this](TForm1& form) {
        // No drop is accepted while the dispatcher works, because it can show a question or run an
        // analysis, and a drop would start a second opening inside the first.
        form.setAcceptDrops(false);
        PartsFor(form).Dispatcher.Reopen1Click();
        form.setAcceptDrops(true);
    };
    Hooks.Opencutted1Click = [this](TForm1& form) { Opencutted1Click(form); };
    Hooks.OpenHistoryFile = [this](TForm1& form, const QString& name) { OpenFile(form, name); };
    Hooks.DropFiles = [this](TForm1& form, const QStringList& names) {
        form.setAcceptDrops(false);
        PartsFor(form).Dispatcher.DropFiles(names);
        form.setAcceptDrops(true);
    };
    // The restart hooks work on the same object that Restarts hands out, so what was prepared
    // there for this window is found here.
    Hooks.MultiFileRestart = [this](TForm1& form) { PartsFor(form).Restarts.MultiFileRestartTimerTimer(); };
    Hooks.SingleFileRestart = [this](TForm1& form) { PartsFor(form).Restarts.SingleFileRestartTimerTimer(); };
    Hooks.ErrorAreaCutting = [this](TForm1& form) { PartsFor(form).Restarts.ErrorAreaCuttingTimerTimer(); };
}

// The common end of the opening paths. In the fallback log line, mode 1 names the multi-file list
// and other modes name the single file.
void TOpenCommands::Analyse(TForm1& Form, int Mode, const TUnattendedRun& Job)
{
    if (RunAnalysis)
        RunAnalysis(Form, Mode, Job);
    else
        Form.State.Log(QStringLiteral("Analysis of %1 requested")
                           .arg(Mode == 1 ? Form.State.MultiFileListName : Form.State.OpenDialogFileName));
}

void TOpenCommands::OpenMergeSources(TForm1& Form, const TOpenDispatcher::TMergeSources& Sources)
{
    // An empty list leaves the current file name and the state untouched.
    if (Sources.FileNames.isEmpty())
        return;
    Form.State.OpenDialogFileName = Sources.FileNames.front();
    // The virtual merge has to be set up before the analysis starts, since mode 1 reads the joined
    // parts and not a single file.
    PartsFor(Form).Dispatcher.VirtualMergeFromMerger(Sources);
    Analyse(Form, 1);
}

TRecentFiles& TOpenCommands::RecentFiles(TForm1& Form)
{
    return PartsFor(Form).Recent;
}

TAnalysisRestarts& TOpenCommands::Restarts(TForm1& Form)
{
    return PartsFor(Form).Restarts;
}

void TOpenCommands::OpenFile(TForm1& Form, const QString& FileName, const TUnattendedRun& Job)
{
    Form.setAcceptDrops(false);
    PartsFor(Form).Dispatcher.OpenFile(FileName, Job);
    Form.setAcceptDrops(true);
}

void TOpenCommands::Open2Click(TForm1& Form)
{
    Form.setAcceptDrops(false);
    Form.State.ResetRecordingState();
    const QString name = QFileDialog::getOpenFileName(&Form, QString(), Form.OpenDialogFolder(), Form.OpenDialogFilter());
    if (!name.isEmpty()) {
        // OpenRecording takes no name, so the chosen file must be in the state before the call.
        // After a cancelled dialog the state stays reset.
        Form.State.OpenDialogFileName = name;
        PartsFor(Form).Dispatcher.OpenRecording();
    }
    Form.setAcceptDrops(true);
}

// Asks for a file, then for the bytes to leave out at its start and end, and hands both numbers to
// TTrimmedOpen. Drops are off throughout and come back on at the end, also when either dialog is
// cancelled.
void TOpenCommands::Opencutted1Click(TForm1& Form)
{
    Form.setAcceptDrops(false);
    Form.State.ResetRecordingState();
    const QString name = QFileDialog::getOpenFileName(&Form, QString(), Form.OpenDialogFolder(), Form.OpenDialogFilter());
    if (!name.isEmpty()) {
        const bool english = Form.EnglishInterface();
        const auto text = [&](const char* en, const char* de) {
            return english ? QString::fromUtf8(en) : Form.Language.Translate(QString::fromUtf8(de));
        };
        const int64_t size = TMultiFileList::FileSizeOf(name);
        int64_t startCut = 0, endCut = 0;
        TTrimmedOpen::ProposeCuts(size, startCut, endCut);
        QDialog dialog(&Form);
        dialog.setObjectName(QStringLiteral("TrimmedOpenForm"));
        dialog.setWindowTitle(text("Open File Trimmed", "Öffne Datei gekürzt"));
        auto* layout = new QFormLayout(&dialog);
        auto* start = new QSpinBox(&dialog);
        auto* end = new QSpinBox(&dialog);
        start->setObjectName(QStringLiteral("sSpinEdit1"));
        end->setObjectName(QStringLiteral("sSpinEdit2"));
        for (QSpinBox* box : {start, end}) {
            // The boxes count in bytes, and one step is 1024 * 1024 of them, or 1 MiB.
            box->setSingleStep(1'048'576);
            box->setSuffix(QStringLiteral(" ") + text("Bytes", "Bytes"));
        }
        // The room for each cut depends on the other one, so both maximums are worked out again
        // after a change. A lowered maximum can reduce a value and so trigger this once more; that
        // ends when neither value changes.
        const auto limit = [&] {
            start->setMaximum(static_cast<int>(TTrimmedOpen::MaxCutFor(size, end->value())));
            end->setMaximum(static_cast<int>(TTrimmedOpen::MaxCutFor(size, start->value())));
        };
        // A new QSpinBox ends at 99 and setValue clamps to the maximum, so the wide limit must
        // come first. Otherwise a proposed cut of 1048576 would show as 99.
        start->setMaximum(static_cast<int>(TTrimmedOpen::MaxCut));
        end->setMaximum(static_cast<int>(TTrimmedOpen::MaxCut));
        start->setValue(static_cast<int>(startCut));
        end->setValue(static_cast<int>(endCut));
        // Called by hand once, because the signals are connected after the proposed values were
        // set.
        limit();
        QObject::connect(start, &QSpinBox::valueChanged, &dialog, limit);
        QObject::connect(end, &QSpinBox::valueChanged, &dialog, limit);
        // The cast picks the QWidget overload of addRow, as a plain nullptr would fit the QLayout
        // one too. The row has a label and no field.
        layout->addRow(text("Trim problematic recordings at the beginning and the end",
                            "Beschneide problematische Aufnahmen am Anfang und Ende"),
                       static_cast<QWidget*>(nullptr));
        layout->addRow(text("Raw cut at the beginning", "Grober Schnitt am Anfang"), start);
        layout->addRow(text("Raw cut at the end", "Grober Schnitt am Ende"), end);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Cancel)->setText(text("Cancel", "Abbrechen"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addRow(buttons);
        if (dialog.exec() == QDialog::Accepted) {
            Form.State.OpenDialogFileName = name;
            TTrimmedOpen trimmed(Form.State);
            // The callback must be in place before OpenTrimmed, which starts the analysis through
            // it.
            trimmed.OnRunAnalysis = [this, &Form](TTrimmedOpen&, int mode) { Analyse(Form, mode); };
            trimmed.OpenTrimmed(name, size, start->value(), end->value());
        }
    }
    Form.setAcceptDrops(true);
}

/*
 * Runs the stream tools of the main window: dumps, duplicate finder, sync byte fix, PCR rebuilder,
 * packet filter, raw cutter and the way into the packet editor. Install connects them to the menu
 * hooks and also gives the open and analysis commands callbacks, so that those can start a tool
 * themselves. A handler typically asks for a source file, builds the tool as a local object over
 * Form.State, wires its dialogs and runs it. The file name for the sync byte fix is kept in a
 * member, because the timer that starts the fix carries no arguments.
 */
#include "mainwindow/ui/ToolCommands.h"

#include "analysis/AnalysisRestarts.h"
#include "analysis/RecentFiles.h"
#include "analysis/RecordingState.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "repair/PatchTables.h"
#include "shell/MainWindowTexts.h"
#include "shell/ui/PlainBox.h"
#include "tools/LowLevelFix.h"
#include "tools/PacketFilter.h"
#include "tools/PacketList.h"
#include "tools/PcrRebuilder.h"
#include "tools/RawCutter.h"
#include "tools/StreamDumps.h"
#include "tools/ui/FilterForm.h"
#include "tools/ui/RawCutterForm.h"
#include "tools/ui/ToolDialogs.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString StartLowLevelTimer = QStringLiteral("StartLowLevelTimer");

QString SaveDialogTitle(TForm1& Form)
{
    return Form.EnglishInterface() ? QStringLiteral("Select filename for new stream")
                                   : Form.Language.Translate(QStringLiteral("Geben Sie den Dateinamen der neuen Datei an"));
}

} // namespace

// Open is kept for the recent files and restarts the PCR rebuilder needs later; Analysis only
// receives callbacks and is not stored. The callbacks hold this object's address, so it must live
// as long as they can be called.
void TToolCommands::Install(TMainWindowHooks& Hooks, TOpenCommands& Open, TAnalysisCommands& Analysis)
{
    open_ = &Open;
    Hooks.InternalToolClick = [this](TForm1& Form, int Tool) { InternalToolClick(Form, Tool); };
    Hooks.RawCutter1Click = [this](TForm1& Form) { RawCutter1Click(Form); };
    Hooks.PacketFilter1Click = [this](TForm1& Form) { PacketFilter1Click(Form); };
    Hooks.PCRRebuilder1Click = [this](TForm1& Form) { PCRRebuilder1Click(Form); };
    Hooks.StartLowLevelTimerTimer = [this](TForm1& Form) { StartLowLevelTimerTimer(Form); };
    Open.OpenPacketEditor = [this](TForm1& Form, const QString& Name) { OpenPacketEditor(Form, Name); };
    Analysis.RunPcrRebuilder = [this](TForm1& Form, const QString& Name, int64_t Offset) { RunPcrRebuilder(Form, Name, Offset); };
    Analysis.StartMinervaFix = [this](TForm1& Form, const QString& Name) { StartMinervaFix(Form, Name); };
}

// Built anew at each call, so a tool started after a language change gets the current language
// flags. The translate function refers to Form, which must outlive the tool using it.
TToolTexts TToolCommands::Texts(TForm1& Form)
{
    return TToolTexts(&Form.Texts(), [&Form](const QString& German) { return Form.Language.Translate(German); },
                      Form.EnglishInterface(), Form.GermanInterface());
}

// An empty result means that no file was chosen, and the callers then stop. The folder is
// remembered only for a chosen file and only while the setting asks for it.
QString TToolCommands::SelectStream(TForm1& Form)
{
    const QString name = TToolDialogs::OpenStreamFile(&Form, Form.OpenDialogFolder());
    if (!name.isEmpty() && ReadRegBool(SettingsKey, QString::fromLatin1(Setting::RememberLastPathInDialogs)))
        Form.SetOpenDialogFolder(QFileInfo(name).absolutePath());
    return name;
}

// Name comes in as the tool's proposal and goes out as the user's choice. An empty choice is
// reported to the tool as false.
void TToolCommands::WireSaveDialog(TForm1& Form, TStreamTool& Tool)
{
    Tool.OnSelectOutputFile = [&Form](TStreamTool&, QString& Name) {
        Name = TToolDialogs::SaveFile(&Form, SaveDialogTitle(Form), Name, QString::fromLatin1(TToolDialogs::TransportStreamFilter), true,
                                      QStringLiteral("ts"));
        return !Name.isEmpty();
    };
}

void TToolCommands::ShowLogWindow(TForm1& Form)
{
    Form.State.Host().ShowText();
    if (TForm3* log = Form.LogWindow()) {
        log->show();
        log->raise();
    }
}

// ---- Tools > Internal -------------------------------------------------------------------------------------

void TToolCommands::InternalToolClick(TForm1& Form, int Tool)
{
    // These two tools go first because they ask for their own file and then for a value; passing
    // them on would open a second file dialog.
    if (Tool == itLowLevelFix) {
        SLowLevelFormat1Click(Form);
        return;
    }
    if (Tool == itDuplicateFinder) {
        SDuplicateFinder1Click(Form);
        return;
    }
    // An unknown tool number is turned away before the file dialog opens. The test relies on the
    // dump tools being numbered in one run from itPacketProtocol to itSyncByteDetector.
    if (Tool < itPacketProtocol || Tool > itSyncByteDetector)
        return;
    const QString source = SelectStream(Form);
    if (source.isEmpty())
        return;
    TStreamDumps dumps(Form.State, Texts(Form));
    switch (Tool) {
    case itPacketProtocol:
        dumps.PacketProtocol(source);
        break;
    case itPacketTiming:
        dumps.PacketTiming(source);
        break;
    case itPesProtocol:
        dumps.PesProtocol(source);
        break;
    // The two detectors bring the log window to the front after their run; the protocol and timing
    // dumps do not.
    case itPacketSizeDetector:
        dumps.PacketSizeDetector(source);
        ShowLogWindow(Form);
        break;
    case itSyncByteDetector:
        dumps.SyncByteDetector(source);
        ShowLogWindow(Form);
        break;
    default:
        break;
    }
}

void TToolCommands::SDuplicateFinder1Click(TForm1& Form)
{
    const QString source = SelectStream(Form);
    if (source.isEmpty())
        return;
    QString answer = QStringLiteral("0");
    int pid = 0;
    // A cancelled question and an answer that is no PID end the tool alike, without a message. The
    // answer is parsed only after the question was accepted.
    if (!TPlainBox::AskText(&Form, QStringLiteral("PID auswählen"), QStringLiteral("PID:"), answer) || !TStreamDumps::ParsePid(answer, pid))
        return;
    TStreamDumps(Form.State, Texts(Form)).DuplicateFinder(source, pid);
}

void TToolCommands::SLowLevelFormat1Click(TForm1& Form)
{
    lowLevelFileName_ = SelectStream(Form);
    if (lowLevelFileName_.isEmpty())
        return;
    // The proposal $47 is the usual sync byte of a transport stream, the same value the Minerva
    // fix passes as 0x47.
    QString answer = QStringLiteral("$47");
    if (!TPlainBox::AskText(&Form, QStringLiteral("Sync-Byte ändern"), QStringLiteral("Neues Sync-Byte:"), answer))
        return;
    uint8_t syncByte = 0;
    bool number = false;
    if (!TLowLevelFix::ParseSyncByte(answer, syncByte, &number)) {
        // Text that is no number ends the tool as it is; a number that is no byte is said so.
        if (number)
            Form.State.Host().StyledMessageDlg(QStringLiteral("%1 is no sync byte (0 to 255, or $00 to $FF)").arg(answer.trimmed()), true);
        return;
    }
    TLowLevelFix fix(Form.State, Texts(Form));
    WireSaveDialog(Form, fix);
    fix.RunLowLevelFix(lowLevelFileName_, QStringLiteral("_lowLevelFixed"), syncByte);
}

// ---- The Minerva fix of the open path ----------------------------------------------------------------------

void TToolCommands::StartMinervaFix(TForm1& Form, const QString& FileName)
{
    // Only notes the file and starts the timer; the fix itself runs from the timer's event and not
    // inside the caller. A second call before the timer fires replaces the name, so just the later
    // file is fixed.
    lowLevelFileName_ = FileName;
    Form.SetTimerEnabled(StartLowLevelTimer, true);
}

void TToolCommands::StartLowLevelTimerTimer(TForm1& Form)
{
    // The timer goes off first, so that one start gives one fix; otherwise another tick could
    // begin a second run while the save dialog is open.
    Form.SetTimerEnabled(StartLowLevelTimer, false);
    if (lowLevelFileName_.isEmpty())
        return;
    TLowLevelFix fix(Form.State, Texts(Form));
    WireSaveDialog(Form, fix);
    // Reopening needs both a successful run and an output file that exists; if either is lacking,
    // the last file name stays as it was.
    if (!fix.RunLowLevelFix(lowLevelFileName_, QStringLiteral("_MinervaFixed"), 0x47) || !QFileInfo::exists(fix.OutputFileName()))
        return;
    // The result is stored as the last file before the reopen hook is called, since that hook is
    // given the window but no file name.
    WriteRegString(LastKey, QString::fromLatin1(Last::Last_Filename), fix.OutputFileName());
    if (Form.Hooks().Reopen1Click)
        Form.Hooks().Reopen1Click(Form);
}

// ---- PCR rebuilder ----------------------------------------------------------------------------------------

void TToolCommands::PCRRebuilder1Click(TForm1& Form)
{
    // The menu has no file at hand, so it passes an empty name and offset 0; the
    // OnSelectSourceFile handler set below can ask for one.
    RunPcrRebuilder(Form, QString(), 0);
}

void TToolCommands::RunPcrRebuilder(TForm1& Form, const QString& FileName, int64_t Offset)
{
    TPcrRebuilder rebuilder(Form.State, Texts(Form));
    rebuilder.OnSelectSourceFile = [this, &Form](TPcrRebuilder&, QString& Name) {
        Name = SelectStream(Form);
        return !Name.isEmpty();
    };
    WireSaveDialog(Form, rebuilder);
    rebuilder.OnAddResultHistory = [this, &Form](TPcrRebuilder&, const QString& Name) {
        if (open_)
            open_->RecentFiles(Form).AddResultHistory(Name);
    };
    // The name must be in the state before the restart, because StartSingleFileRestart takes no
    // argument. Without open_ the name is set but nothing is restarted.
    rebuilder.OnOpenFixedFile = [this, &Form](TPcrRebuilder&, const QString& Name) {
        Form.State.OpenDialogFileName = Name;
        if (open_)
            open_->Restarts(Form).StartSingleFileRestart();
    };
    rebuilder.RunPcrRebuilder(FileName, Offset);
}

// ---- Packet filter ----------------------------------------------------------------------------------------

void TToolCommands::PacketFilter1Click(TForm1& Form)
{
    const QString source = SelectStream(Form);
    if (source.isEmpty())
        return;
    TPacketFilter filter(Form.State, Texts(Form));
    WireSaveDialog(Form, filter);
    // The scan comes before the dialog, which lists the entries it found. If it fails, neither the
    // dialog nor Finish is reached.
    if (!filter.ScanSource(source))
        return;
    TFilterForm dialog(&Form);
    dialog.SetEntries(filter.FilterEntries());
    Form.State.Host().EndProgress();
    Form.State.Host().Pause(100);
    Form.State.Host().ProcessMessages();
    dialog.SetGermanTexts(!Form.EnglishInterface(), [&Form](const QString& German) { return Form.Language.Translate(German); });
    if (dialog.exec() == QDialog::Accepted) {
        std::vector<int> pids;
        // Checked rows are turned into PIDs by position, so the dialog's entries must keep the
        // order of FoundPids. With rows 0 and 2 checked, the PIDs of FoundPids[0] and FoundPids[2]
        // are passed on; an index past the end is dropped.
        for (const int index : dialog.CheckedIndexes())
            if (index < Form.State.FoundPids.Count())
                pids.push_back(Form.State.FoundPids[index].Pid);
        filter.RunFilter(source, pids, dialog.DeleteInvalidPackets());
    }
    // Reached after OK and after Cancel, so a scan that succeeded is finished in both cases.
    filter.Finish();
}

// ---- Raw cutter -------------------------------------------------------------------------------------------

void TToolCommands::RawCutter1Click(TForm1& Form)
{
    // The dialog is gone before the cutter's window opens, with the completion list of a typed name.
    const QString source =
        TToolDialogs::OpenFile(&Form, QStringLiteral("OpenDialog1"), Form.OpenDialogFolder(),
                               TMainWindowTexts::OpenDialogFilter(Form.EnglishInterface() ? nullptr : &Form.Language.LngMod.LDB));
    if (source.isEmpty())
        return;
    if (ReadRegBool(SettingsKey, QString::fromLatin1(Setting::RememberLastPathInDialogs)))
        Form.SetOpenDialogFolder(QFileInfo(source).absolutePath());
    TEngineHost& host = Form.State.Host();
    host.ProcessMessages();
    // The state is reset only once a file is chosen; cancelling the file dialog leaves the current
    // recording's state alone.
    Form.State.ResetRecordingState();
    host.ProcessMessages();

    TRawCutter cutter(Form.State, Texts(Form));
    TRawCutterFile file;
    if (!cutter.Inspect(source, file))
        return;
    TRawCutterForm window(&Form);
    // 188 bytes is the standard transport stream packet and stands when no packet was found;
    // otherwise the size from Inspect replaces it.
    window.PacketSize = 188;
    window.GermanTexts = Form.GermanInterface();
    window.Translate = [&Form](const QString& German) { return Form.Language.Translate(German); };
    // Translate and GermanTexts are set before this call, and the call comes before the trim
    // question, which already uses the window's texts.
    window.Localize();
    int64_t start = 0;
    if (file.FirstPacketPosition >= 0) {
        window.PacketSize = file.PacketSize;
        if (file.FirstPacketPosition > 0 &&
            host.StyledMessageDlg(window.NotTsMessage + QStringLiteral("\r") + window.TrimQuestion, false) == TModalResult::mrYes)
            start = file.FirstPacketPosition;
    }
    // A start of 500 with 188-byte packets gives offset 124 and first packet 2, since 124 + 2 *
    // 188 = 500. If the user declines the trim, start, offset and first packet are all 0.
    const int offset = static_cast<int>(start % window.PacketSize);
    // Packets are counted from the offset, so that From (the start's packet) and To (the last packet)
    // number the same packets also when more than one packet's worth of bytes comes first.
    window.TotalPackets = TRawCutter::TotalPacketsFor(file.FileSize, offset, window.PacketSize);
    window.Setup(source, start / window.PacketSize, offset);
    window.Localize();
    if (window.exec() != QDialog::Accepted)
        return;

    // Questions separate their lines with \r, which becomes \n for the message box. Anything but
    // Yes counts as a refusal.
    cutter.OnConfirmOverwrite = [&Form](TRawCutter&, const QString& Question) {
        return TPlainBox::Message(&Form, QMessageBox::Warning, Form.windowTitle(),
                                  QString(Question).replace(QLatin1Char('\r'), QLatin1Char('\n')),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // Presets from FirstSplitPreset on mean splitting, which changes the proposed name and later
    // the operation.
    const bool split = window.QuickSelectIndex() >= TRawCutter::FirstSplitPreset;
    const QString proposal = split ? TRawCutter::SplitName(source) : TRawCutter::CuttedName(source);
    const QString target = TToolDialogs::SaveFile(&Form, SaveDialogTitle(Form), proposal, QStringLiteral("All files|*.*"), false);
    if (target.isEmpty())
        return;
    // Splitting works with the window's SplitPackets and returns before the From and To fields are
    // read, so their content does not matter here.
    if (split) {
        cutter.RawSplitFile(source, target, window.PacketSize, window.SplitPackets);
        return;
    }
    int64_t from = 0, to = 0;
    if (!window.ReadRange(from, to)) {
        // Finds the field to name in the message: if From parses, To is blamed. From "10" with To
        // "x" reports 'x'; if neither parses, From is reported.
        int64_t unused = 0;
        const QString bad = TPatchTables::ParseNumber(window.FromEdit()->text(), unused) ? window.ToEdit()->text()
                                                                                         : window.FromEdit()->text();
        host.StyledMessageDlg(QStringLiteral("'%1' is not a valid integer value").arg(bad), true);
        return;
    }
    cutter.CopyRange(source, target, from, to, window.Offset(), window.PacketSize);
}

// ---- Packet editor ----------------------------------------------------------------------------------------

void TToolCommands::OpenPacketEditor(TForm1& Form, const QString& FileName)
{
    Form.State.ResetRecordingState();
    QString file = FileName;
    std::vector<int64_t> packets;
    // A packet list stands for another file: the editor gets the stream named in the list together
    // with the listed packets. For other files the name is passed on as given, with no packets.
    if (TPacketList::IsPacketListFile(FileName)) {
        TPacketList list;
        if (!list.Load(FileName))
            return;
        // Skipped lines are only logged and the rest is still opened. Both names go in through one
        // arg call, so a % sequence inside the first name is not filled with the second.
        if (list.SkippedLines() > 0)
            Form.State.Log(QStringLiteral("%1 lines of %2 are no packet of %3 and were skipped")
                               .arg(list.SkippedLines())
                               .arg(FileName, list.StreamFileName()));
        file = list.StreamFileName();
        packets = list.Packets();
    }
    if (Form.Hooks().ShowPacketEditor)
        Form.Hooks().ShowPacketEditor(Form, file, packets);
    else
        Form.State.Log(QStringLiteral("The packet editor is not available: ") + file);
}

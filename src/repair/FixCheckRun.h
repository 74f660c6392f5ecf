#pragma once

#include "analysis/UnattendedRun.h"
#include "repair/RemuxLoop.h"
#include "repair/RunOutcome.h"
#include "repair/RunServices.h"
#include "repair/RunSideOutputs.h"
#include "shell/LogLines.h"
#include "toolkit/Failure.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

class TRecordingState;
struct TAnalysisOutcome;
class TTSPatReader;
class TTSPmtReader;

// The envelope of a fix run (a repaired copy of the analysed recording) and a check run (the same loop,
// writing nothing but its result): how a run is started, how the output and its side files are named,
// the checks of the target before writing, and what happens after the loop. The windows reach the person
// through the events; the run itself talks only through the state's host.
//
// No run ever writes over one of its inputs: every output name is compared with each input file by
// canonical path and by device and inode, and refused when it is one of them.
class TFixCheckRun {
public:
    TFixCheckRun(TRecordingState& State, TTSPatReader& RebuildPat, TTSPmtReader& RebuildPmt);

    TRemuxLoop RemuxLoop;
    // Output tables, event handlers, error areas and run files; AC-3 lead-in frames, subtitle files and
    // receiver index files: every run has them, hooked into RemuxLoop.
    TRunServices Services;
    TRunSideOutputs SideOutputs;

    // The analysed recording (a file or a multi-file list).
    void SetRecordingFileName(const QString& Value) { recordingFileName_ = Value; }
    const QString& RecordingFileName() const { return recordingFileName_; }
    int RunMode() const { return runMode_; }
    // The output path of the run (the save dialog's file name).
    const QString& SaveDialogFileName() const { return saveDialogFileName_; }
    void SetSaveDialogFileName(const QString& Value) { saveDialogFileName_ = Value; }
    // The folder the save dialog starts in (the last one chosen, with RememberLastPathInDialogs).
    const QString& SaveDialogFolder() const { return saveDialogFolder_; }
    void SetSaveDialogFolder(const QString& Value) { saveDialogFolder_ = Value; }
    const QString& LogFileName() const { return logFileName_; }
    const QString& InfoFileName() const { return infoFileName_; }

    QString PresetOutputName;     // a batch job's output name, used by the next fix of the batch run
    bool CommandLineRun = false;  // no dialogs after the run
    bool AppendToBatch = false;
    bool BatchCompletionSound = false;

    // The save dialog (one output file) and the folder dialog (several); false when cancelled. FileName
    // comes in as the proposal.
    std::function<bool(TFixCheckRun& Sender, QString& FileName)> OnSelectOutputFile;
    std::function<bool(TFixCheckRun& Sender, QString& Folder)> OnSelectOutputFolder;
    // A job for the batch list; false when its output name is already used there.
    std::function<bool(TFixCheckRun& Sender, const QString& OutputName)> OnAppendToBatch;
    std::function<void(TFixCheckRun& Sender, const QString& FileName)> OnAddResultHistory;
    std::function<void(TFixCheckRun& Sender)> OnShowFinalOverview;
    // Raised true when a pass starts (the Tools menu and the buttons go off) and false when it ended.
    std::function<void(TFixCheckRun& Sender, bool Running)> OnRunStateChanged;
    // The person asked to cut the error areas out: the recording is to be opened again with them cut.
    std::function<void(TFixCheckRun& Sender)> OnErrorAreaCutting;
    // With RememberLastPathInDialogs: the folder the save dialog is to start in from now on.
    std::function<void(TFixCheckRun& Sender, const QString& Folder)> OnSaveDialogFolder;
    // Completion sounds; PlaySoundByName when not set.
    std::function<void(TFixCheckRun& Sender, const QString& Name)> OnPlaySound;
    // The free bytes of the file system that holds Path; the system's answer when not set.
    std::function<int64_t(const QString& Path)> FreeSpaceOf;

    // The fix button and the check button.
    void sBitBtn1Click();
    void sBitBtn5Click();
    // The fix or check run of an unattended job, without a dialog (see TUnattendedRun for its names).
    void RunJob(const TUnattendedRun& Job);
    // One pass in the current run mode; true when it completed without failure or abort. A check's log
    // and information file are named after CheckName (empty: after the recording).
    bool RunFixOrCheck(const QString& TitleText, const QString& CheckName = QString());
    bool CheckTargetFileSystem(const QString& Path);
    // The file systems (by the name DriveFileSystemName gives) on which CheckTargetFileSystem asks before a
    // recording of more than 4,000,000,000 bytes is written.
    static bool LimitsFilesBelow4GB(const QString& FileSystem);
    int64_t DriveFreeSpace(const QString& Path) const;

    // The recording with its extension replaced by "_fixed.ts".
    QString ProposedOutputName() const;
    // Path is one of the run's input files (or the same file under another name).
    bool IsInputFile(const QString& Path) const;
    // True when the last run completed without failure or abort.
    bool Succeeded() const;
    // The last run as an unattended job reports it: failed, aborted and its error and warning totals.
    TRunOutcome Outcome() const;
    // The job of an analysis that ended as Analysis: the run's outcome when the analysis handed over to it;
    // a run that never started, or an analysis that stopped, is a failure whatever the counters say.
    TRunOutcome OutcomeAfter(const TAnalysisOutcome& Analysis) const;

private:
    QStringList InputFiles() const;
    QStringList OutputNames() const;
    void PlaySound(const QString& Name);
    void Completion();
    void ErrorAreas();
    bool RememberLastPath() const;
    void RunGuarded(const QString& TitleText);
    // True (with a message and a failed run) when no analysed recording is open.
    bool RefuseWithoutRecording();
    // Ends a run before its loop starts: shown to the person, and the run counts as failed.
    void Refuse(TFailure Failure);
    // The failures the run's parts gathered, shown first to last.
    void ShowRunFailures();

    TRecordingState& state_;
    QString recordingFileName_;
    QString saveDialogFileName_;
    QString saveDialogFolder_;
    QString logFileName_;
    QString infoFileName_;
    int runMode_ = rm_Fix;   // a TRunMode
    // The run's failure outside its loop: refused before the loop started, or broken by an exception. Cleared
    // when a run starts.
    TFailure failure_;
    // Where the lines of the last run stand in the log.
    std::pair<TLogLines::TMark, TLogLines::TMark> lastRunLog_;
};

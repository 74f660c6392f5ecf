/*
 * Starts fix and check runs, guards their targets and reports how they ended. The buttons and
 * RunJob choose the mode and the output name, then RunFixOrCheck derives the log and information
 * names, refuses any output that is an input, and lets RunGuarded drive the loop. After the loop
 * come the completion sound or message and the error areas. The result lives in two places,
 * failure_ for refusals and exceptions and RemuxLoop.Run for the loop itself, and Succeeded and
 * Outcome read both. The mode and the names must be set before RunFixOrCheck is called.
 */
#include "repair/FixCheckRun.h"

#include "analysis/RecordingState.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemHelpers.h"
#include "repair/AnalysisPipeline.h"
#include "shell/DecisionPolicy.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "toolkit/SectionHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <exception>
#include <typeinfo>
#include <utility>

namespace {

// Lies below 4 GiB (4,294,967,296 bytes), so the question already comes a little before a FAT32
// file would reach its size limit.
constexpr int64_t LargeFileLimit = 4'000'000'000;

// Replaces only what follows the last dot: "/rec/film.part1.ts" with "_fixed.ts" becomes
// "/rec/film.part1_fixed.ts".
QString WithExtension(const QString& Path, const QString& Suffix)
{
    const QFileInfo info(Path);
    return info.dir().filePath(info.completeBaseName() + Suffix);
}

} // namespace

// RemuxLoop is declared first in the class and so exists before Services takes it. State is kept
// by reference and must outlive this object.
TFixCheckRun::TFixCheckRun(TRecordingState& State, TTSPatReader& RebuildPat, TTSPmtReader& RebuildPmt)
    : RemuxLoop(State, RebuildPat, RebuildPmt), Services(RemuxLoop), SideOutputs(State), state_(State)
{
    Services.Install();
    SideOutputs.Attach(RemuxLoop);
}

void TFixCheckRun::PlaySound(const QString& Name)
{
    if (OnPlaySound)
        OnPlaySound(*this, Name);
    else
        PlaySoundByName(Name);
}

QString TFixCheckRun::ProposedOutputName() const
{
    QString source = recordingFileName_;
    // A multi-file recording is named after its first part, so the proposal lands in that part's
    // folder.
    if (state_.MultiFileMode && !state_.MultiFiles.IsEmpty())
        source = state_.MultiFiles[0].FileName;
    return WithExtension(source, QStringLiteral("_fixed.ts"));
}

int64_t TFixCheckRun::DriveFreeSpace(const QString& Path) const
{
    return FreeSpaceOf ? FreeSpaceOf(Path) : VolumeFreeSpace(Path);
}

bool TFixCheckRun::Succeeded() const
{
    return !failure_.Failed() && !RemuxLoop.Run.RunFailed && !RemuxLoop.Run.RunAborted;
}

TRunOutcome TFixCheckRun::Outcome() const
{
    TRunOutcome outcome;
    outcome.Ran = true;
    // Either source is enough: a run refused before its loop leaves no mark in RemuxLoop.Run
    // except its reset counters.
    outcome.Failed = failure_.Failed() || RemuxLoop.Run.RunFailed;
    outcome.Aborted = RemuxLoop.Run.RunAborted;
    outcome.Errors = RemuxLoop.TotalErrorCount();
    outcome.Warnings = RemuxLoop.TotalWarningCount();
    return outcome;
}

TRunOutcome TFixCheckRun::OutcomeAfter(const TAnalysisOutcome& Analysis) const
{
    const bool handedOver = Analysis.End == TAnalysisEnd::HandedOver;
    const bool runStarted = handedOver && (Analysis.Continuation == TContinuation::FixRun ||
                                           Analysis.Continuation == TContinuation::CheckRun);
    // Without a started run the outcome begins empty, because RemuxLoop may still hold the
    // counters of an earlier job.
    TRunOutcome outcome = runStarted ? Outcome() : TRunOutcome{};
    outcome.Ran = handedOver;
    // An analysis that didn't hand over counts as failed even when it was aborted, so both flags
    // can be set together.
    if (Analysis.Failed() || !handedOver)
        outcome.Failed = true;
    // Stopped by the person (or a signal) during the analysis: aborted, as a run stopped so. Once a run has
    // started, it alone says whether it was aborted: a signal after its end finds its output complete under
    // its own name, and the job done.
    if (Analysis.Aborted || (!runStarted && state_.Host().AbortRequested()))
        outcome.Aborted = true;
    return outcome;
}

// ---- Input and output names ---------------------------------------------------------------------------------

QStringList TFixCheckRun::InputFiles() const
{
    QStringList inputs{recordingFileName_};
    for (const TMultiFile& f : state_.MultiFiles)
        inputs << f.FileName;
    // The list file is read too, so it is protected from being overwritten like the recordings it
    // names.
    if (!state_.MultiFileListName.isEmpty())
        inputs << state_.MultiFileListName;
    return inputs;
}

// Asked twice on the way to a fix: by the button before it deletes an existing file, and by
// RunFixOrCheck for each output name.
bool TFixCheckRun::IsInputFile(const QString& Path) const
{
    for (const QString& input : InputFiles())
        if (TOutputDevice::SameFile(input, Path))
            return true;
    return false;
}

// Reads the run mode and the log and information names, so RunFixOrCheck calls it only after
// setting them. Names can be empty, as when the output is a device.
QStringList TFixCheckRun::OutputNames() const
{
    QStringList names{logFileName_, infoFileName_};
    if (runMode_ != rm_Fix)
        return names;
    names << saveDialogFileName_;
    const TFileSeparateEntry& plan = state_.OutputFiles;
    const QDir folder = QFileInfo(saveDialogFileName_).dir();
    // Starts at 1 because file 0 is the save name added above. The further files keep their
    // planned names but go into the first one's folder: with "/out/film_1.ts" as save name, a
    // planned "/rec/film_2.ts" is checked as "/out/film_2.ts".
    for (int i = 1; i < plan.FileCount && i < MaxAreaFiles; ++i)
        names << folder.filePath(QFileInfo(plan.Files[static_cast<size_t>(i)].FileName).fileName());
    return names;
}

// ---- Buttons ------------------------------------------------------------------------------------------------

bool TFixCheckRun::RefuseWithoutRecording()
{
    // After a reset nothing is open: a run then would read nothing and report a clean result.
    if (state_.RecordingSize > 0 && state_.StreamTimings.Count() > 0 && !recordingFileName_.isEmpty())
        return false;
    // Drops the totals of the run before, which Outcome would otherwise report for a run that
    // never started.
    RemuxLoop.Run = TRemuxRunState{};
    Refuse(QtFailure(state_.Text("NoRecordingText", "No recording is open.")));
    return true;
}

void TFixCheckRun::Refuse(TFailure Failure)
{
    failure_ = std::move(Failure);
    // Shows the member, not the parameter, which has just been moved from.
    state_.Host().ShowFailure(failure_);
}

void TFixCheckRun::ShowRunFailures()
{
    // The list is taken out before it is shown. RunGuarded calls this after the loop and again
    // when an exception is caught, and a failure already shown must not appear twice.
    for (const TFailure& failure : std::exchange(RemuxLoop.Run.Failures, {}))
        state_.Host().ShowFailure(failure);
}

void TFixCheckRun::sBitBtn1Click()
{
    // A batch job is fixed without a dialog, into the name its runner gave.
    if (state_.BatchJobRunning) {
        // The preset name is emptied as it is used, so it can't carry over to the next batch job;
        // an empty one makes RunJob fall back to the proposed name.
        RunJob({TUnattendedJob::Fix, std::exchange(PresetOutputName, {})});
        return;
    }
    runMode_ = rm_Fix;
    if (RefuseWithoutRecording())
        return;
    // Cleared before the dialog opens, whose handler receives this object and can set the flag; it
    // is tested once a name has been chosen.
    AppendToBatch = false;
    saveDialogFileName_.clear();
    QString name = ProposedOutputName();
    const QString title = QStringLiteral("Tevaro");

    // Only the folder changes: "/rec/film_fixed.ts" with the remembered "/out" is proposed as
    // "/out/film_fixed.ts". A folder that has gone since is ignored.
    if (RememberLastPath() && !saveDialogFolder_.isEmpty() && QFileInfo(saveDialogFolder_).isDir())
        name = QDir(saveDialogFolder_).filePath(QFileInfo(name).fileName());
    // With no plan or a single file the person picks a file name; from two files on only a folder,
    // as the plan holds the names.
    if (state_.OutputFiles.FileCount < 2) {
        if (!OnSelectOutputFile || !OnSelectOutputFile(*this, name))
            return;
        if (RememberLastPath()) {
            saveDialogFolder_ = QFileInfo(name).absolutePath();
            state_.Settings().WriteString(LastKey, Last::Last_SaveDialog1, saveDialogFolder_);
            if (OnSaveDialogFolder)
                OnSaveDialogFolder(*this, saveDialogFolder_);
        }
        if (NativeExists(name) || NativeIsSymLink(name)) {
            // Must come before the removal below: the same test in RunFixOrCheck would be too
            // late, with the source already deleted.
            if (IsInputFile(name)) {
                state_.Host().StyledMessageDlg(state_.Text("OutputIsSourceText", "The output file is the source file: ") + name,
                                               true);
                return;
            }
            TDecisionPolicy policy(state_.Host(), state_.Settings());
            if (!policy.Decide(TQuestion::OverwriteOutputFile, state_.Text("FileAlreadyExistsText", "File already exists!") +
                                                                   QStringLiteral("\r") +
                                                                   state_.Text("OverwriteText", "Do you want to overwrite?")))
                return;
            // The old file goes before CheckTargetFileSystem measures the free space, so the space
            // it gives back can count for the new one.
            if (!NativeRemove(name)) {
                state_.Host().StyledMessageDlg(state_.Text("ErrorDeletingFileText", "Error deleting file!"), true);
                return;
            }
        }
        saveDialogFileName_ = name;
        if (AppendToBatch) {
            // A name already in the list leaves the recording open, so another can be chosen.
            // Otherwise the recording is closed here without a run.
            if (OnAppendToBatch && !OnAppendToBatch(*this, name))
                state_.Host().StyledMessageDlg(
                    state_.Text("BatchNameUsedText", "Destination filename already used in batch list!"), true);
            else
                state_.ResetRecordingState();
            return;
        }
        // When the person stops at one of the questions about the target, the recording stays
        // open. After a run it is closed, however the run ended.
        if (CheckTargetFileSystem(name)) {
            RunFixOrCheck(title);
            state_.ResetRecordingState();
        }
        return;
    }
    QString folder = QFileInfo(name).absolutePath();
    if (!OnSelectOutputFolder || !OnSelectOutputFolder(*this, folder))
        return;
    const QString output = QDir(folder).filePath(QFileInfo(state_.OutputFiles.Files[0].FileName).fileName());
    if (CheckTargetFileSystem(output)) {
        saveDialogFileName_ = output;
        RunFixOrCheck(title);
        state_.ResetRecordingState();
    }
}

// Needs no test of its own, since RunFixOrCheck refuses when nothing is open. Unlike the fix
// button it leaves the recording open afterwards.
void TFixCheckRun::sBitBtn5Click()
{
    runMode_ = rm_Check;
    RunFixOrCheck(QStringLiteral("Tevaro"));
}

void TFixCheckRun::RunJob(const TUnattendedRun& Job)
{
    const QString title = QStringLiteral("Tevaro");
    if (Job.Job == TUnattendedJob::Check) {
        runMode_ = rm_Check;
        RunFixOrCheck(title, Job.OutputName);
        return;
    }
    runMode_ = rm_Fix;
    // Tested before the name is proposed, because the proposal is built from the recording's name.
    if (RefuseWithoutRecording())
        return;
    AppendToBatch = false;
    saveDialogFileName_ = Job.OutputName.isEmpty() ? ProposedOutputName() : Job.OutputName;
    RunFixOrCheck(title);
}

bool TFixCheckRun::LimitsFilesBelow4GB(const QString& FileSystem)
{
    // The question is asked when the target is neither NTFS nor exFAT, the Windows file systems that hold files
    // of 4 GB and more. On Linux the native file systems (ext4, XFS, Btrfs, F2FS, ...) and the network ones hold
    // them as well; the ones that do not are the FAT family (msdos, vfat, umsdos: a 32-bit file size) and
    // classic HFS (2 GB). Only those are asked about: on any other the question would stand before nearly every
    // large fix run, with "go on" as its only sound answer.
    static const QStringList small{QStringLiteral("FAT"),   QStringLiteral("FAT32"),  QStringLiteral("VFAT"),
                                   QStringLiteral("MSDOS"), QStringLiteral("UMSDOS"), QStringLiteral("HFS")};
    return small.contains(FileSystem.toUpper());
}

// True means the run may go on. Both questions ask whether to abort, so a yes from Decide turns
// into false here.
bool TFixCheckRun::CheckTargetFileSystem(const QString& Path)
{
    TDecisionPolicy policy(state_.Host(), state_.Settings());
    const int64_t free = DriveFreeSpace(Path);
    if (state_.RecordingSize > LargeFileLimit) {
        const QString system = DriveFileSystemName(QFileInfo(Path).absolutePath()).toUpper();
        if (LimitsFilesBelow4GB(system)) {
            state_.Log(GeneralWarning(QStringLiteral("Filesize > 4 GB but file system is ") + system));
            PlaySound(QStringLiteral("WARNING"));
            if (policy.Decide(TQuestion::AbortLargeFileOnFileSystem,
                              state_.Text("FileSystemText", "Destination file system is not NTFS and files larger than "
                                                            "4GB are probably not supported!") +
                                  QStringLiteral("\r") + state_.Text("AbortShortText", "Abort?")))
                return false;
        }
    }
    // The recording's size stands for the space needed, as the output's size isn't known before
    // the run. Exactly as many free bytes as that still raises the question.
    if (free > state_.RecordingSize)
        return true;
    state_.Log(GeneralWarning(QStringLiteral("Disk space problem! Free %1, needed %2").arg(free).arg(state_.RecordingSize)));
    PlaySound(QStringLiteral("WARNING"));
    return !policy.Decide(TQuestion::AbortOnLowDiskSpace, state_.Text("DiskSpaceText", "Not enought disk space!") +
                                                              QStringLiteral("\r") + state_.Text("AbortShortText", "Abort?"));
}

// ---- The run ------------------------------------------------------------------------------------------------

bool TFixCheckRun::RunFixOrCheck(const QString& TitleText, const QString& CheckName)
{
    // The mode decides the names and the steps below, so any other mode ends here without touching
    // the log.
    if (runMode_ != rm_Fix && runMode_ != rm_Check)
        return false;
    if (RefuseWithoutRecording())
        return false;
    // The log of a run holds that run only: the lines of the run before go.
    TLogLines& log = state_.Host().Log();
    log.RemoveLines(lastRunLog_.first, lastRunLog_.second);
    // Taken after the old lines are gone, so that it marks a place in the shortened log. Together
    // with the mark at the end it bounds what the next run removes.
    const TLogLines::TMark start = log.Mark();
    const QString recording = recordingFileName_;
    if (runMode_ == rm_Fix) {
        // The log and the information file go beside the output only where it is a file: beside a device
        // or a pipe (/dev/full) they would be files the person never asked for, in a folder not theirs.
        const bool regular = NativeFileSize(saveDialogFileName_) < 0 || NativeIsFile(saveDialogFileName_);
        // A negative size is taken as nothing there yet, which is the usual case for a new output.
        // "/out/film_fixed.ts" then gets "film_fixed.log" and "film_fixed.txt" beside it.
        logFileName_ = regular ? WithExtension(saveDialogFileName_, QStringLiteral(".log")) : QString();
        infoFileName_ = regular ? WithExtension(saveDialogFileName_, QStringLiteral(".txt")) : QString();
    } else {
        const QString base = CheckName.isEmpty() ? recording : CheckName;
        // Named after a device (AUTOCHECK /dev/null), the log would be a file beside it in a folder not theirs.
        const bool regular = NativeFileSize(base) < 0 || NativeIsFile(base);
        // The "_check" part keeps these files apart from those of a fix: checking "film.ts" writes
        // "film_check.log", while a fix into "film.ts" writes "film.log".
        logFileName_ = regular ? WithExtension(base, QStringLiteral("_check.log")) : QString();
        infoFileName_ = regular ? WithExtension(base, QStringLiteral("_check.txt")) : QString();
    }
    // Every name the run writes, checked against every file it reads.
    if (runMode_ == rm_Fix && saveDialogFileName_.isEmpty()) {
        Refuse(QtFailure(state_.Text("NoOutputFileText", "No output file given")));
        return false;
    }
    for (const QString& name : OutputNames()) {
        if (IsInputFile(name)) {
            state_.Log(TsError(QStringLiteral("Output file is one of the source files: ") + name));
            RemuxLoop.Run = TRemuxRunState{};
            Refuse(QtFailure(name, state_.Text("OutputIsSourceText", "The output file is the source file: ") + name));
            return false;
        }
    }
    // Without a plan of several files the plan is made to describe the one output: a count of 0
    // becomes 1 and entry 0 takes the save name. A plan of two or more files is left as it is.
    if (runMode_ == rm_Fix && state_.OutputFiles.FileCount <= 1) {
        state_.OutputFiles.FileCount = std::max(state_.OutputFiles.FileCount, 1);
        state_.OutputFiles.Files[0].FileName = saveDialogFileName_;
    }
    // Cleared only once every refusal is passed; an old failure left here would make Succeeded
    // false for a good run.
    failure_ = {};
    if (OnRunStateChanged)
        OnRunStateChanged(*this, true);
    // Exceptions derived from std::exception end inside this call, so the event with false below
    // still follows a broken run and the buttons come back.
    RunGuarded(TitleText);
    if (OnRunStateChanged)
        OnRunStateChanged(*this, false);
    // File > "Open last log" shows it.
    state_.Settings().WriteString(LastKey, Last::Last_LogFilename, logFileName_);
    lastRunLog_ = {start, log.Mark()};
    return Succeeded();
}

void TFixCheckRun::RunGuarded(const QString& TitleText)
{
    try {
        RemuxLoop.SetRecordingFileName(FileNameBytes(recordingFileName_).toStdString());
        // A check gets an empty output name, so an earlier fix's save name can't reach the loop.
        RemuxLoop.SetOutputFileName(runMode_ == rm_Fix ? saveDialogFileName_ : QString());
        RemuxLoop.Output.SetSources(InputFiles());
        RemuxLoop.SetLogFileName(logFileName_);
        RemuxLoop.SetInfoFileName(infoFileName_);
        RemuxLoop.RunRemuxLoop(runMode_);
        ShowRunFailures();
        // Only files of a completed fix enter the history, under the names the output reports,
        // which can be several.
        if (runMode_ == rm_Fix && Succeeded() && OnAddResultHistory) {
            for (const QString& name : RemuxLoop.Output.OutputFileNames())
                OnAddResultHistory(*this, name);
        }
        // Still inside the try block, so an exception thrown while the result is being shown also
        // ends as a failed run.
        Completion();
        ErrorAreas();
    } catch (const std::exception& e) {
        // A run that breaks ends as a failed run with its report; it never takes the program down.
        ShowRunFailures();
        const QString errorText =
            QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(e).name()), QString::fromLocal8Bit(e.what()));
        // Tells how far the reader had come, as a hexadecimal packet index of width 8; the same
        // text goes into the message and the log.
        const QString secondText = QStringLiteral("TS paket: ") +
                                   QString::fromStdString(HexText(static_cast<uint64_t>(RemuxLoop.RemuxPacketReader.PacketIndex()), 8));
        PlaySound(QStringLiteral("ERROR"));
        // Marks the run as failed even when the loop had no chance to set its own flag before the
        // exception.
        failure_ = QtFailure(secondText, errorText + QStringLiteral("\r\n") + secondText);
        state_.Host().ShowFailure(failure_);
        // The exception may have skipped the loop's own ending, so the output, the reader and the
        // progress display are ended here.
        RemuxLoop.Output.Finish(false);
        RemuxLoop.RemuxPacketReader.SetActive(false);
        state_.Host().EndProgress();
        state_.Log(QString());
        state_.Log(TitleText);
        state_.Log(errorText);
        state_.Log(secondText);
        // Saved last, so that the file also holds the lines about the exception.
        state_.Host().Log().SaveToFile(logFileName_);
    }
}

void TFixCheckRun::Completion()
{
    const TRemuxRunState& run = RemuxLoop.Run;
    const bool check = runMode_ == rm_Check;
    // A batch job gets at most a sound, whatever its result, since a message box would hold up the
    // jobs after it.
    if (state_.BatchJobRunning) {
        if (BatchCompletionSound)
            PlaySound(QStringLiteral("DONE"));
    } else if (run.RunFailed) {
        // The order of the tests matters: a run both failed and aborted is reported as failed. A
        // check plays DONE in either case, as no cleaned stream was expected from it.
        PlaySound(check ? QStringLiteral("DONE") : QStringLiteral("STREAMCLEANINGFAILED"));
        if (!CommandLineRun)
            state_.Host().StyledMessageDlg(state_.Text("ProcessAbortedErrorsText", "Process aborted with errors!"), true);
    } else if (run.RunAborted) {
        PlaySound(check ? QStringLiteral("DONE") : QStringLiteral("STREAMCLEANINGFAILED"));
        if (!CommandLineRun)
            state_.Host().WarningDlg(state_.Text("ProcessAbortedText", "Process aborted!"));
    } else {
        // Errors outrank the mode: a completed fix that counted one error plays PROBLEMSFOUND, not
        // the success sound. Warnings alone change nothing.
        PlaySound(RemuxLoop.TotalErrorCount() > 0 ? QStringLiteral("PROBLEMSFOUND")
                  : check                          ? QStringLiteral("DONE")
                                                   : QStringLiteral("STREAMCLEANINGSUCCESSFULLYCOMPLETED"));
        if (!CommandLineRun && OnShowFinalOverview)
            OnShowFinalOverview(*this);
    }
}

bool TFixCheckRun::RememberLastPath() const
{
    const TSettingLookup& lookup = state_.Settings();
    return lookup.Flag(Setting::RememberLastPathInDialogs);
}

void TFixCheckRun::ErrorAreas()
{
    // A run without a person at the window, or without recorded errors, has nothing to show here.
    if (CommandLineRun || state_.BatchJobRunning || state_.ErrorRecords.IsEmpty())
        return;
    // A fix run shows the areas of the written file, a check run those of the recording.
    const bool cut = Services.ErrorAreas.ShowRunErrorAreas(runMode_ == rm_Check, recordingFileName_, saveDialogFileName_);
    // Raised only when the person chose to cut the areas; the handler does the reopening, not this
    // class.
    if (cut && OnErrorAreaCutting)
        OnErrorAreaCutting(*this);
}

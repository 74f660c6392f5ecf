/*
 * Carries out one parsed command line, from the refusal of bad options to the saved log and the
 * closing. RunCommandLine parses, copies the options into working members with TakeOptions, picks
 * one of four runs (batch list, demultiplexer, matching files, single source) and ends with
 * EndCommandLine. The runs share the job, the crop size and the output names, which they may
 * change on the way, so TakeOptions has to come first. Opening, analysis and demultiplexing are
 * done by the On... handlers; where one of these is not set, its step yields a default outcome.
 * Outcomes are added up into the total that the caller gets.
 */
#include "repair/CommandLineRun.h"

#include "analysis/OpenDispatcher.h"
#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "platform/SystemHelpers.h"
#include "shell/EngineHost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>

#include <sys/stat.h>

namespace {

QString AbsoluteFolderOf(const QString& Path)
{
    // A path that ends in "/" is itself the folder: "/rec/../out/" gives "/out/". cleanPath drops
    // the closing slash, so it is put back for callers that append a file name.
    if (Path.endsWith(QLatin1Char('/')))
        return QDir::cleanPath(QDir::current().absoluteFilePath(Path)) + QLatin1Char('/');
    QString folder = QFileInfo(Path).absolutePath();
    // For a file in the root the folder is already "/", which must not get a second slash.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// What stands at Path when it is no regular file: the design's "File not found : " for nothing at all, and
// a name for what is there instead (a folder, a pipe, a device, a link that leads nowhere).
QString NotARecordingText(const QString& Path)
{
    // The dangling link is tested first, since stat follows links and would fail on it just as on
    // a missing file. For the same reason a link to a pipe is named as a pipe.
    struct stat st {};
    QString what;
    if (NativeIsSymLink(Path) && !NativeExists(Path))
        what = QStringLiteral("a symbolic link that leads to no file");
    else if (NativeIsDir(Path))
        what = QStringLiteral("a folder");
    else if (stat(FileNameBytes(Path).constData(), &st) == 0)
        what = S_ISFIFO(st.st_mode) ? QStringLiteral("a pipe")
               : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? QStringLiteral("a device")
               : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                                      : QStringLiteral("no regular file");
    if (what.isEmpty())
        return QStringLiteral("File not found : ") + Path;
    // Both values go in with one arg call, so a "%1" or "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("Not a recording file (%1): %2").arg(what, Path);
}

// Swaps the last extension of the file name for Suffix. The dot is searched in the name alone, so
// one in a folder does no harm: "/rec.d/show" with ".edl" gives "/rec.d/show.edl", and
// "/rec/a.b.ts" gives "/rec/a.b.edl".
QString WithSuffix(const QString& FileName, const QString& Suffix)
{
    const QFileInfo info(FileName);
    const QString folder = TCommandLineOptions::FolderPart(FileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot < 0 ? name : name.left(dot)) + Suffix;
}

} // namespace

TCommandLineRun::TCommandLineRun(TRecordingState& State, QString BatchFileName)
    : state_(State), batchFileName_(std::move(BatchFileName))
{
}

QString TCommandLineRun::TimeStamp()
{
    // The clock is read once, so that date and time belong together even at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           now.toString(QStringLiteral("hh:mm:ss.zzz"));
}

QStringList TCommandLineRun::ListMatchingFiles(const QString& Folder, const QString& Pattern)
{
    return NativeListFiles(Folder, Pattern);
}

bool TCommandLineRun::SaveLog(const QStringList& Lines, const QString& FileName)
{
    QStringEncoder encoder("windows-1252");
    QByteArray bytes;
    for (const QString& line : Lines) {
        // Qt may lack the windows-1252 codec; Latin-1 then takes its place so that the log can
        // still be written.
        bytes += encoder.isValid() ? QByteArray(encoder(line)) : line.toLatin1();
        bytes += "\r\n";
    }
    return TOutputDevice::SaveBytes(FileName, bytes).Ok();
}

TRunOutcome TCommandLineRun::ProcessCommandLineFile(const QString& FileName)
{
    // Prepared once for both refusals below: a path that is no regular file, and a file type that
    // is not supported.
    TRunOutcome refused;
    refused.BadInput = true;
    const QFileInfo info(FileName);
    if (!NativeIsFile(FileName)) {
        Refuse(NotARecordingText(FileName));
        return refused;
    }
    const QString lower = info.fileName().toLower();
    const bool supported = OnIsSupportedExtension ? OnIsSupportedExtension(*this, FileName) : TOpenDispatcher::IsSupportedExtension(FileName);
    // These two names pass whatever the extension test says; the batch list comes through here as
    // well.
    if (!supported && lower != QLatin1String("info.dvr") && lower != QLatin1String("batch.tsb"))
        return refused;
    // The state is cleared just before opening, and only for an accepted file, so that nothing of
    // an earlier recording mixes with this one.
    state_.ResetRecordingState();
    return OnOpenRecording ? OnOpenRecording(*this, FileName) : TRunOutcome{};
}

QString TCommandLineRun::ReplaceExtension(const QString& FileName) const
{
    return WithSuffix(FileName, job_ == TUnattendedJob::Edl ? QStringLiteral(".edl") : QStringLiteral("_fixed.ts"));
}

TRunOutcome TCommandLineRun::RunCropped(const QString& FileName, int64_t Size)
{
    // Both ends are left out: what stays must be at least one packet.
    if (cropSize_ > (Size - 188) / 2) {
        Refuse(QStringLiteral("Cropping %1 bytes at both ends leaves nothing of %2 (%3 bytes)")
                   .arg(cropSize_)
                   .arg(FileName)
                   .arg(Size));
        TRunOutcome refused;
        refused.BadInput = true;
        return refused;
    }
    // The crop is expressed as a multi-file table with a single part that covers the middle of the
    // file. Parts left from before must go first, or they would be analysed too. With 10 MiB off a
    // file of 100000000 bytes, the part runs from 10485760 to 89514240.
    state_.MultiFiles.Clear();
    TMultiFile part;
    part.FileName = FileName;
    part.StartByte = cropSize_;
    part.EndByte = Size - cropSize_;
    state_.MultiFiles.Add(part);
    state_.MultiFileMode = true;
    Log(QStringLiteral("%1 start processing %2, filesize: %3, cropping: %4 bytes")
            .arg(TimeStamp(), FileName, FormatByteSize(Size))
            .arg(cropSize_));
    return OnRunAnalysis ? OnRunAnalysis(*this) : TRunOutcome{};
}

// Logs the reason and passes it to OnRefused. Refused below skips the log, for callers that have
// written their own line or want none.
void TCommandLineRun::Refuse(const QString& Reason)
{
    Log(Reason);
    Refused(Reason);
}

void TCommandLineRun::Refused(const QString& Reason)
{
    if (OnRefused)
        OnRefused(*this, Reason);
}

QStringList TCommandLineRun::MatchingFilesOrRefuse(const QString& Folder, const QString& Pattern)
{
    // The folder is passed separately in its absolute form, so only the file name of the pattern
    // is used here.
    const QStringList files = ListMatchingFiles(Folder, QFileInfo(Pattern).fileName());
    if (files.isEmpty())
        Refused(QStringLiteral("No file matches ") + Pattern);
    return files;
}

void TCommandLineRun::LogTotals(const TRunOutcome& Outcome)
{
    Log(QStringLiteral("ERRORS : %1").arg(Outcome.Errors));
    Log(QStringLiteral("WARNINGS : %1").arg(Outcome.Warnings));
    Log(TimeStamp() + QStringLiteral(" end processing"));
}

TRunOutcome TCommandLineRun::RunCommandLine(const QStringList& Parameters, const QString& CommandLineText)
{
    TRunOutcome total;
    // What an earlier command line left behind is cleared, so that its lines and its missing
    // source do not affect this one.
    CommandLog.clear();
    endedAtMissingSource_ = false;
    Options.Parse(Parameters);
    if (Options.Empty()) {
        total.BadInput = true;
        return total;
    }
    LogCommand(CommandLineText);
    // A refusal leaves before EndCommandLine: no log file is saved and OnClosing is not called.
    if (RefusedOptions()) {
        total.BadInput = true;
        return total;
    }
    TakeOptions();
    // Asked once, before any work, because the demultiplexer and the pattern run both depend on
    // it.
    const bool outputFolderExists = NativeIsDir(outputFolder_);
    const QString sourceFolder = AbsoluteFolderOf(Options.Source);
    // The order decides when several apply: the batch list goes before the demultiplexer, and the
    // demultiplexer before the pattern tests, because RunDemuxer expands patterns itself.
    if (Options.AutoBatch || Options.SourceIsAutoBatch()) {
        total = RunBatchList();
    } else if (Options.AutoDemux) {
        total = RunDemuxer(sourceFolder, outputFolderExists);
    } else if (Options.SourceIsPattern() && !NativeIsDir(sourceFolder)) {
        Refuse(QStringLiteral("Folder not found: ") + sourceFolder);
        total.BadInput = true;
    } else if (Options.SourceIsPattern() && outputFolderExists) {
        total = RunMatchingFiles(sourceFolder);
    } else {
        total = RunSource();
    }
    EndCommandLine();
    return total;
}

void TCommandLineRun::LogCommand(const QString& CommandLineText)
{
    Log(QStringLiteral("Tevaro Command Line Log"));
    Log(QString());
    Log(QStringLiteral("Command: ") + CommandLineText);
    Log(QString());
    // Unknown parameters are only noted; the run goes on without them.
    for (const QString& unknown : Options.UnknownParameters)
        Log(QStringLiteral("Parameter unknown or directory not exists: ") + unknown);
}

bool TCommandLineRun::RefusedOptions()
{
    // "AUTOBATCH" is not among these words, since it may rightly stand in place of a recording.
    if (Options.SourceIsJobWord()) {
        Refuse(QStringLiteral("No recording named: %1 stands where the recording belongs (tevaro <recording> %1 ...)")
                   .arg(Options.Source.trimmed()));
        return true;
    }
    if (!Options.BadCrop.isEmpty()) {
        Refuse(QStringLiteral("Malformed crop size (a whole number of MiB, 0 or more): ") + Options.BadCrop);
        return true;
    }
    return false;
}

void TCommandLineRun::TakeOptions()
{
    const QString source = Options.Source;
    // "AUTOEDL" goes before a fix, a fix before a check, as the hand-over of the analysis takes them.
    job_ = Options.AutoEdl    ? TUnattendedJob::Edl
           : Options.AutoFix   ? TUnattendedJob::Fix
           : Options.AutoCheck ? TUnattendedJob::Check
                               : TUnattendedJob::None;
    cropSize_ = Options.CropSize;
    closeAfterRun_ = Options.CloseAfterRun;
    outputFileName_ = Options.OutputFileName;
    // Without an output the results and the log go to the folder of the source; with "/out/x.ts"
    // they go to "/out/".
    outputFolder_ = outputFileName_.isEmpty() ? AbsoluteFolderOf(source) : AbsoluteFolderOf(TCommandLineOptions::FolderPart(outputFileName_));
    logFileName_ = outputFolder_ + QStringLiteral("Tevaro_cmd.log");
    // Needed although "AUTOBATCH" as a word already does this: in the source's place it sets no
    // flag, and an "AUTOFIX" behind it would ask for closing.
    if (Options.SourceIsAutoBatch())
        closeAfterRun_ = false;
}

TRunOutcome TCommandLineRun::RunBatchList()
{
    TRunOutcome total;
    if (NativeIsFile(batchFileName_)) {
        Log(TimeStamp() + QStringLiteral("Batch file started"));
        total.Add(ProcessCommandLineFile(batchFileName_));
    } else {
        Log(TimeStamp() + QStringLiteral("No batch file found"));
        Refused(QStringLiteral("No batch file found: ") + batchFileName_);
        // No batch was started that could still need the program, so the closing that TakeOptions
        // switched off is allowed again.
        closeAfterRun_ = true;
        total.BadInput = true;
    }
    return total;
}

TRunOutcome TCommandLineRun::RunDemuxer(const QString& SourceFolder, bool OutputFolderExists)
{
    TRunOutcome total;
    const QString source = Options.Source;
    const bool pattern = Options.SourceIsPattern();
    if (!pattern && OutputFolderExists && NativeIsFile(source)) {
        Log(QStringLiteral("%1 start processing %2").arg(TimeStamp(), source));
        total.Add(OnRunDemuxer ? OnRunDemuxer(*this, source, outputFolder_) : TRunOutcome{});
        Log(TimeStamp() + QStringLiteral(" end processing"));
    } else if (pattern && OutputFolderExists) {
        const QStringList files = MatchingFilesOrRefuse(SourceFolder, source);
        if (files.isEmpty())
            total.BadInput = true;
        for (const QString& file : files) {
            Log(QStringLiteral("%1 start processing %2").arg(TimeStamp(), file));
            total.Add(OnRunDemuxer ? OnRunDemuxer(*this, file, outputFolder_) : TRunOutcome{});
            Log(TimeStamp() + QStringLiteral(" end processing"));
            // An abort ends the whole list, not just the current file; the files after it are not
            // started.
            if (total.Aborted)
                break;
        }
    } else {
        // The two tests are independent, so one run can report both a missing folder and a missing
        // source.
        if (!OutputFolderExists)
            Refuse(QStringLiteral("Destination folder not found: ") + outputFolder_);
        if (!NativeIsFile(source))
            Refuse(QStringLiteral("Source file not found: ") + source);
        total.BadInput = true;
    }
    return total;
}

TRunOutcome TCommandLineRun::RunMatchingFiles(const QString& SourceFolder)
{
    TRunOutcome total;
    // A pattern without a job word means fixing each match and closing afterwards.
    if (job_ == TUnattendedJob::None) {
        job_ = TUnattendedJob::Fix;
        closeAfterRun_ = true;
    }
    const int64_t crop = cropSize_;
    // The list is complete before the first file is written, so results that land in the same
    // folder are not picked up by this run.
    const QStringList files = MatchingFilesOrRefuse(SourceFolder, Options.Source);
    if (files.isEmpty())
        total.BadInput = true;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        // In the source's own folder the result needs another name, or it would replace the
        // recording: "/rec/a.ts" becomes "/rec/a_fixed.ts". In another folder the name can stay,
        // as "/out/a.ts". Folders that differ only in case count as the same, which at worst adds
        // a suffix.
        if (SourceFolder.compare(outputFolder_, Qt::CaseInsensitive) == 0)
            outputFileName_ = ReplaceExtension(outputFolder_ + name);
        else
            outputFileName_ = job_ == TUnattendedJob::Edl ? WithSuffix(outputFolder_ + name, QStringLiteral(".edl")) : outputFolder_ + name;
        const int64_t size = NativeFileSize(file);
        TRunOutcome outcome;
        if (cropSize_ <= 0) {
            Log(QStringLiteral("%1 start processing %2, filesize: %3").arg(TimeStamp(), file, FormatByteSize(size)));
            outcome = ProcessCommandLineFile(file);
        } else {
            outcome = RunCropped(file, size);
        }
        total.Add(outcome);
        // These are the totals of this file alone; the sum over the files goes back to the caller.
        LogTotals(outcome);
        Log(QString());
        if (outcome.Aborted) {
            Log(QStringLiteral("ABORTED"));
            break;
        }
        // Each file starts with the crop size of the command line and a cleared state. RunCropped
        // does not reset the state itself, so without the reset here the next file would inherit
        // it. Messages are handled on both sides of the reset.
        cropSize_ = crop;
        state_.Host().ProcessMessages();
        state_.ResetRecordingState();
        state_.Host().ProcessMessages();
    }
    return total;
}

TRunOutcome TCommandLineRun::RunSource()
{
    TRunOutcome total;
    const QString source = Options.Source;
    // When no output file is named, the name comes from the source: "/rec/a.ts" gives
    // "/rec/a_fixed.ts", or "/rec/a.edl" for an export.
    if (QFileInfo(outputFileName_).fileName().isEmpty())
        outputFileName_ = ReplaceExtension(source);
    if (cropSize_ <= 0) {
        if (!NativeIsFile(source)) {
            const QString text = NotARecordingText(source);
            Log(text);
            state_.Host().StyledMessageDlg(text, true);
            // Makes EndCommandLine skip the closing after this message. A missing source with a
            // crop size goes through Refuse instead and closes as usual.
            endedAtMissingSource_ = true;
            total.BadInput = true;
        } else {
            const int64_t size = NativeFileSize(source);
            Log(QStringLiteral("%1 start processing %2, filesize: %3").arg(TimeStamp(), source, FormatByteSize(size)));
            const TRunOutcome outcome = ProcessCommandLineFile(source);
            total.Add(outcome);
            LogTotals(outcome);
        }
    } else if (!NativeIsFile(source)) {
        Refuse(NotARecordingText(source));
        total.BadInput = true;
    } else {
        const TRunOutcome outcome = RunCropped(source, NativeFileSize(source));
        total.Add(outcome);
        LogTotals(outcome);
    }
    Log(QString());
    return total;
}

void TCommandLineRun::EndCommandLine()
{
    if (Options.Log)
        SaveLog(CommandLog, logFileName_);
    // The result of SaveLog is not looked at, so the file itself is tested before it is shown.
    if (Options.Log && NativeExists(logFileName_) && OnShowLog)
        OnShowLog(*this, logFileName_);
    if (closeAfterRun_ && !endedAtMissingSource_) {
        // The handler runs before the reset, while the state of the last recording is still there.
        if (OnClosing)
            OnClosing(*this);
        state_.ResetRecordingState();
        // The interactive window lets the person read the last lines; nobody is watching a headless run.
        if (!state_.Host().Unattended()) {
            // Several short pauses instead of one long one, so that messages are handled in
            // between.
            for (int i = 0; i < 7; ++i) {
                state_.Host().Pause(500);
                state_.Host().ProcessMessages();
            }
        }
    }
}

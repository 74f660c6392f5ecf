/*
 * Converts one transport stream recording to an ALI recording, MKV, MP4, M2TS or a disk folder.
 * OpenSource comes first: it scans the file, lets CollectStreams pick the PIDs from the shared
 * recording state, and finds the clock range and program number that the conversions use.
 * ChooseAudio may then change the audio PID, and TargetCode turns a list entry into the code for
 * Convert. Convert hands the work to TAliConversion, to QvMkvMuxer1 or, through ConvertTsMuxer, to
 * the external tsMuxeR. Errors of a conversion end up in failure_, while progress and the wish to
 * abort travel through OnProgress and OnIdle.
 */
#include "media/FormatConverter.h"

#include "analysis/ClockLists.h"
#include "analysis/PidScanner.h"
#include "analysis/RecordingState.h"
#include "media/TsMuxer.h"
#include "platform/DosCommand.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "shell/EngineHost.h"
#include "toolkit/OutputFolder.h"
#include "toolkit/HexText.h"
#include "toolkit/TSPmtReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int64_t IdentifyPackets = 100'000;
// The first PMT lies within the first seconds of any recording.
constexpr int64_t PmtSearchPackets = 500'000;

// ChooseAudio cuts exactly four digits out of an audio entry, so the width here and the one there
// belong together.
QString PidHex(int Pid)
{
    return QString::fromStdString(HexText(Pid, {.Width = 4, .Negative = THexNegative::MinusSign}));
}

const char* const AliEntry = "ALI digital format (*.dvr)";
const char* const NewAliEntry = "New ALI digital format (*.ts)";

} // namespace

TFormatConverter::TFormatConverter(TRecordingState& State) : state_(State)
{
    TSPacketReader1.SetPacketBufferSize(1'000'000);
    // The handlers look at OnProgress and OnIdle when they are called, so these may be set or
    // changed after construction. Without an OnIdle the answer is false.
    QvMkvMuxer1.OnMuxProgressEvent = [this](TQvMkvMuxer&, int Percent) {
        if (OnProgress)
            OnProgress(*this, Percent);
    };
    QvMkvMuxer1.OnIdle = [this](TQvMkvMuxer&) { return OnIdle && OnIdle(*this); };
    QvMkvMuxer1.OnLog = [this](TQvMkvMuxer&, const QString& Line) { state_.Host().AddLine(Line); };
}

TFormatConverter::~TFormatConverter()
{
    TSPacketReader1.SetActive(false);
}

// ---- Opening ---------------------------------------------------------------------------------------------------

QString TFormatConverter::OpenSource(const QString& FileName, bool& Fatal)
{
    // True until the very end, so each early return is fatal. A text returned with Fatal false is
    // a warning, and the source can still be converted.
    Fatal = true;
    TEngineHost& host = state_.Host();
    SourceFile = FileName;
    // The scan below collects its PIDs in the shared state; what an earlier source left there must
    // be gone before.
    state_.ResetRecordingState();
    TSPacketReader1.SetActive(false);
    TSPacketReader1.ClearFileList();
    TSPacketReader1.SetFileName(QFile::encodeName(FileName).toStdString());
    TSPacketReader1.SetActive(true);
    // SetActive returns nothing that is used here; whether the file could be opened shows in
    // Active.
    if (!TSPacketReader1.Active())
        return QStringLiteral("Could not open file ") + FileName;
    host.Pause(100);
    host.ProcessMessages();
    TSPacketReader1.GotoFirstValidPacket();
    const int64_t first = TSPacketReader1.FirstValidPacket();
    {
        // The block ends the scanner's life before the clock search and the PMT reader use the
        // same packet reader.
        TPidScanner scanner(state_, TSPacketReader1);
        host.BeginProgress(QStringLiteral("Searching for PIDs"));
        scanner.ScanPids(first, TSPacketReader1.PacketCount());
        scanner.DetectBroadcastStandard();
        host.BeginProgress(QStringLiteral("Searching for stream types"));
        scanner.IdentifyStreamTypes(first, IdentifyPackets);
        host.EndProgress();
    }
    QString message;
    // Only a missing PCR is fatal. With a PCR PID but no PMT, for instance, the warning is kept
    // and the opening goes on with ProgramNumber 0.
    if (!CollectStreams()) {
        if (PCRPid <= 0)
            return QStringLiteral("PCR missing!");
        message = QStringLiteral("Could not detect all stream types!");
    }
    TClockLists clocks(state_, TSPacketReader1);
    // Reset so that the count tells of the search for the first PCR alone: one rejected value
    // there is enough to refuse the file.
    state_.RejectedPcrCount = 0;
    int64_t runStart = 0, firstPcrPacket = -1;
    FirstPCR = clocks.FindFirstPcr(PCRPid, runStart, firstPcrPacket, TSPacketReader1.PacketCount(), 0);
    if (state_.RejectedPcrCount > 0 || FirstPCR < 0)
        return QStringLiteral("Wrong start PCR detected. Please fix the stream first!");
    LastPCR = clocks.FindLastPcr(PCRPid, TSPacketReader1.PacketCount());
    SourceSize = TSPacketReader1.FileSize();

    // Stays 0 when there is no PMT PID or no PMT turns up within the search limit.
    ProgramNumber = 0;
    if (PMTPid > 0) {
        TTSPmtReader pmt;
        bool received = false;
        pmt.SetPID(PMTPid);
        pmt.OnPmtReceived = [&received](TTSPmtReader&) { received = true; };
        pmt.SetTSPacketReader(&TSPacketReader1);
        pmt.SetActive(true);
        // The scans have moved the reader, so the search starts over at the first valid packet.
        // Stepping with NextPacket feeds the attached PMT reader, and the loop ends at the first
        // PMT, the end of the file or the limit.
        TSPacketReader1.GotoFirstValidPacket();
        for (int64_t n = 0; !received && !TSPacketReader1.Eof() && n < PmtSearchPackets; ++n)
            TSPacketReader1.NextPacket();
        if (received)
            ProgramNumber = pmt.ProgramNumber();
        // Detached before pmt and received go out of scope, because the packet reader lives on and
        // must not call into them.
        pmt.SetActive(false);
        pmt.SetTSPacketReader(nullptr);
    }
    // The conversions do not use this reader; they get the recording by its name in SourceFile.
    TSPacketReader1.SetActive(false);
    Fatal = false;
    return message;
}

bool TFormatConverter::CollectStreams()
{
    // Starts from zero, as a PID above 0 is what marks a role as taken in the loop.
    PCRPid = PMTPid = VideoPid = AudioPid = 0;
    VideoKind.clear();
    AudioList.clear();
    bool ok = true;
    for (const TFoundPid& f : state_.FoundPids) {
        const QString description = f.TypeName.Text();
        // A second PID with a PCR, like a second video or PMT PID, makes the result false and ends
        // the loop, so entries after it are not collected. The later PID has then replaced the
        // earlier one.
        if (f.PcrSeen) {
            if (PCRPid > 0)
                ok = false;
            PCRPid = f.Pid;
        }
        if (description.contains(QLatin1String("Video"))) {
            if (VideoPid > 0)
                ok = false;
            VideoPid = f.Pid;
            // TargetCode compares with exactly "H264"; video of neither named type becomes "MPEG".
            VideoKind = description.contains(QLatin1String("H264"))    ? QStringLiteral("H264")
                        : description.contains(QLatin1String("MPEG2")) ? QStringLiteral("MPEG2")
                                                                        : QStringLiteral("MPEG");
        }
        if (description.contains(QLatin1String("Audio"))) {
            // An entry looks like "$0100 (AC3 Audio)", the form that ChooseAudio takes apart. The
            // first audio PID found is the preset choice.
            AudioList << QLatin1Char('$') + PidHex(f.Pid) + QStringLiteral(" (") + description + QLatin1Char(')');
            if (AudioPid == 0)
                AudioPid = f.Pid;
        }
        if (description == QLatin1String("PMT")) {
            if (PMTPid > 0)
                ok = false;
            PMTPid = f.Pid;
        }
        if (!ok)
            return false;
    }
    // Audio is not required: a recording without it has an AudioPid of 0 and still passes.
    return PCRPid > 0 && VideoPid > 0 && PMTPid > 0;
}

// ---- Targets ---------------------------------------------------------------------------------------------------

QStringList TFormatConverter::TargetEntries(const std::function<QString(const QString&)>& Translate, bool English) const
{
    // The German phrase is the key for Translate. The pattern in brackets is added untranslated,
    // because TargetCode and DestinationFileName recognise the entry by it.
    const auto text = [&](const char* En, const QString& De) {
        return English || !Translate ? QString::fromLatin1(En) : Translate(De);
    };
    QStringList entries;
    entries << text("ALI digital format", QStringLiteral("ALI Digital-Format")) + QStringLiteral(" (*.dvr)");
    entries << text("New ALI digital format", QStringLiteral("Neues ALI Digital-Format")) + QStringLiteral(" (*.ts)");
    if (Muxers.HaaliMuxerFound)
        entries << QStringLiteral("Matroska Media Container (*.mkv)") << QStringLiteral("Mpeg4 (*.mp4)");
    if (Muxers.TsMuxerFound)
        entries << QStringLiteral("Bluray disk") << QStringLiteral("AVCHD disk") << QStringLiteral("M2TS (*.m2ts)");
    return entries;
}

int TFormatConverter::TargetCode(const QString& Entry) const
{
    const QString e = Entry.toUpper();
    const bool h264 = VideoKind == QLatin1String("H264");
    // "*.M2TS" does not contain "*.TS", since the asterisk and dot belong to the pattern, so
    // testing for the shorter one first is no problem. The video kind matters for the two ALI
    // formats alone.
    if (e.contains(QLatin1String("*.TS")))
        return h264 ? tcNewAliH264 : tcNewAli;
    if (e.contains(QLatin1String("*.DVR")))
        return h264 ? tcAliH264 : tcAli;
    if (e.contains(QLatin1String("*.MKV")))
        return tcMKV;
    if (e.contains(QLatin1String("*.MP4")))
        return tcMP4;
    if (e.contains(QLatin1String("BLURAY")))
        return tcBluray;
    if (e.contains(QLatin1String("AVCHD")))
        return tcAVCHD;
    if (e.contains(QLatin1String("*.M2TS")))
        return tcM2TS;
    // Convert answers a code it does not handle with "Unknown target".
    return tcNone;
}

bool TFormatConverter::TargetUsesFolder(const QString& Entry)
{
    const QString e = Entry.toUpper();
    return e.contains(QLatin1String("ALI DIGITAL")) || e.contains(QLatin1String("BLURAY")) ||
           e.contains(QLatin1String("AVCHD"));
}

QString TFormatConverter::DestinationFileName(const QString& Source, const QString& Entry)
{
    const QString e = Entry.toUpper();
    const QString suffix = e.contains(QLatin1String("*.MKV"))    ? QStringLiteral("_new.mkv")
                           : e.contains(QLatin1String("*.MP4"))  ? QStringLiteral("_new.mp4")
                           : e.contains(QLatin1String("*.M2TS")) ? QStringLiteral("_new.m2ts")
                                                                 : QStringLiteral("_new.ts");
    // Only the last extension is dropped: "/rec/film.part1.ts" becomes "/rec/film.part1_new.mkv"
    // for Matroska. The added "_new" keeps the result apart from a source of the same type in that
    // folder.
    const QFileInfo info(Source);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + suffix;
}

bool TFormatConverter::ChooseAudio(const QString& Entry)
{
    // An empty entry keeps the present audio choice and is no error.
    if (Entry.isEmpty())
        return true;
    bool ok = false;
    // "$0100 (AC3 Audio)" gives PID 256 and the description " (AC3 Audio)", in which Convert looks
    // for "AC3". An entry of another form changes nothing.
    const int pid = Entry.mid(1, 4).toInt(&ok, 16);
    if (!Entry.startsWith(QLatin1Char('$')) || !ok)
        return false;
    AudioPid = pid;
    AudioDescription = Entry.mid(5);
    return true;
}

void TFormatConverter::SetTitle(int Target, bool isVideo, int PID, bool& isDefault, bool& isEnabled) const
{
    if (Target == tcMKV) {
        // Without a chosen audio PID the default flag of audio tracks stays as the muxer passed it
        // in; isEnabled is not touched for MKV.
        if (AudioPid > 0)
            isDefault = PID == AudioPid && !isVideo;
        // The one video track is the one to show: players that honour the flag pass over a track without it.
        if (isVideo)
            isDefault = true;
        return;
    }
    // With audio 256 chosen and 257 also present, exporting all enables both and makes 256 the
    // default; otherwise 257 is disabled. An AudioPid of 0 disables audio in both cases.
    if (ExportAllAudioForMP4) {
        isEnabled = AudioPid > 0 || isVideo;
        isDefault = isVideo || PID == AudioPid;
    } else {
        isEnabled = isVideo || (AudioPid > 0 && PID == AudioPid);
        isDefault = isEnabled;
    }
}

// ---- Conversion ------------------------------------------------------------------------------------------------

bool TFormatConverter::Convert(int Target, const QString& Destination)
{
    // Results of an earlier conversion are cleared, so that after a run they describe that run.
    failure_ = {};
    writtenFolder_.clear();
    MuxPercent = 0;
    switch (Target) {
    case tcAli:
    case tcNewAli:
    case tcNewAliH264:
    case tcAliH264: {
        TAliSource source;
        source.FileName = SourceFile;
        source.VideoPid = VideoPid;
        source.AudioPid = AudioPid;
        source.PmtPid = PMTPid;
        source.PcrPid = PCRPid;
        source.ProgramNumber = ProgramNumber;
        source.VideoKind = VideoKind;
        source.AudioIsAC3 = AudioDescription.contains(QLatin1String("AC3"));
        source.FirstPCR = FirstPCR;
        source.LastPCR = LastPCR;
        source.SourceSize = SourceSize;
        TAliConversion conversion;
        conversion.OnProgress = [this](int Percent) {
            if (OnProgress)
                OnProgress(*this, Percent);
        };
        conversion.OnIdle = [this] { return OnIdle && OnIdle(*this); };
        const bool newFormat = Target == tcNewAli || Target == tcNewAliH264;
        const bool ok = conversion.Run(source, newFormat ? dvrTS : dvrStandard, Destination, QDateTime::currentDateTime());
        // Failure and folder are taken over whatever the outcome, before conversion goes out of
        // scope.
        failure_ = conversion.Failure();
        writtenFolder_ = conversion.RecordingFolder();
        return ok;
    }
    case tcMKV:
    case tcMP4: {
        QvMkvMuxer1.FileFormat = Target == tcMP4 ? ffMP4 : ffMKV;
        QvMkvMuxer1.MkvPropEditPath = TQvMkvMuxer::FindMkvPropEdit(Muxers.MkvMergePath);
        // Set anew for each run because the handler keeps its own copy of Target, and SetTitle
        // treats MKV and MP4 differently.
        QvMkvMuxer1.OnSetTitleEvent = [this, Target](TQvMkvMuxer&, bool isVideo, int PID, QString&, bool& isDefault,
                                                     bool& isEnabled) {
            SetTitle(Target, isVideo, PID, isDefault, isEnabled);
        };
        if (QvMkvMuxer1.MuxTransportStream(SourceFile, Destination))
            return true;
        failure_ = QtFailure(QStringLiteral("MKV Error: ") + FailureText(QvMkvMuxer1.Failure()));
        return false;
    }
    case tcM2TS:
    case tcBluray:
    case tcAVCHD: return ConvertTsMuxer(Target, Destination);
    default: failure_ = QtFailure(QStringLiteral("Unknown target")); return false;
    }
}

bool TFormatConverter::ConvertTsMuxer(int Target, const QString& Destination)
{
    if (!Muxers.TsMuxerFound) {
        failure_ = QtFailure(QStringLiteral("tsMuxeR is not available"));
        return false;
    }
    LogText.clear();
    int exitCode = -1;
    bool aborted = false;
    // Used twice, first to list the tracks and then to mux. Both runs add to LogText and share
    // exitCode and aborted, so exitCode holds the value of the latest run.
    const auto run = [this, &exitCode, &aborted](const QStringList& Arguments, bool Progress) {
        TDosCommand runner;
        QStringList lines;
        runner.OnNewLine = [&](TDosCommand*, const QString& Line) {
            lines << Line;
            LogText += Line + QStringLiteral("\r\n");
            int percent = 0;
            // Progress is false for the listing, so its lines are not read as percentages.
            if (Progress && TTsMuxer::ProgressOfLine(Line, percent)) {
                MuxPercent = percent;
                if (OnProgress)
                    OnProgress(*this, percent);
            }
        };
        runner.SetProgram(Muxers.TsMuxerPath);
        runner.SetArguments(Arguments);
        bool started = runner.Execute();
        while (started && runner.ProcessOutput(100)) {
            // Stop is called once; after that OnIdle is no longer asked, but the loop goes on
            // until the process has ended and its output is read.
            if (!aborted && OnIdle && OnIdle(*this)) {
                aborted = true;
                runner.Stop();
            }
        }
        // A program that could not be started gives -1 and so counts as failed in the exit code
        // test below.
        exitCode = started ? runner.ExitCode() : -1;
        return lines;
    };
    const QStringList listing = run({SourceFile}, false);
    if (aborted) {
        failure_ = QtFailure(QStringLiteral("Conversion aborted"));
        return false;
    }
    LogText += QStringLiteral("\r\n");
    // The tracks come from the text tsMuxeR printed; a listing that cannot be parsed ends the
    // conversion before anything is created at the target.
    TOutcome<std::vector<TTsMuxerTrack>> tracks = TTsMuxer::ParseTsMuxerListing(listing);
    if (!tracks.Ok()) {
        failure_ = tracks.Failure();
        return false;
    }
    const int mode = Target == tcM2TS ? TTsMuxer::ModeM2TS : Target == tcBluray ? TTsMuxer::ModeBluRay : TTsMuxer::ModeAvchd;
    const QStringList meta = TTsMuxer::ConverterMetaLines(mode, tracks.Value(), SourceFile, AudioPid);
    if (meta.isEmpty() || !TTsMuxer::WriteMetaFile(MetaFileName, meta)) {
        failure_ = QtFailure(QStringLiteral("Cannot write ") + MetaFileName);
        return false;
    }
    LogText += QStringLiteral("\r\n");
    // tsMuxeR writes under a name of its own beside the target (a file, or a folder structure); only a run
    // that ended well gives it the target's name, so a failed one leaves nothing half written.
    const bool folderTarget = Target != tcM2TS;
    TOutputDevice file(Destination);
    file.AddSource(SourceFile);
    TOutputFolder folder;
    const bool made = folderTarget ? folder.Create(FileNameBytes(Destination).toStdString()) : file.Reserve();
    if (!made) {
        failure_ = folderTarget ? folder.Failure() : file.Failure();
        return false;
    }
    // The temporary name, not Destination; tsMuxeR must write there for Commit to find its output.
    const QString written = folderTarget ? FileNameFromBytes(QByteArray::fromStdString(folder.Path())) : file.FileName();
    run({MetaFileName, written}, true);
    if (Target == tcAVCHD && exitCode == 0) {
        // Done before Commit, so the folder gets its final name with the structure complete. rmdir
        // removes only empty folders, which is why "CERTIFICATE/BACKUP" comes before
        // "CERTIFICATE".
        const QDir structure(written);
        for (const char* empty : {"CERTIFICATE/BACKUP", "CERTIFICATE", "BDMV/AUXDATA", "BDMV/BACKUP/BDJO",
                                  "BDMV/BDJO", "BDMV/JAR", "BDMV/META"})
            structure.rmdir(QString::fromLatin1(empty));
        for (const char* made : {"AVCHDTN", "HDAVCTN"})
            structure.mkpath(QString::fromLatin1(made));
    }
    // A run that failed must not end as done.
    QString failure;
    // The abort is tested first, as a stopped process may also end with an exit code other than 0.
    // Commit stands last in the chain and is reached only after a run that ended with 0.
    if (aborted)
        failure = QStringLiteral("Conversion aborted");
    else if (exitCode != 0)
        failure = QStringLiteral("tsMuxeR failed with exit code %1").arg(exitCode);
    else if (!(folderTarget ? folder.Commit(true) : file.Commit(true)))
        failure = QStringLiteral("tsMuxeR wrote no output: ") +
                  FailureText(folderTarget ? folder.Failure() : file.Failure());
    QString logName;
    // For "/rec/film.m2ts" the log is "/rec/film_.log"; for a disk it lies in the folder and takes
    // its name from the source.
    if (Target == tcM2TS) {
        const QFileInfo info(Destination);
        logName = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_.log");
    } else {
        const QString base = Destination.endsWith(QLatin1Char('/')) ? Destination : Destination + QLatin1Char('/');
        // A failed run's folder may not be there: its log goes beside it.
        logName = (failure.isEmpty() || QFileInfo(Destination).isDir() ? base : QFileInfo(Destination).path() + QLatin1Char('/')) +
                  QFileInfo(SourceFile).completeBaseName() + QStringLiteral("_.log");
    }
    // Written before the failure is returned, so that a failed or aborted muxing run leaves its
    // log too. Characters outside Latin-1 are lost in it.
    TOutputDevice::SaveBytes(logName, LogText.toLatin1());
    if (!failure.isEmpty()) {
        failure_ = QtFailure(failure);
        return false;
    }
    return true;
}

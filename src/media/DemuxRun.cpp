#include "media/DemuxRun.h"

#include "analysis/FormatScans.h"
#include "analysis/FoundPidList.h"
#include "analysis/PartNamingRules.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"
#include "analysis/SubtitleLanguage.h"
#include "media/DemuxerModule.h"
#include "media/QvMkvMuxer.h"
#include "media/TsMuxer.h"
#include "platform/DosCommand.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "platform/SettingsCatalogue.h"
#include "repair/CommandLineDriver.h"
#include "repair/FixCheckRun.h"
#include "shell/EngineHost.h"
#include "toolkit/ClockStretches.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TimeHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int64_t EntryPtsLimit = 100'000;
constexpr int64_t VideoStartLimit = 100'000;
// Fewer packets of a PID that the programme table does not list are debris, not a stream.
constexpr int64_t MinStreamPackets = 10;

// A PMT entry of teletext that announces subtitle pages.
bool HasSubtitlePages(const TTSPmtReader& Pmt, int Index)
{
    const TTSPmtEntry& e = Pmt.PMTEntries(Index);
    if (!e.IsTeletext)
        return false;
    for (int d = 0; d < int(e.DescriptorCount); ++d)
        for (int i = 0; i < 64; ++i) {
            TTeletextDescriptorItem item;
            Pmt.GetTeletextDescriptorItem(Index, d, item, i);
            if (!item.Valid)
                break;
            if (TeletextTypes::IsSubtitlePage(item.TeletextType))
                return true;
        }
    return false;
}

} // namespace

TDemuxRun::TDemuxRun(TRecordingState& State, TFixCheckRun& FixRun)
    : state_(State),
      fixRun_(FixRun),
      scanReaders_(TSPacketReader1),
      pidScanner_(State, TSPacketReader1),
      tables_(State, TSPacketReader1),
      teletext_(State, TSPacketReader1),
      startTimes_(State, TSPacketReader1)
{
    DemuxPesReader.SetTSPacketReader(&TSPacketReader1);
    DemuxPesReader.OnPESPacketCompleted = [this](TTSPesReader& Sender, int64_t PTS, int, int, int, int, bool) {
        DemuxPesReaderPESPacketCompleted(Sender, PTS);
    };
}

TDemuxRun::~TDemuxRun()
{
    DemuxPesReader.SetActive(false);
    TSPacketReader1.SetActive(false);
}

void TDemuxRun::InstallCommandLine(TCommandLineDriver& Driver)
{
    Driver.OnDemux = [](TCommandLineDriver& Sender, const QString& Source, const QString& Folder) {
        TDemuxRun run(Sender.State, Sender.FixRun);
        run.CommandLineMode = true;
        run.SourceFileName = Source;
        run.CommandLineOutputFolder = Folder;
        run.TemporaryFolder = Sender.Folders.TemporaryFolder;
        run.Muxers.FindTsMuxer(Sender.Folders.ProgramFolder, Sender.State.Settings());
        run.Muxers.FindMkvMerge(Sender.State.Settings());
        return run.RunDemuxer(true);
    };
}

QString TDemuxRun::Text(const QString& English, const QString& German) const
{
    return EnglishInterface || !Translate ? English : Translate(German);
}

void TDemuxRun::Log(const QString& Line) const
{
    state_.Host().AddLine(Line);
}

int TDemuxRun::Setting(const char* Name) const
{
    return state_.Settings().Integer(Name, 0);
}

bool TDemuxRun::IsSource(const QString& FileName) const
{
    return TOutputDevice::SameFile(FileName, SourceFileName);
}

TRunOutcome TDemuxRun::Fail(const QString& Reason, const QString& Message)
{
    failure_ = Reason;
    Log(Reason);
    state_.Host().StyledMessageDlg(Message.isEmpty() ? Reason : Message, true);
    TRunOutcome outcome;
    outcome.Ran = true;
    outcome.Failed = true;
    return outcome;
}

QString TDemuxRun::StreamFileName(const QString& BaseName, int PID, const QString& Description)
{
    return TPartNamingRules::ReplaceExtension(BaseName, QStringLiteral("_PID_") + PidHex4(PID) + QLatin1Char('_') +
                                          TDemuxerModule::StreamFileExtension(Description));
}

QString TDemuxRun::SubtitleFileName(const QString& BaseName, int Page, const QString& Language, bool LanguageNames,
                                    const QStringList& Taken)
{
    if (!LanguageNames)
        return TPartNamingRules::ReplaceExtension(BaseName, QStringLiteral(".[%1].srt").arg(Page));
    const auto taken = [&Taken](const QString& Name) { return Taken.contains(Name, Qt::CaseInsensitive); };
    QString name = TPartNamingRules::ReplaceExtension(BaseName, QLatin1Char('.') + Language + QStringLiteral(".srt"));
    // Counted on until a name is free: a third page of one language must not take the second one's file.
    for (int n = 1; taken(name); ++n)
        name = TPartNamingRules::ReplaceExtension(BaseName, QLatin1Char('.') + Language + QString::number(n) + QStringLiteral(".srt"));
    return name;
}

// ---- The run ---------------------------------------------------------------------------------------------------

TRunOutcome TDemuxRun::RunDemuxer(bool Demux)
{
    // 1. Source.
    if (!ChooseSource())
        return {};
    // 2. - 3. A clean state; the dialog with the pages of the run.
    TDemuxerDialogModel dialog(!Demux);
    if (const std::optional<TRunOutcome> end = ShowPages(dialog, Demux))
        return *end;
    // 4. - 6. Scans, entries and the video start.
    if (!OpenAndScan())
        return Fail(QStringLiteral("Could not open file ") + SourceFileName +
                    (TSPacketReader1.Failure().Why.empty() ? QString()
                                                             : QStringLiteral(": ") + ToolkitText(TSPacketReader1.Failure().Why)));
    BuildEntryTable();
    FindVideoStart();
    FindClockStretches();

    // 7. Dialog.
    FillDialog(dialog);
    // 8. The remux needs the video's format.
    if (!Demux)
        if (const std::optional<TRunOutcome> end = ChooseRemuxPage(dialog))
            return *end;
    // 9. The choice.
    if (!AskForStreams(dialog, Demux))
        return {};
    // 10. - 11. Where the files go.
    if (const std::optional<TRunOutcome> end = PlaceOutputs(dialog, Demux))
        return *end;
    // 12. - 13. The module and its streams.
    TDemuxerModule module(state_.Host());
    if (!PrepareModule(module, dialog, Demux))
        return Fail(failure_);
    // 14. - 16. Demultiplexing, then muxing.
    const bool done = Demultiplex(module) && (Demux ? KeepStreamFiles(module) : Mux(module, dialog));
    // 17. End.
    return EndRun(module, Demux, done);
}

bool TDemuxRun::ChooseSource()
{
    if (CommandLineMode)
        return true;
    QString name = SourceFileName;
    if (!OnSelectSource || !OnSelectSource(*this, name))
        return false;
    SourceFileName = name;
    return true;
}

std::optional<TRunOutcome> TDemuxRun::ShowPages(TDemuxerDialogModel& Dialog, bool Demux)
{
    state_.ResetRecordingState();
    DemuxVideoKind = vk_None;
    DemuxVideoFound = false;
    Dialog.SourceFileName = SourceFileName;
    Dialog.Mp4Available = Mp4MuxerAvailable;
    if (Demux) {
        Dialog.SetPageVisible(dpDemux, true);
        Dialog.ActivePage = dpDemux;
        Dialog.DestinationFolder = CommandLineMode ? CommandLineOutputFolder : QFileInfo(SourceFileName).absolutePath();
        return std::nullopt;
    }
    Dialog.Pages[dpTS].FileName = TPartNamingRules::ReplaceExtension(SourceFileName, QStringLiteral("_remuxed.ts"));
    Dialog.Pages[dpM2TS].FileName = TPartNamingRules::ReplaceExtension(SourceFileName, QStringLiteral("_remuxed.m2ts"));
    Dialog.Pages[dpMKV].FileName = TPartNamingRules::ReplaceExtension(SourceFileName, QStringLiteral("_remuxed.mkv"));
    Dialog.Pages[dpMP4].FileName = TPartNamingRules::ReplaceExtension(SourceFileName, QStringLiteral("_remuxed.mp4"));
    Dialog.SetPageVisible(dpTS, Muxers.TsMuxerFound);
    Dialog.SetPageVisible(dpM2TS, Muxers.TsMuxerFound);
    Dialog.SetPageVisible(dpMKV, Muxers.MkvMergeFound);
    // Shown also without its muxer, to say that it is not available.
    Dialog.SetPageVisible(dpMP4, true);
    if (Muxers.TsMuxerFound || Muxers.MkvMergeFound || Mp4MuxerAvailable)
        return std::nullopt;
    state_.Host().StyledMessageDlg(Text(QStringLiteral("No Muxer found!\rInstall tsMuxeR or MKVToolnix"),
                                        QStringLiteral("Kein Muxer gefunden!") + QStringLiteral("\r") +
                                            QStringLiteral("Installieren sie den tsMuxeR oder MKVToolnix")),
                                   true);
    TRunOutcome none;
    none.Failed = true;
    return none;
}

std::optional<TRunOutcome> TDemuxRun::ChooseRemuxPage(TDemuxerDialogModel& Dialog)
{
    if (!ReadVideoFormat()) {
        TSPacketReader1.SetActive(false);
        const QString text = Text(QStringLiteral("Video details missing!"), QStringLiteral("Videodetails nicht gefunden!"));
        state_.Host().StyledMessageDlg(text, true);
        Log(text);
        TRunOutcome outcome;
        outcome.Ran = true;
        outcome.Failed = true;
        return outcome;
    }
    const int last = state_.Settings().ReadInteger(LastKey, Last::Last_RemuxerFormat);
    if (Dialog.IsPageVisible(last))
        Dialog.ActivePage = last;
    else
        for (int page = dpTS; page < DemuxerPageCount; ++page)
            if (Dialog.IsPageVisible(page)) {
                Dialog.ActivePage = page;
                break;
            }
    return std::nullopt;
}

bool TDemuxRun::AskForStreams(TDemuxerDialogModel& Dialog, bool Demux)
{
    TEngineHost& host = state_.Host();
    TSPacketReader1.SetActive(false);
    host.Pause(100);
    host.ProcessMessages();
    if (CommandLineMode)
        return true;
    const bool ok = OnShowDialog && OnShowDialog(*this, Dialog);
    if (!Demux)
        state_.Settings().WriteInteger(LastKey, Last::Last_RemuxerFormat, Dialog.ActivePage);
    return ok;
}

std::optional<TRunOutcome> TDemuxRun::PlaceOutputs(const TDemuxerDialogModel& Dialog, bool Demux)
{
    state_.RecordingSize = SourceSize;
    if (Demux) {
        const QString folder = Dialog.DestinationFolder.trimmed();
        if (!QFileInfo(folder).isDir())
            return Fail(QStringLiteral("Destination folder not found: ") + folder);
        BaseName = QDir(folder).filePath(QFileInfo(SourceFileName).fileName());
    } else {
        if (!runFolder_.Create(TemporaryFolder, QStringLiteral("remux")))
            return Fail(FailureText(runFolder_.Failure()));
        BaseName = runFolder_.PathWithDelimiter();
    }
    if (!fixRun_.CheckTargetFileSystem(BaseName))
        return Fail(QStringLiteral("Destination refused (file system or free space): ") + QFileInfo(BaseName).absolutePath());
    if (Demux)
        return std::nullopt;
    OutputFileName = Dialog.ActiveFileName();
    if (Dialog.ActivePage == dpMP4 && !Mp4MuxerAvailable)
        return Fail(QStringLiteral("The MP4 muxer is not available"));
    if (OutputFileName.isEmpty() || IsSource(OutputFileName))
        return Fail(QStringLiteral("The output file is the source file: ") + OutputFileName);
    if (!fixRun_.CheckTargetFileSystem(OutputFileName))
        return Fail(QStringLiteral("Destination refused (file system or free space): ") + QFileInfo(OutputFileName).absolutePath());
    return std::nullopt;
}

bool TDemuxRun::KeepStreamFiles(TDemuxerModule& Module)
{
    if (!Module.CloseOutputFiles(true)) {
        failure_ = FailureText(Module.Failure());
        return false;
    }
    Log(QStringLiteral("Demuxing DONE"));
    Log(QString());
    for (const auto& item : Module.Items)
        if (!item->Empty)
            WrittenFiles << item->FileName;
    for (int i = 0; i < Module.SRTWriter1.Pages().Count(); ++i)
        if (QFileInfo::exists(Module.SRTWriter1.Pages().GetItem(i)->SrtFilename()))
            WrittenFiles << Module.SRTWriter1.Pages().GetItem(i)->SrtFilename();
    return true;
}

TRunOutcome TDemuxRun::EndRun(TDemuxerModule& Module, bool Demux, bool Done)
{
    TEngineHost& host = state_.Host();
    host.ShowProgressCancel(false);
    host.EndProgress();
    Module.CloseOutputFiles(false);
    if (!Demux) {
        Module.DeleteTempFiles();
        runFolder_.Remove();
    }
    TRunOutcome outcome;
    outcome.Ran = true;
    if (aborted_) {
        Log(QStringLiteral("ABORTED"));
        outcome.Aborted = true;
    } else if (!Done) {
        outcome = Fail(failure_.isEmpty() ? QStringLiteral("Demuxing failed") : failure_, failureMessage_);
    }
    SaveLog(Demux ? TPartNamingRules::ReplaceExtension(BaseName, QStringLiteral("_Demux.log")) : RemuxLogFileName(OutputFileName));
    if (Done && !aborted_) {
        outcome.Errors = Module.StreamErrors();
        TellDone(Demux);
    }
    return outcome;
}

// ---- 4. Scans ----------------------------------------------------------------------------------------------

bool TDemuxRun::OpenAndScan()
{
    TEngineHost& host = state_.Host();
    TSPacketReader1.SetActive(false);
    TSPacketReader1.ClearFileList();
    TSPacketReader1.SetFileName(FileNameBytes(SourceFileName).toStdString());
    TSPacketReader1.SetActive(true);
    if (!TSPacketReader1.Active())
        return false;
    SourceSize = TSPacketReader1.FileSize();
    state_.RecordingPacketCount = TSPacketReader1.PacketCount();
    state_.ClearPmtCandidates();
    state_.ClearTeletextInfo(state_.TeletextScanPages);
    host.Pause(100);
    host.ProcessMessages();
    TSPacketReader1.GotoFirstValidPacket();
    const int64_t first = TSPacketReader1.FirstValidPacket();

    host.BeginProgress(QStringLiteral("Searching for PIDs"));
    pidScanner_.ScanPids(first, TSPacketReader1.PacketCount());
    pidScanner_.DetectBroadcastStandard();
    host.BeginProgress(QStringLiteral("Searching for stream types"));
    pidScanner_.IdentifyStreamTypes(first, TPidScanner::IdentifyLimit);

    for (const TFoundPid& f : state_.FoundPids)
        if (f.TypeName.Text() == QLatin1String("PMT"))
            state_.PmtPids.Add(f.Pid);
    int teletextPid = -1;
    if (!state_.PmtPids.IsEmpty()) {
        tables_.ScanPmts(TRecordingState::PmtScanLimit);
        if (state_.PmtCandidates.Count() == 1) {
            const TPmtCandidate& c = state_.PmtCandidates[0];
            if (tables_.SelectPmt(c.PmtPid, c.PacketSpan, c.FirstPacket)) {
                const TTSPmtReader& pmt = state_.RebuildPmt;
                for (int i = 0; i < pmt.PMTEntryCount() && teletextPid < 0; ++i)
                    if (HasSubtitlePages(pmt, i))
                        teletextPid = int(pmt.PMTEntries(i).PID);
            }
        }
    }
    TTeleTextInfo& pages = state_.TeletextScanPages;
    if (teletextPid >= 0) {
        pages.Pid = teletextPid;
        host.BeginProgress(QStringLiteral("Teletext Subtitle Scan"));
        teletext_.ScanTeletextSubtitles(teletextPid, state_.GarbageAtStart + 1, TRecordingState::TeletextScanDepth);
        for (int k = 0; k < pages.Count && k < MaxTeletextPages; ++k) {
            TTeleTextPage& page = pages.Pages[static_cast<size_t>(k)];
            QString code = QStringLiteral("und");
            if (!page.Text.isEmpty())
                GuessSubtitleLanguage(page.Text, code);
            page.LanguageCode.Set(code);
        }
    }
    host.EndProgress();
    return true;
}

// ---- 5. Entries ----------------------------------------------------------------------------------------------

void TDemuxRun::BuildEntryTable()
{
    Entries.clear();
    VideoPID = -1;
    VideoKind = vk_None;
    const TTSPmtReader& pmt = state_.RebuildPmt;
    for (const TFoundPid& f : state_.FoundPids) {
        QString description = f.TypeName.Text();
        if (f.Pid <= StandardPids::LastReservedSi || description == QLatin1String("PMT"))
            continue;
        bool listed = false;
        for (int i = 0; i < pmt.PMTEntryCount(); ++i)
            if (int(pmt.PMTEntries(i).PID) == f.Pid) {
                listed = true;
                // DVB subtitles are not told by their payload: the programme table names them.
                if (description.isEmpty() && pmt.PMTEntries(i).IsSubtitle)
                    description = QStringLiteral("Subtitles");
            }
        // Random bytes of a damaged stretch that pass for a packet or two name PIDs of their own (a PCR, an
        // unknown payload): no stream that the programme table does not list is that short.
        if (!listed && f.PacketCount < MinStreamPackets)
            continue;
        TTsDemuxEntry e;
        e.PID = f.Pid;
        e.Description = description;
        e.Name = description;
        e.FirstPTS = startTimes_.FindFirstPtsOfPid(f.Pid, EntryPtsLimit);
        const QString d = description.toLower();
        if (d.contains(QLatin1String("video"))) {
            e.IsVideo = true;
            e.VideoKind = d.contains(QLatin1String("h264"))    ? vk_H264
                          : d.contains(QLatin1String("mpeg2")) ? vk_MPEG2
                          : d.contains(QLatin1String("vc1"))   ? vk_VC1
                                                               : vk_None;
        } else if (d.contains(QLatin1String("audio"))) {
            e.IsAudio = true;
            e.AudioKind = d.contains(QLatin1String("eac3")) ? ak_EAC3
                          : d.contains(QLatin1String("ac3"))  ? ak_AC3
                          : d.contains(QLatin1String("aac"))  ? ak_AAC
                          : d.contains(QLatin1String("mpeg")) ? ak_MPEG
                          : d.contains(QLatin1String("dts"))  ? ak_DTS
                                                              : ak_None;
        } else if (d.contains(QLatin1String("subtitle")) || d.contains(QLatin1String("teletext"))) {
            e.IsText = true;
        }
        if (VideoPID < 0 && e.IsVideo && e.VideoKind != vk_None) {
            VideoPID = e.PID;
            VideoKind = e.VideoKind;
        }
        for (int i = 0; i < pmt.PMTEntryCount(); ++i)
            if (int(pmt.PMTEntries(i).PID) == e.PID) {
                e.PmtIndex = i;
                e.Language = QString::fromStdString(pmt.PMTEntries(i).Language);
                break;
            }
        Entries.push_back(e);

        // Each subtitle page of the teletext stream is a stream of its own (an SRT file).
        const TTeleTextInfo& pages = state_.TeletextScanPages;
        if (e.PID != pages.Pid || pages.Pid < 0)
            continue;
        for (int k = 0; k < pages.Count && k < MaxTeletextPages; ++k) {
            const TTeleTextPage& page = pages.Pages[static_cast<size_t>(k)];
            if (page.Text.isEmpty())
                continue;
            TTsDemuxEntry p;
            p.PID = e.PID;
            p.FirstPTS = e.FirstPTS;
            p.IsText = true;
            p.Description = QStringLiteral("TT Subtitles");
            p.Language = page.LanguageCode.Text();
            p.Name = QStringLiteral("TT Subtitles ") + p.Language;
            p.PageNumber = page.Number;
            p.PmtIndex = e.PmtIndex;
            Entries.push_back(p);
        }
    }
}

// ---- 6. The first usable video picture -------------------------------------------------------------------------

void TDemuxRun::FindVideoStart()
{
    FirstVideoPTS = -1;
    if (VideoPID < 0)
        return;
    DemuxVideoKind = VideoKind == vk_MPEG2 || VideoKind == vk_H264 ? VideoKind : uint8_t{vk_None};
    DemuxPesReader.SetPID(VideoPID);
    DemuxPesReader.SetActive(true);
    TSPacketReader1.GotoFirstValidPacket();
    if (VideoKind == vk_MPEG2 || VideoKind == vk_H264) {
        FirstVideoPTS = FindFirstVideoFramePts(VideoStartLimit);
        Log(QStringLiteral("First valid video frame found at PTS: ") + ToolkitText(PtsToTimeText(FirstVideoPTS)));
    }
    DemuxPesReader.SetActive(false);
}

int64_t TDemuxRun::FindFirstVideoFramePts(int64_t MaxPackets)
{
    const int64_t last = TSPacketReader1.LastValidPacket();
    for (int64_t n = 0; !DemuxVideoFound && n < MaxPackets && !TSPacketReader1.Eof() &&
                        (last <= 0 || TSPacketReader1.PacketIndex() <= last);
         ++n)
        TSPacketReader1.NextPacket();
    return DemuxVideoFound ? DemuxVideoPTS : -1;
}

void TDemuxRun::DemuxPesReaderPESPacketCompleted(TTSPesReader& Sender, int64_t PTS)
{
    if (DemuxVideoFound)
        return;
    const TRawPesBuffer& buffer = Sender.Buffer();
    const int start = Sender.PESDataStart();
    const int length = Sender.PESDataLength();
    bool usable = false;
    if (DemuxVideoKind == vk_H264 || DemuxVideoKind == vk_MPEG2) {
        if (length <= 0 || start < 0 || start + length > buffer.Length)
            return;
        const uint8_t* b = buffer.Data + start;
        // Up to the fourth-last byte, so that every start code read lies inside the data.
        for (int i = 0; i + 4 <= length && !usable; ++i) {
            if (b[i] != 0 || b[i + 1] != 0)
                continue;
            if (DemuxVideoKind == vk_MPEG2) {
                usable = b[i + 2] == 1 && b[i + 3] == 0xB3;
            } else if (b[i + 2] == 1) {
                const int nal = b[i + 3] & 0x1F;
                usable = nal == 5 || nal == 7;
            } else if (b[i + 2] == 0 && b[i + 3] == 1 && i + 5 <= length) {
                const int nal = b[i + 4] & 0x1F;
                usable = nal == 5 || nal == 7;
            }
        }
    } else {
        usable = PTS > 0;
    }
    if (usable) {
        DemuxVideoFound = true;
        DemuxVideoPTS = PTS;
        DemuxVideoPacket = Sender.PayloadStartIndex();
    }
}

void TDemuxRun::FindClockStretches()
{
    TEngineHost& host = state_.Host();
    TClockStretches& stretches = state_.ClockStretches;
    stretches.Clear();
    if (!TSPacketReader1.Active())
        return;
    host.BeginProgress(QStringLiteral("Searching for clock jumps"));
    const int64_t count = TSPacketReader1.PacketCount();
    const auto idle = [&](int64_t Index) {
        host.SetProgress(Index, count);
        host.ProcessMessages();
        return host.StopRequested();
    };
    // The PCR PID of the programme table; 0x1FFF there means the programme has no clock to follow.
    if (stretches.Scan(TClockStretches::ReadThrough(TSPacketReader1, MessageStep, idle), TSPacketReader1.FirstValidPacket(), count,
                       state_.PcrPid > 0 ? state_.PcrPid : -1))
        for (size_t k = 1; k < stretches.Stretches().size(); ++k)
            Log(ToolkitText(stretches.JumpLine(k, stretches.Stretches().front().FirstPcr)));
    host.EndProgress();
}

// ---- 7. - 8. Dialog and video format ----------------------------------------------------------------------------

void TDemuxRun::FillDialog(TDemuxerDialogModel& Dialog)
{
    bool videoAdded = false;
    for (size_t i = 0; i < Entries.size(); ++i) {
        TTsDemuxEntry& e = Entries[i];
        const int tag = int(i);
        // The check list of the Demux page; a remux checks only what it can keep in sync.
        QString line = e.PageNumber > 0 ? QLatin1Char('$') + PidHex4(e.PID) + QStringLiteral(" Subtitle page ") +
                                              QString::number(e.PageNumber) + QLatin1Char(' ') + e.Language.toUpper()
                                        : QLatin1Char('$') + PidHex4(e.PID) + QLatin1Char(' ') + e.Description +
                                              QLatin1Char(' ') + e.Language.toUpper();
        bool checked = true;
        if (Dialog.Remux && e.PageNumber == 0) {
            checked = (e.IsVideo && (e.VideoKind == vk_MPEG2 || e.VideoKind == vk_H264)) || (e.IsAudio && e.AudioKind == ak_AC3);
            if (!checked)
                line += QStringLiteral(" [lipsync fixing not supported]");
        }
        e.ListIndex = tag;
        Dialog.CheckList.push_back({line, checked, tag});
        if (e.IsVideo && !videoAdded) {
            Dialog.AddVideoStream(tag, e.PID, e.Name, e.Language, e.Description);
            videoAdded = true;
        } else if (e.IsAudio) {
            Dialog.AddAudioStream(tag, e.PID, e.Name, e.Language, e.Description);
        } else if (e.IsText) {
            Dialog.AddTextStream(tag, e.PID, e.PageNumber, e.Name, e.Language, e.Description);
        }
    }
    Dialog.NextSrtTag = int(Entries.size());
}

bool TDemuxRun::ReadVideoFormat()
{
    if (VideoPID < 0 || (VideoKind != vk_MPEG2 && VideoKind != vk_H264))
        return false;
    TFormatScans scans(state_, scanReaders_);
    const int64_t end = TSPacketReader1.PacketCount();
    const int64_t window = TRecordingState::VideoDetailScanDepth;
    if (VideoKind == vk_H264)
        return scans.ScanH264VideoFormat(VideoPID, end, 0, window);
    return scans.ScanMpeg2VideoFormat(VideoPID, end, 0, window);
}

// ---- 12. - 13. Module ----------------------------------------------------------------------------------------

bool TDemuxRun::PrepareModule(TDemuxerModule& Module, const TDemuxerDialogModel& Dialog, bool Demux)
{
    Module.PacketReader.SetFileName(FileNameBytes(SourceFileName).toStdString());
    Module.VideoPID = VideoPID;
    Module.Times.SetStretches(state_.ClockStretches);
    // The video start on the line the streams are written on, the continued clock.
    Module.VideoStartPTS = FirstVideoPTS >= 0 ? state_.ClockStretches.ContinuedPts(DemuxVideoPacket, FirstVideoPTS) : -1;
    // Only mkvmerge is given the time of each frame.
    Module.KeepFrameTimes = !Demux && Dialog.ActivePage == dpMKV;
    Module.VideoInfo = state_.VideoFormat;
    if (Dialog.DefaultAudioIndex > 0 && Dialog.DefaultAudioIndex < Dialog.DefaultAudioList.size()) {
        bool ok = false;
        const int pid = Dialog.DefaultAudioList[Dialog.DefaultAudioIndex].left(4).toInt(&ok, 16);
        if (ok)
            Module.DefaultAudioPID = pid;
    }
    const bool languageNames = Setting(Setting::TeletextSRTFileExtension) == 1;
    const QString defaultText = Dialog.DefaultTextIndex > 0 && Dialog.DefaultTextIndex < Dialog.DefaultTextList.size()
                                    ? Dialog.DefaultTextList[Dialog.DefaultTextIndex]
                                    : QString();
    QStringList subtitleNames;
    bool teletextStarted = false;
    for (size_t i = 0; i < Entries.size(); ++i) {
        TTsDemuxEntry& e = Entries[i];
        if (e.PID <= StandardPids::LastReservedSi)
            continue;
        const int tag = int(i);
        const bool enabled = Demux ? Dialog.CheckList[i].Checked : Dialog.IsStreamEnabled(tag);
        if (!enabled)
            continue;
        if (!Demux) {
            e.Language = Dialog.StreamLanguage(tag);
            if (!Dialog.TrackName(tag).isEmpty())
                e.Name = Dialog.TrackName(tag);
        }
        if (e.PageNumber == 0) {
            const QString file = StreamFileName(BaseName, e.PID, e.Description);
            Module.AddStream(file, e.Name, e.PmtIndex, e.Language, TDemuxerModule::StreamTypeCode(e.Description), e.PID);
            if (e.PID == VideoPID)
                Module.IndexFileName = file + QStringLiteral(".idx");
            continue;
        }
        if (!teletextStarted) {
            teletextStarted = true;
            Module.TSTeleTextPesReader.SetPID(e.PID);
            Module.TSTeleTextPesReader.SetActive(true);
            Module.TSTeletextReader1.SetPID(e.PID);
            Module.TSTeletextReader1.SetActive(true);
            // Without a video start the subtitles are timed from the teletext stream's own first PTS.
            Module.SRTWriter1.SetFirstPTS(FirstVideoPTS >= 0 ? FirstVideoPTS : std::max<int64_t>(e.FirstPTS, 0));
            // mkvmerge reads SRT files as UTF-8; the Windows-1252 of a demuxed file would garble its accents.
            Module.SRTWriter1.SetTextEncoding(Demux ? teAnsi : teUTF8);
            Module.SRTWriter1.SetActive(true);
        }
        const QString file = SubtitleFileName(BaseName, e.PageNumber, e.Language, languageNames, subtitleNames);
        subtitleNames << file;
        TPageItem* page = Module.SRTWriter1.Pages().Add();
        page->SetPageNumber(e.PageNumber);
        page->SetLanguage(e.Language);
        page->SetSrtFilename(file);
        TSrtTrack track;
        track.TrackName = e.Name;
        track.FileName = file;
        track.Language = e.Language.isEmpty() ? QStringLiteral("und") : e.Language;
        track.PageNumber = e.PageNumber;
        track.IsDefault = defaultText.startsWith(PidHex4(e.PID)) && defaultText.mid(4).contains(QString::number(e.PageNumber));
        Module.SrtTracks.push_back(track);
    }
    QStringList outputs = subtitleNames;
    for (const auto& item : Module.Items)
        outputs << item->FileName;
    for (const QString& name : outputs)
        if (IsSource(name)) {
            failure_ = QStringLiteral("The output file is the source file: ") + name;
            return false;
        }
    return true;
}

// ---- 14. Demultiplexing ----------------------------------------------------------------------------------------

bool TDemuxRun::Demultiplex(TDemuxerModule& Module)
{
    TEngineHost& host = state_.Host();
    if (Module.ItemCount() == 0 && Module.SRTWriter1.Pages().Count() == 0) {
        failure_ = QStringLiteral("No stream to demux");
        return false;
    }
    if (!Module.OpenOutputFiles()) {
        failure_ = FailureText(Module.Failure());
        return false;
    }
    TTSPacketReader& reader = Module.PacketReader;
    reader.SetActive(true);
    if (!reader.Active()) {
        failure_ = QStringLiteral("Could not open file ") + SourceFileName;
        return false;
    }
    if (reader.FileSize() < SourceSize) {
        failure_ = QStringLiteral("%1 has %2 bytes, %3 fewer than when it was scanned")
                       .arg(SourceFileName)
                       .arg(reader.FileSize())
                       .arg(SourceSize - reader.FileSize());
        return false;
    }
    const int64_t count = reader.PacketCount();
    host.BeginProgress(QStringLiteral("Demuxing"));
    // Cancel (and Escape) reach the stop checks of demuxing and muxing.
    host.ShowProgressCancel(true);
    host.SetProgress(0, count);
    reader.GotoFirstValidPacket();
    // The display is set at every thousandth of the packets and at least every 1,000 of them: set at every
    // packet, it cost as much as a tenth of the reading. Both steps are counted down: a division at every
    // packet cost a twentieth of the loop.
    const int64_t progressStep = std::clamp<int64_t>(count / 1000, 1, 1000);
    int64_t untilProgress = 0;
    int64_t untilMessages = MessageStep;
    while (!reader.Eof()) {
        if (--untilProgress < 0) {
            untilProgress = progressStep - 1;
            host.SetProgress(reader.PacketIndex(), count);
        }
        if (--untilMessages == 0) {
            untilMessages = MessageStep;
            host.ProcessMessages();
            if (host.StopRequested()) {
                aborted_ = true;
                return false;
            }
            if (Module.WriteFailed())
                break;
        }
        reader.NextPacket();
    }
    // A source that ended before its size while it was read gives streams cut short: no result.
    if (!reader.ReadFailure().Why.empty()) {
        failure_ = QStringLiteral("The recording could not be read to its end: ") +
                   FileNameFromBytes(QByteArray::fromStdString(reader.ReadFailure().Why));
        return false;
    }
    Module.FlushStreams();
    if (Module.WriteFailed()) {
        failure_ = FailureText(Module.Failure());
        return false;
    }
    // A stream whose clock jumped where the video's did not would be muxed out of place: no result.
    const QStringList unfollowed = Module.UnfollowedStreams();
    if (!unfollowed.isEmpty()) {
        failure_ = QStringLiteral("Clock reset not followed by the video: ") + unfollowed.join(QStringLiteral(", ")) +
                   QStringLiteral(". Aborted!");
        return false;
    }
    if (!CheckChosenStreamsFilled(Module))
        return false;
    NoteEmptyStreams(Module);
    // Empty files of a scrambled recording are no result.
    if (!Module.WroteAnyData()) {
        failure_ = QStringLiteral("No stream data found in ") + SourceFileName + QStringLiteral(" (scrambled?)");
        return false;
    }
    if (Module.VideoInfo.Kind == vk_H264)
        Module.CheckGopTiming();
    return true;
}

QString TDemuxRun::RemuxLogFileName(const QString& OutputFileName)
{
    // The remuxes of one recording to TS, M2TS, MKV and MP4 share the base name "_remuxed": with the
    // extension replaced alone, each run's log would overwrite the other's.
    const QString suffix = QFileInfo(OutputFileName).suffix().toLower();
    return TPartNamingRules::ReplaceExtension(OutputFileName, (suffix.isEmpty() ? QString() : QLatin1Char('_') + suffix) +
                                                                  QStringLiteral("_Remuxed.log"));
}

void TDemuxRun::TellDone(bool Demux)
{
    QString text = Demux ? Text(QStringLiteral("Demuxing DONE"), QStringLiteral("Demuxen fertig"))
                         : Text(QStringLiteral("Remuxing DONE"), QStringLiteral("Remuxen fertig")) + QStringLiteral("\r") +
                               OutputFileName;
    if (!EmptyStreams.isEmpty())
        text += QStringLiteral("\r") +
                Text(QStringLiteral("Nothing after the video start, no file written: "),
                     QStringLiteral("Nichts nach dem Videostart, keine Datei geschrieben: ")) +
                EmptyStreams.join(QStringLiteral(", "));
    if (CommandLineMode)
        state_.Host().Notice(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    else if (EmptyStreams.isEmpty())
        state_.Host().InformationDlg(text);
    else
        state_.Host().WarningDlg(text);
}

bool TDemuxRun::CheckChosenStreamsFilled(const TDemuxerModule& Module)
{
    const TFoundPidList found(state_);
    bool scrambled = false;
    for (const auto& item : Module.Items) {
        if (!item->Stream || item->Stream->Size() > 0)
            continue;
        const auto entry = std::find_if(Entries.begin(), Entries.end(),
                                        [&](const TTsDemuxEntry& e) { return e.PID == item->PID && e.PageNumber == 0; });
        if (entry == Entries.end())
            continue;
        // A scrambled stream gets no type name from its payload; the programme table still tells its kind.
        const TTSPmtReader& pmt = state_.RebuildPmt;
        const bool listed = entry->PmtIndex >= 0 && entry->PmtIndex < pmt.PMTEntryCount();
        if (!entry->IsVideo && !entry->IsAudio &&
            !(listed && (pmt.PMTEntries(entry->PmtIndex).IsVideo || pmt.PMTEntries(entry->PmtIndex).IsAudio)))
            continue;
        const int index = found.FoundPidIndex(item->PID);
        if (index >= 0 && state_.FoundPids[index].ScrambledShare >= TPidScanner::EncryptedShare) {
            Log(QStringLiteral("Scrambled stream detected. PID: ") + PidHex4(item->PID));
            scrambled = true;
        }
    }
    // Files without their scrambled video or audio are no demux, whatever else was written.
    if (scrambled) {
        failure_ = QStringLiteral("Scrambled stream detected. Aborted!");
        failureMessage_ = state_.Text("FileEncryptedText", "File is encrypted.\rProcess aborted!");
        return false;
    }
    return true;
}

void TDemuxRun::NoteEmptyStreams(const TDemuxerModule& Module)
{
    EmptyStreams.clear();
    for (const auto& item : Module.Items)
        if (item->Stream && item->Stream->Size() == 0) {
            EmptyStreams << TDemuxerModule::PidText(item->PID);
            Log(QStringLiteral("No stream data found for PID ") + TDemuxerModule::PidText(item->PID) +
                QStringLiteral(" after the video start: no file written"));
        }
}

// ---- 16. Muxing --------------------------------------------------------------------------------------------------

bool TDemuxRun::Mux(TDemuxerModule& Module, const TDemuxerDialogModel& Dialog)
{
    TEngineHost& host = state_.Host();
    if (!Module.SaveH264Index()) {
        failure_ = FailureText(Module.Failure());
        return false;
    }
    Log(QStringLiteral("Demuxing DONE"));
    Log(QString());
    Log(QStringLiteral("Start muxing"));
    host.BeginProgress(QStringLiteral("Muxing"));
    host.SetProgress(0, 100);
    if (!Module.CloseOutputFiles(true)) {
        failure_ = FailureText(Module.Failure());
        return false;
    }
    host.ProcessMessages();
    Module.OnMuxProgress = [&host](int64_t Position, int64_t Max) { host.SetProgress(Position, Max); };
    bool ok = false;
    switch (Dialog.ActivePage) {
    case dpTS:
    case dpM2TS: ok = RunTsMuxer(Module, OutputFileName); break;
    case dpMKV: ok = RunMkvMerge(Module, Dialog, OutputFileName); break;
    default: ok = RunMp4Muxer(Module, OutputFileName); break;
    }
    if (ok) {
        Log(QStringLiteral("Muxing finished"));
        WrittenFiles << OutputFileName;
    } else if (!aborted_) {
        Log(QStringLiteral("Muxing failed"));
    }
    return ok;
}

bool TDemuxRun::RunTsMuxer(TDemuxerModule& Module, const QString& Output)
{
    TEngineHost& host = state_.Host();
    if (!Muxers.TsMuxerFound) {
        failure_ = QStringLiteral("tsMuxeR is not available");
        return false;
    }
    Log(QStringLiteral("Muxer: ") + Muxers.TsMuxerPath);
    Module.MetaFileName = runFolder_.FilePath(QStringLiteral("tsMuxeR.meta"));
    // A meta file that cannot be written must not leave tsMuxeR to read an old one.
    if (!Module.WriteTsMuxerMeta(TTsMuxer::ModeTS)) {
        failure_ = FailureText(Module.Failure()).isEmpty() ? QStringLiteral("Cannot write ") + Module.MetaFileName : FailureText(Module.Failure());
        return false;
    }
    TOutputDevice output(Output);
    output.AddSource(SourceFileName);
    if (!output.Reserve()) {
        failure_ = FailureText(output.Failure());
        return false;
    }
    TDosCommand runner;
    runner.OnNewLine = [&Module](TDosCommand*, const QString& Line) { Module.TSMuxer_DosCommandNewLine(Line); };
    runner.SetProgram(Muxers.TsMuxerPath);
    runner.SetArguments({Module.MetaFileName, output.FileName()});
    bool started = runner.Execute();
    while (started && runner.ProcessOutput(10)) {
        host.ProcessMessages();
        if (host.StopRequested()) {
            aborted_ = true;
            runner.Stop();
        }
    }
    Log(Module.MuxerLog);
    if (aborted_)
        return false;
    if (!started || runner.ExitCode() != 0) {
        failure_ = started ? QStringLiteral("tsMuxeR failed with exit code %1").arg(runner.ExitCode())
                           : QStringLiteral("tsMuxeR could not be started: ") + runner.CommandLine();
        return false;
    }
    if (!output.Commit(true)) {
        failure_ = QStringLiteral("tsMuxeR wrote no output: ") + FailureText(output.Failure());
        return false;
    }
    return true;
}

bool TDemuxRun::RunMp4Muxer(TDemuxerModule& Module, const QString& Output)
{
    TEngineHost& host = state_.Host();
    if (!Mp4MuxerAvailable) {
        failure_ = QStringLiteral("The MP4 muxer is not available");
        return false;
    }
    QString listing;
    const std::vector<TMp4ListEntry> files = Module.ListMp4Files(listing);
    Log(QStringLiteral("Muxer: mp4mux"));
    Log(listing);
    TQvMkvMuxer muxer;
    muxer.FileFormat = ffMP4;
    for (const TMp4ListEntry& f : files) {
        if (muxer.ElementaryFileCount >= MuxerListSize)
            break;
        TESStream& e = muxer.ElementaryFiles[muxer.ElementaryFileCount++];
        e.FileName = f.FileName;
        e.Language = f.Language;
        e.DelayMs = f.DelayMs;
    }
    muxer.OnMuxProgressEvent = [&host](TQvMkvMuxer&, int Percent) { host.SetProgress(Percent, 100); };
    muxer.OnIdle = [&host](TQvMkvMuxer&) {
        host.ProcessMessages();
        return host.StopRequested();
    };
    muxer.OnLog = [this](TQvMkvMuxer&, const QString& Line) { Log(Line); };
    if (muxer.MuxElementaryStreams(Output)) {
        if (!muxer.Notices.isEmpty())
            host.WarningDlg(muxer.Notices.join(QLatin1Char('\r')));
        return true;
    }
    if (host.StopRequested())
        aborted_ = true;
    failure_ = FailureText(muxer.Failure());
    return false;
}

bool TDemuxRun::RunMkvMerge(TDemuxerModule& Module, const TDemuxerDialogModel& Dialog, const QString& Output)
{
    if (!Muxers.MkvMergeFound) {
        failure_ = QStringLiteral("mkvmerge is not available");
        return false;
    }
    Log(QStringLiteral("Muxer: ") + Muxers.MkvMergePath);
    int n = 0;
    for (const TDemuxerDialogModel::TSrtFile& f : Dialog.SrtFiles) {
        ++n;
        const TDemuxerPanel* panel = Dialog.FindPanel(f.Tag);
        if (!panel || !panel->On())
            continue;
        TSrtTrack track;
        track.TrackName = panel->Title;
        track.FileName = f.FileName;
        track.Language = Dialog.StreamLanguage(f.Tag).isEmpty() ? QStringLiteral("und") : Dialog.StreamLanguage(f.Tag);
        const QString defaultText = Dialog.DefaultTextIndex > 0 && Dialog.DefaultTextIndex < Dialog.DefaultTextList.size()
                                        ? Dialog.DefaultTextList[Dialog.DefaultTextIndex]
                                        : QString();
        track.IsDefault = defaultText.startsWith(QStringLiteral("SRT%1 ").arg(n));
        Module.SrtTracks.push_back(track);
    }
    TOutputDevice output(Output);
    output.AddSource(SourceFileName);
    if (!output.Reserve()) {
        failure_ = FailureText(output.Failure());
        return false;
    }
    TMkvToolNix& mkv = Module.MkvToolNix1;
    mkv.MkvOptionFile = runFolder_.FilePath(QStringLiteral("mkvmerge.opt"));
    mkv.MkvmergeApplication = Muxers.MkvMergePath;
    mkv.OutputFileName = output.FileName();
    mkv.UiLanguage = MkvmergeUiLanguage;
    Module.FillMkvMergeTracks();
    const bool ran = mkv.Run();
    Log(Module.MkvMergeLog);
    if (mkv.Stopped()) {
        aborted_ = true;
        return false;
    }
    if (!ran) {
        failure_ = mkv.ExitCode() < 0 ? QStringLiteral("mkvmerge could not be run")
                                      : QStringLiteral("mkvmerge failed with exit code %1").arg(mkv.ExitCode());
        return false;
    }
    if (!output.Commit(true)) {
        failure_ = QStringLiteral("mkvmerge wrote no output: ") + FailureText(output.Failure());
        return false;
    }
    return true;
}

// ---- 17. The log ---------------------------------------------------------------------------------------------------

void TDemuxRun::SaveLog(const QString& FileName)
{
    if (FileName.isEmpty() || IsSource(FileName))
        return;
    const TOutcome<> saved = state_.Host().Log().SaveToFile(FileName);
    if (saved.Ok()) {
        LogFileName = FileName;
        WrittenFiles << FileName;
    } else {
        state_.Host().StyledMessageDlg(QStringLiteral("Error while saving log file!\r") + FileName + QStringLiteral(": ") +
                                           FailureText(saved.Failure()),
                                       true);
    }
}

/*
 * Keeps the state of the open recording, returns it to the empty state and answers questions about
 * its streams. ResetRecordingState is the central path: it clears tables and run values, calls
 * ResetAnalysisValues for the clock and patch values, and tells the host last, when the state is
 * already empty. The lookups work on what has been filled in since: AddStreamPid and
 * TeletextPtsUsable both go through FoundPidIndex, and ListedByAnotherPmt answers from what
 * NotePmtListing collected. Log lines, from here and from the tables, end at the host.
 */
#include "analysis/RecordingState.h"

#include "platform/NativeFileName.h"
#include "shell/EngineHost.h"
#include "shell/MainWindowTexts.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr int DefaultPcrResetSearchDepthMB = 140;

} // namespace

// Members are initialised in declaration order, so the tables receive the address of log_ before
// log_ itself is built: their constructors may keep the pointer but must not log through it. The
// callbacks capture this, which holds because the object can be neither copied nor assigned.
TRecordingState::TRecordingState(TEngineHost& Host, TSettingLookup Settings)
    : FoundPids("FoundPids", &log_),
      PatRecords("PatRecords", &log_),
      PmtPids("PmtPids", &log_),
      PmtCandidates("PmtCandidates", &log_),
      IgnoredPmtPids("IgnoredPmtPids", &log_),
      PreservedPmtEntries("PreservedPmtEntries", &log_),
      PidStatistics("PidStatistics", &log_),
      StreamTimings(&log_),
      StreamIdPatches("StreamIdPatches", &log_),
      MultiFiles("MultiFiles", &log_),
      CutAreas("CutAreas", &log_),
      ErrorRecords("ErrorRecords", &log_),
      ErrorAreas("ErrorAreas", &log_),
      TeletextDescriptorEntries("TeletextDescriptorEntries", &log_),
      host_(Host),
      settings_(std::move(Settings)),
      log_([this](const QString& line) { Log(line); })
{
    StreamSlots.SetTeletextPageCounter([this] { return CountTeletextPages(); });
    ClearErrorList();
    ClearErrorAreas();
}

void TRecordingState::Log(const QString& Line) const
{
    host_.AddLine(Line);
}

// An empty translation counts as missing, so the English text appears rather than a blank one.
// Target is read as Latin-1, English as UTF-8.
QString TRecordingState::Text(const char* Target, const char* English) const
{
    const QString text = texts_ ? texts_->Text(QString::fromLatin1(Target)) : QString();
    return text.isEmpty() ? QString::fromUtf8(English) : text;
}

int64_t TRecordingState::PcrResetSearchDepthFor(std::optional<int> MegaBytes)
{
    const int64_t mb = MegaBytes && *MegaBytes > 0 ? *MegaBytes : DefaultPcrResetSearchDepthMB;
    // The product is formed in 64 bits and the division drops a partial packet: 140 MiB are
    // 146,800,640 bytes, which gives 780,854 packets.
    return mb * 1'048'576 / 188;
}

std::vector<uint8_t>& TRecordingState::CopyBuffer()
{
    // Zeroes the buffer only when its size is off, as on first use. Later callers get the same
    // buffer with whatever the previous one left in it, so two users must not overlap.
    if (copyBuffer_.size() != CopyBufferSize)
        copyBuffer_.assign(CopyBufferSize, 0);
    return copyBuffer_;
}

void TRecordingState::ResetRecordingState()
{
    // Steps in the order the owner of the widgets expects them; the widget parts are one notification.
    CutScreenshotStream.clear();
    // With an empty folder name the path would resolve against the current directory and could
    // delete an unrelated quick.pic there.
    if (!TemporaryFolder.isEmpty())
        NativeRemove(QDir(TemporaryFolder).filePath(QStringLiteral("quick.pic")));

    // The slots' readers are disarmed before the callback runs and before the tables below are
    // emptied.
    StreamSlots.DisarmReaders();
    if (OnResetReaders)
        OnResetReaders(*this);

    PESDuplicatePacketHandling = settings_.Flag(Setting::PESDuplicatePacketHandling);
    DuplicatePacketFlags.fill(false);

    ScrambledPacketCount = 0;
    MultiFiles.Clear();
    MultiFileMode = false;
    MultiFileOutputName.clear();
    AddFrameFor50Fps = false;
    host_.SetAbortRequested(false);
    ErrorAreaCuttingRequested = false;
    BatchJobRunning = false;
    BatchJobOption = false;
    RecordingSize = 0;
    ProgramNumber = 1;
    DefaultTransportStreamId = 6;
    TimerChangeTime = 0;
    ScrambledPacketMode = 0;

    PcrResetSearchDepth = PcrResetSearchDepthFor(settings_.Integer(Setting::PCRResetSearchDepthMB));

    ClearOutputFiles();
    ClearAudioStreams();
    ClearTextStreams();
    ClearStreamTimings();
    ClearFoundPids();
    ClearRecordingInfo();
    SourceHasNtfsStreams = false;
    NtfsStreamSourceName.clear();
    ClearTeletextMovies();

    host_.ResetStepStatus();
    // Lines logged earlier in the reset do not outlast this call.
    host_.ClearLog();

    StreamSlots.DisableAllPanels();
    ClearTeletextInfo(TeletextScanPages);
    ClearTeletextInfo(TeletextViewerPages);
    TeletextDescriptorEntries.Clear();
    TeletextHeaders = TTeleTextHeaderInfo{};

    ClearPreservedPmtEntries();
    PreservedStreamLines.clear();
    ClearErrorList();

    // No table of the previous recording outlives the reset, also those the analysis fills again anyway:
    // a tool that runs after a reset without an analysis must not see them.
    PatRecords.Clear();
    PmtPids.Clear();
    MissingPmtPidCount = 0;
    MissingPmtPidText.clear();
    // Also empties the PID-to-programme listing, which would otherwise make PIDs of the new
    // recording look shared with programmes of the previous one.
    ClearPmtCandidates();
    IgnoredPmtPids.Clear();
    PidStatistics.Clear();
    PcrList.Clear();
    VideoPtsList.Clear();
    ClearCutAreas();
    ClearErrorAreas();
    ResetAnalysisValues();

    // Comes after all the clearing, because the host may read this object while handling the
    // notification, and the message processing below can run other handlers.
    host_.RecordingStateReset(settings_.Flag(Setting::ShowLogfileWindow));
    host_.ProcessMessages();
    host_.Pause(100);
    host_.ProcessMessages();
}

void TRecordingState::ResetAnalysisValues()
{
    PcrPid = -1;
    VideoEntryIndex = -1;
    LastResyncPacket = -1;
    StreamIdPatches.Clear();
    // The patches chosen for one recording never reach the next one's output.
    NewProgramNumber = -1;
    PidRemappingCount = 0;
    TeletextDescriptorChangeCount = 0;
    LatestFirstDts = -1;
    FirstIFramePts = 0;
    LowestVideoPts = 0;
    IFrameOffset = 0;
    FirstValidPacketIndex = 0;
    FirstPcrPacketIndex = -1;
    ClockStretches.Clear();
    JoinClockStretches = false;
    TimerPatchMode = settings_.Integer(Setting::TimerPatchMode, 0);
}

void TRecordingState::ClearOutputFiles()
{
    OutputFiles.FileCount = 0;
    OutputFiles.CutAreaCount = 0;
    // Resets the named fields in place over the whole array, not just the first FileCount entries,
    // so no old name or size shows up when the count grows again.
    for (TAreaFile& file : OutputFiles.Files) {
        file.FirstCutArea = 0;
        file.LastCutArea = 0;
        file.FileName.clear();
        file.FileSize = 0;
    }
}

void TRecordingState::ClearErrorList()
{
    ErrorRecords.Clear(TErrorRecord{});
}

void TRecordingState::ClearErrorAreas()
{
    ErrorAreas.Clear(TErrorArea{});
}

namespace {

// One programme as a non-zero number: a PMT PID has 13 bits, a programme number 16.
uint32_t ProgrammeKey(int32_t PmtPid, int32_t ProgramNumber)
{
    // The added 1 keeps PID 0 with programme 0 apart from the 0 that means "none". PMT PID 0x100
    // with programme 1 gives 0x01000002; the largest key, 0x20000000, still fits 32 bits.
    return ((static_cast<uint32_t>(PmtPid) & 0x1FFF) << 16 | (static_cast<uint32_t>(ProgramNumber) & 0xFFFF)) + 1;
}

} // namespace

void TRecordingState::NotePmtListing(int32_t Pid, int32_t PmtPid, int32_t ProgramNumber)
{
    const auto pid = static_cast<size_t>(Pid & 0x1FFF);
    const uint32_t programme = ProgrammeKey(PmtPid, ProgramNumber);
    // The first programme keeps the entry and a repeat of its PMT changes nothing. A different
    // programme only sets the bit, which stays set until ClearPmtCandidates.
    if (PmtListingOfPid[pid] == 0)
        PmtListingOfPid[pid] = programme;
    else if (PmtListingOfPid[pid] != programme)
        PidsListedBySeveralPmts.set(pid);
}

bool TRecordingState::ListedByAnotherPmt(int32_t Pid, int32_t PmtPid, int32_t ProgramNumber) const
{
    if (Pid < 0 || Pid >= PidCount)
        return false;
    const auto pid = static_cast<size_t>(Pid);
    const uint32_t first = PmtListingOfPid[pid];
    // Once two programmes list the PID, at least one of them differs from whichever is asked
    // about, so the bit alone decides. Otherwise the single stored key is compared, and a PID
    // nobody listed gives false.
    return PidsListedBySeveralPmts.test(pid) || (first != 0 && first != ProgrammeKey(PmtPid, ProgramNumber));
}

const TPmtStreamEntry* TRecordingState::PreservedPmtEntryOf(int32_t Pid) const
{
    for (const TPmtStreamEntry& e : PreservedPmtEntries)
        if (e.Pid == Pid)
            return &e;
    return nullptr;
}

int TRecordingState::FoundPidIndex(int32_t Pid) const
{
    for (int i = 0; i < FoundPids.Count(); ++i)
        if (FoundPids[i].Pid == Pid)
            return i;
    return -1;
}

bool TRecordingState::AddStreamPid(int32_t Pid)
{
    const int found = FoundPidIndex(Pid);
    // A PID without a found-PID record is passed with false, just like one whose PTS was seen.
    return StreamTimings.AddStreamPid(Pid, found >= 0 && !FoundPids[found].PtsSeen);
}

bool TRecordingState::AddStreamIdPatch(int32_t Pid, uint8_t Kind, int64_t NewValue, int64_t ExpectedOldValue)
{
    // The first patch for a PID and kind wins; a second one is refused even if its values differ.
    for (const TStreamIdPatch& p : StreamIdPatches)
        if (p.Pid == Pid && p.Kind == Kind)
            return false;
    TStreamIdPatch patch;
    patch.Pid = Pid;
    patch.Kind = Kind;
    patch.NewValue = NewValue;
    patch.ExpectedOldValue = ExpectedOldValue;
    return StreamIdPatches.Add(patch) != nullptr;
}

bool TRecordingState::TeletextPtsUsable(int32_t Pid) const
{
    const int found = FoundPidIndex(Pid);
    if (found < 0)
        return false;
    const TFoundPid& record = FoundPids[found];
    bool isTextEntry = false;
    for (const TPidStatistics& s : PidStatistics)
        if (s.Pid == Pid && s.Text)
            isTextEntry = true;
    // The share is tested only for PIDs with a text entry in PidStatistics. A positive equal count
    // also keeps the divisor from being zero.
    if (isTextEntry && record.EqualPtsCount > 0) {
        // Single precision, as the share always was formed.
        const float share = static_cast<float>(record.EqualPtsCount) /
                            static_cast<float>(record.EqualPtsCount + record.ChangedPtsCount);
        // One equal PTS in ten already counts: 1 / 10 in single precision lies slightly above the
        // double 0.1. With 1 equal and 10 changed the share is about 0.091 and the PTS stays
        // usable.
        if (share >= 0.1) {
            Log(QStringLiteral("Ignoring wrong PTS for PID $") +
                QString::number(Pid, 16).toUpper().rightJustified(4, QChar('0')) +
                QStringLiteral(" , using PCR instead"));
            return false;
        }
    }
    return record.PtsSeen;
}

int TRecordingState::CountTeletextPages() const
{
    int pages = 0;
    // Count is limited to the array's bounds before it serves as the loop end, so a negative or
    // too large value cannot index outside Pages.
    const int count = std::clamp<int>(TeletextScanPages.Count, 0, MaxTeletextPages);
    for (int i = 0; i < count; ++i)
        if (TeletextScanPages.Pages[static_cast<size_t>(i)].RowCount > 0)
            ++pages;
    return pages;
}

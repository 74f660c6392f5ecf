#include "repair/PatchTables.h"

#include "analysis/RecordingState.h"
#include "repair/StreamSelection.h"
#include "toolkit/HexText.h"
#include "shell/MainWindowTexts.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int MaxTeletextDescriptorEntries = 100;
// Distances and positions at or above this count as none.
constexpr int64_t NoDistance = 4'294'967'295;

} // namespace

TPatchTables::TPatchTables(TRecordingState& State, TTSPatReader& RebuildPat, TTSPmtReader& RebuildPmt)
    : state_(State), pat_(RebuildPat), pmt_(RebuildPmt)
{
}

QString TPatchTables::HexPid(int32_t Pid)
{
    return QString::fromStdString(HexText(static_cast<uint32_t>(Pid) & 0xFFFF, 4));
}

bool TPatchTables::ParseNumber(const QString& Text, int64_t& Value)
{
    const QString t = Text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1Char('$')))
        Value = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        Value = t.mid(2).toLongLong(&ok, 16);
    else
        Value = t.toLongLong(&ok, 10);
    return ok;
}

// ---- StreamID patches -----------------------------------------------------------------------------------

bool TPatchTables::AddStreamIdPatch(int32_t Pid, uint8_t Kind, int64_t NewValue, int64_t ExpectedValue)
{
    return state_.AddStreamIdPatch(Pid, Kind, NewValue, ExpectedValue);
}

int TPatchTables::FindStreamIdPatch(int32_t Pid, uint8_t Kind) const
{
    for (int i = 0; i < state_.StreamIdPatches.Count(); ++i)
        if (state_.StreamIdPatches[i].Pid == Pid && state_.StreamIdPatches[i].Kind == Kind)
            return i;
    return -1;
}

bool TPatchTables::HasStreamIdPatch(int32_t Pid, uint8_t Kind) const
{
    return Kind != 0 && FindStreamIdPatch(Pid, Kind) >= 0;
}

// ---- Teletext descriptors -------------------------------------------------------------------------------

void TPatchTables::ClearTeletextDescriptorList()
{
    state_.TeletextDescriptorEntries.Clear();
}

void TPatchTables::CollectTeletextDescriptors()
{
    ClearTeletextDescriptorList();
    for (int e = 0; e < pmt_.PMTEntryCount(); ++e) {
        const TTSPmtEntry& entry = pmt_.PMTEntries(e);
        const uint32_t length = std::min<uint32_t>(entry.ESInfoLength, PmtESInfoSize);
        if (length <= 1 || entry.ESInfo[0] != DescriptorTags::Teletext)
            continue;
        const int items = std::min<int>(entry.ESInfo[1], static_cast<int>(length) - 2) / 5;
        for (int item = 0; item < items; ++item) {
            TTeletextDescriptorItem found;
            pmt_.GetTeletextDescriptorItem(e, 0, found, item);
            if (!found.Valid)
                continue;
            if (state_.TeletextDescriptorEntries.Count() >= MaxTeletextDescriptorEntries)
                return;
            TTeletextDescriptorEntry record;
            record.PmtEntryIndex = e;
            record.Pid = static_cast<int32_t>(entry.PID);
            record.ItemIndex = item;
            record.CurrentPage = found.PageNumber;
            record.NewPage = found.PageNumber;
            record.DescriptorPosition = 0;
            state_.TeletextDescriptorEntries.Add(record);
        }
    }
}

void TPatchTables::ApplyTeletextDescriptorChanges()
{
    for (const TTeletextDescriptorEntry& e : state_.TeletextDescriptorEntries) {
        if (e.NewPage == e.CurrentPage)
            continue;
        // Entries may have been removed or moved since the pages were collected: the PID finds its entry.
        const int index = e.Pid >= 0 ? pmt_.IndexOfPID(e.Pid) : e.PmtEntryIndex;
        if (index >= 0)
            pmt_.SetTeletextDescriptorPage(index, e.DescriptorPosition, e.NewPage, e.ItemIndex);
    }
}

// ---- Reserved PIDs --------------------------------------------------------------------------------------

bool TPatchTables::HasStreamsOnReservedPids() const
{
    for (const TFoundPid& f : state_.FoundPids) {
        if (f.Pid < 1 || f.Pid > StandardPids::LastReservedSi)
            continue;
        const QString name = f.TypeName.Text().toUpper();
        if (name == QLatin1String("PMT") || name.contains(QLatin1String("VIDEO")) || name.contains(QLatin1String("AUDIO")) ||
            name.contains(QLatin1String("TEXT")))
            return true;
    }
    return false;
}

bool TPatchTables::PidTakenInOutput(int32_t Pid, int32_t Except) const
{
    for (const TFoundPid& f : state_.FoundPids) {
        if (f.Pid == Except)
            continue;
        const int32_t output = f.RemappedPid >= 0 ? f.RemappedPid : f.Pid;
        if (output == Pid)
            return true;
    }
    return false;
}

void TPatchTables::MoveStreamsOffReservedPids()
{
    int32_t candidate = 256;
    for (TFoundPid& f : state_.FoundPids) {
        if (f.Pid <= 0 || f.Pid > StandardPids::LastReservedSi || f.RemappedPid >= 0)
            continue;
        // Neither a PID of the recording nor one another stream is moved to.
        while (candidate <= LastFreePid && (state_.IsFoundPid(candidate) || PidTakenInOutput(candidate, f.Pid)))
            ++candidate;
        if (candidate > LastFreePid)
            return;
        f.RemappedPid = candidate++;
        ++state_.PidRemappingCount;
    }
}

// ---- Audio order ----------------------------------------------------------------------------------------

bool TPatchTables::IsAc3FirstInPmt() const
{
    const TStreamSlots& streams = state_.StreamSlots;
    for (int e = 0; e < pmt_.PMTEntryCount(); ++e) {
        const int32_t pid = static_cast<int32_t>(pmt_.PMTEntries(e).PID);
        for (int i = 0; i < StreamSlotCount; ++i) {
            const TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(i)];
            if (a.Pid > 0 && a.Pid == pid)
                return IsAc3Kind(a.Kind);
        }
    }
    return false;
}

void TPatchTables::ResetAudioOrder()
{
    for (int i = 0; i < StreamSlotCount; ++i)
        state_.StreamSlots.AudioStreams[static_cast<size_t>(i)].Order = i;
}

void TPatchTables::ReorderPmtAudioForWmp12(bool AtRunStart)
{
    TStreamSlots& streams = state_.StreamSlots;
    if (streams.AudioStreamCount < 2)
        return;
    int32_t reference = -1;
    if (AtRunStart) {
        int timed = 0;
        for (const TAudioInfo& a : streams.AudioStreams)
            if (a.Pid > 0 && state_.StreamTimings.IsStreamPid(a.Pid))
                ++timed;
        if (timed >= 2)
            reference = OnAudioPidNearestVideoStart ? OnAudioPidNearestVideoStart(*this) : AudioPidNearestVideoStart();
    } else {
        reference = OnEarliestAudioPid ? OnEarliestAudioPid(*this) : EarliestAudioPid();
    }
    bool a = false;
    for (const TAudioInfo& s : streams.AudioStreams)
        if (reference > 0 && s.Pid == reference)
            a = IsAc3Kind(s.Kind);
    const bool b = IsAc3FirstInPmt();
    if (a)
        state_.Log(QStringLiteral("WMP12 PMT patch: AC3 is first in stream"));
    if (b)
        state_.Log(QStringLiteral("WMP12 PMT patch: AC3 is first in PMT"));
    if (a != b) {
        TStreamSelection selection(state_, pmt_);
        int next = 0;
        for (int i = 0; i < streams.AudioStreamCount && i < StreamSlotCount; ++i) {
            const TAudioInfo& s = streams.AudioStreams[static_cast<size_t>(i)];
            const bool wanted = a ? IsAc3Kind(s.Kind) : s.Kind == ak_MPEG;
            if (s.Pid > 0 && s.Enabled && wanted)
                selection.MoveAudioOrder(i, next++);
        }
        selection.ShowAudioOrderNumbers();
        state_.Log(a ? QStringLiteral("PMT audio order patched to make AC3 first (Mediaplayer 12 fix)")
                     : QStringLiteral("PMT audio order patched to make non AC3 first (Mediaplayer 12 fix)"));
        return;
    }
    for (int i = 0; i < StreamSlotCount; ++i)
        if (streams.AudioStreams[static_cast<size_t>(i)].Order != i) {
            ResetAudioOrder();
            return;
        }
}

// ---- Preserved streams ----------------------------------------------------------------------------------

QStringList TPatchTables::FillPreserveList(const QString& Unknown) const
{
    QStringList lines;
    for (const TFoundPid& f : state_.FoundPids) {
        if (f.Pid == 0 || state_.StreamTimings.IsStreamPid(f.Pid) || f.Pid == pmt_.PID())
            continue;
        const QString name = f.TypeName.Text();
        lines << QStringLiteral("$%1: %2").arg(HexPid(f.Pid), name.isEmpty() ? Unknown : name);
    }
    return lines;
}

bool TPatchTables::RestorePreservedPmtEntry(int32_t Pid)
{
    const TPmtStreamEntry* preserved = state_.PreservedPmtEntryOf(Pid);
    TTSPmtEntry entry;
    if (!preserved || !preserved->ToPmtEntry(entry))
        return false;
    return pmt_.AddEntry(entry) >= 0;
}

bool TPatchTables::ApplyPreservedStreams(const QStringList& TickedLines)
{
    bool restored = false;
    for (const QString& line : TickedLines) {
        int64_t pid = 0;
        if (!ParseNumber(line.left(5), pid) || pid < 0 || pid > 0x1FFF)
            continue;
        if (state_.StreamTimings.IsStreamPid(static_cast<int32_t>(pid)))
            continue;
        state_.AddStreamPid(static_cast<int32_t>(pid));
        state_.Log(QStringLiteral("Preserving ") + line);
        if (RestorePreservedPmtEntry(static_cast<int32_t>(pid))) {
            state_.Log(QStringLiteral("Restoring PMT entry for ") + HexPid(static_cast<int32_t>(pid)));
            restored = true;
        }
    }
    return restored;
}

// ---- The "Stream Patch" dialog --------------------------------------------------------------------------

TPatchFormValues TPatchTables::FillPatchForm() const
{
    TPatchFormValues v;
    const int current = pat_.PATEntryCount() > 0 ? pat_.Programs[0].ProgramNumber : state_.ProgramNumber;
    v.CurrentProgramNumber = QLatin1Char('$') + HexPid(current);
    v.NewProgramNumber = QLatin1Char('$') + HexPid(state_.NewProgramNumber >= 0 ? state_.NewProgramNumber : current);
    for (const TFoundPid& f : state_.FoundPids) {
        if (f.Pid == 0 || f.Pid == pmt_.PID())
            continue;
        v.PidRows << QStringLiteral("$%1=$%2").arg(HexPid(f.Pid), HexPid(f.RemappedPid >= 0 ? f.RemappedPid : f.Pid));
    }
    for (const TTeletextDescriptorEntry& e : state_.TeletextDescriptorEntries)
        v.PageRows << QStringLiteral("%1=%2").arg(e.CurrentPage).arg(e.NewPage);
    return v;
}

TPatchFormTexts TPatchTables::PatchFormTexts(const TMainWindowTexts& Texts)
{
    const auto text = [&Texts](const char* Target) { return Texts.Text(QString::fromLatin1(Target)); };
    TPatchFormTexts t;
    t.Cancel = text("PatchCancelText");
    t.WarningTab = text("PatchWarningText");
    t.WarningLabel = QLatin1Char(' ') + t.WarningTab + QLatin1Char(' ');
    t.Expert = text("PatchExpertText");
    t.Notice = text("PatchNoticeText");
    t.SidTab = text("PatchSidTabText");
    t.CurrentSid = text("CurrentSidText");
    t.NewSid = text("NewSidText");
    t.CurrentPid = text("CurrentPidText");
    t.NewPid = text("NewPidText");
    return t;
}

bool TPatchTables::IsValidPatchValue(const QString& Text)
{
    int64_t value = 0;
    return ParseNumber(Text, value) && value >= 1 && value <= 0x1FFF;
}

void TPatchTables::ReadPatchForm(const TPatchFormValues& Values, QStringList* Refused)
{
    const int current = pat_.PATEntryCount() > 0 ? pat_.Programs[0].ProgramNumber : state_.ProgramNumber;
    int64_t number = -1;
    if (!ParseNumber(Values.NewProgramNumber, number) || number < 0 || number > 0xFFFF || number == current)
        number = -1;
    state_.NewProgramNumber = static_cast<int32_t>(number);

    // First every row's wish, then the checks against the output as a whole.
    state_.PidRemappingCount = 0;
    for (const QString& row : Values.PidRows) {
        const qsizetype eq = row.indexOf(QLatin1Char('='));
        int64_t pid = -1, target = -1;
        if (eq < 0 || !ParseNumber(row.left(eq), pid) || !ParseNumber(row.mid(eq + 1), target))
            continue;
        const int index = state_.FoundPidIndex(static_cast<int32_t>(pid));
        if (index < 0)
            continue;
        TFoundPid& f = state_.FoundPids[index];
        f.RemappedPid = -1;
        if (target == pid)
            continue;
        if (target < FirstFreePid || target > LastFreePid || PidTakenInOutput(static_cast<int32_t>(target), f.Pid)) {
            if (Refused && target != 0)
                *Refused << row;
            continue;
        }
        f.RemappedPid = static_cast<int32_t>(target);
        ++state_.PidRemappingCount;
    }

    state_.TeletextDescriptorChangeCount = 0;
    for (int i = 0; i < Values.PageRows.size() && i < state_.TeletextDescriptorEntries.Count(); ++i) {
        const QString& row = Values.PageRows[i];
        const qsizetype eq = row.indexOf(QLatin1Char('='));
        int64_t page = 0, next = 0;
        if (eq < 0 || !ParseNumber(row.left(eq), page) || !ParseNumber(row.mid(eq + 1), next) || page == next)
            continue;
        if (next < 100 || next > 899) {
            if (Refused)
                *Refused << row;
            continue;
        }
        state_.TeletextDescriptorEntries[i].NewPage = static_cast<int32_t>(next);
        ++state_.TeletextDescriptorChangeCount;
    }
}

int32_t TPatchTables::EarliestAudioPid() const
{
    int32_t pid = -1;
    int64_t earliest = NoDistance;
    for (const TPidStatistics& s : state_.PidStatistics)
        if (s.Audio && s.StartPosition < earliest) {
            earliest = s.StartPosition;
            pid = s.Pid;
        }
    return pid;
}

int32_t TPatchTables::AudioPidNearestVideoStart() const
{
    const TPidStatistics* video = state_.VideoStatistics();
    const TStreamTimings& timings = state_.StreamTimings;
    if (!video || !timings.IsStreamPid(video->Pid))
        return -1;
    const TStreamTiming& v = timings[timings.IndexOf(video->Pid)];
    if (v.StartPacket == -1)
        return -1;
    int32_t pid = -1;
    int64_t nearest = NoDistance;
    for (int i = 0; i < timings.Count(); ++i) {
        const TStreamTiming& t = timings[i];
        const bool audio = std::any_of(state_.PidStatistics.begin(), state_.PidStatistics.end(),
                                       [&](const TPidStatistics& s) { return s.Pid == t.Pid && s.Audio; });
        if (!audio)
            continue;
        // A stream that starts before the video is measured at the unit after its start.
        const int64_t at = t.StartPts < v.StartPts ? t.NextPacket : t.StartPacket;
        const int64_t distance = at > v.StartPacket ? at - v.StartPacket : v.StartPacket - at;
        if (distance < nearest) {
            nearest = distance;
            pid = t.Pid;
        }
    }
    return pid;
}

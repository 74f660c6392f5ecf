#include "repair/PatchTables.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"
#include "repair/StreamSelection.h"
#include "toolkit/TSPmtReader.h"

#include <algorithm>
#include <limits>

namespace {

bool IsAc3Kind(uint8_t Kind)
{
    return Kind == 2 || Kind == 5;
}

} // namespace

TPatchTables::TPatchTables(TRecordingState& State, TTSPmtReader& RebuildPmt, TStreamSelection& Selection)
    : state_(State), pmt_(RebuildPmt), selection_(Selection)
{
}

bool TPatchTables::HasStreamsOnReservedPids() const
{
    for (const TFoundPid& f : state_.FoundPids) {
        if (f.Pid < 1 || f.Pid > 31)
            continue;
        const QString name = f.TypeName.Text().toUpper();
        if (name == QLatin1String("PMT") || name.contains(QLatin1String("VIDEO")) ||
            name.contains(QLatin1String("AUDIO")) || name.contains(QLatin1String("TEXT")))
            return true;
    }
    return false;
}

void TPatchTables::MoveStreamsOffReservedPids()
{
    int32_t candidate = 256;
    for (TFoundPid& f : state_.FoundPids) {
        if (f.Pid <= 0 || f.Pid >= 32 || f.RemappedPid != -1)
            continue;
        while (candidate < 0x1FFF && state_.IsFoundPid(candidate))
            ++candidate;
        if (candidate >= 0x1FFF)
            return;
        f.RemappedPid = candidate++;
        ++state_.PidRemappingCount;
    }
}

bool TPatchTables::IsAc3FirstInPmt() const
{
    const TStreamSlots& streams = state_.StreamSlots;
    for (int e = 0; e < pmt_.PMTEntryCount(); ++e) {
        const int32_t pid = static_cast<int32_t>(pmt_.PMTEntries(e).PID);
        for (const TAudioInfo& a : streams.AudioStreams)
            if (a.Pid > 0 && a.Pid == pid)
                return IsAc3Kind(a.Kind);
    }
    return false;
}

int32_t TPatchTables::EarliestAudioPid() const
{
    const TPidStatistics* best = nullptr;
    for (const TPidStatistics& s : state_.PidStatistics) {
        if (!s.Audio)
            continue;
        // A measured start beats an unmeasured one; among measured ones the earliest position.
        const bool measured = s.StartPts >= 0;
        if (!best || (measured && best->StartPts < 0) ||
            (measured == (best->StartPts >= 0) && s.StartPosition < best->StartPosition))
            best = &s;
    }
    return best ? best->Pid : 0;
}

int32_t TPatchTables::AudioPidNearestVideoStart() const
{
    const TPidStatistics* video = state_.VideoStatistics();
    if (!video || video->StartPts < 0)
        return 0;
    int32_t pid = 0;
    int64_t nearest = std::numeric_limits<int64_t>::max();
    for (const TPidStatistics& s : state_.PidStatistics) {
        if (!s.Audio || s.StartPts < 0 || !state_.StreamTimings.IsStreamPid(s.Pid))
            continue;
        const int64_t distance = s.StartPts > video->StartPts ? s.StartPts - video->StartPts : video->StartPts - s.StartPts;
        if (distance < nearest) {
            nearest = distance;
            pid = s.Pid;
        }
    }
    return pid;
}

void TPatchTables::ReorderPmtAudioForWmp12(bool AtRunStart)
{
    TStreamSlots& streams = state_.StreamSlots;
    if (streams.AudioStreamCount < 2)
        return;
    int32_t reference = 0;
    if (AtRunStart) {
        int timed = 0;
        for (const TAudioInfo& a : streams.AudioStreams)
            timed += a.Pid > 0 && state_.StreamTimings.IsStreamPid(a.Pid) ? 1 : 0;
        if (timed >= 2)
            reference = AudioPidNearestVideoStart();
    }
    if (reference == 0)
        reference = EarliestAudioPid();
    bool a = false;
    for (const TAudioInfo& info : streams.AudioStreams)
        if (info.Pid > 0 && info.Pid == reference)
            a = IsAc3Kind(info.Kind);
    const bool b = IsAc3FirstInPmt();
    if (a)
        state_.Log(QStringLiteral("WMP12 PMT patch: AC3 is first in stream"));
    if (b)
        state_.Log(QStringLiteral("WMP12 PMT patch: AC3 is first in PMT"));
    if (a && !b) {
        OrderKindFirst(true);
        state_.Log(QStringLiteral("PMT audio order patched to make AC3 first (Mediaplayer 12 fix)"));
    } else if (b && !a) {
        OrderKindFirst(false);
        state_.Log(QStringLiteral("PMT audio order patched to make non AC3 first (Mediaplayer 12 fix)"));
    } else {
        selection_.ResetAudioOrder();
    }
}

void TPatchTables::OrderKindFirst(bool Ac3Kinds)
{
    const TStreamSlots& streams = state_.StreamSlots;
    int next = 0;
    for (int i = 0; i < std::min(streams.AudioStreamCount, StreamSlotCount); ++i) {
        const TAudioInfo& info = streams.AudioStreams[static_cast<size_t>(i)];
        const bool wanted = Ac3Kinds ? IsAc3Kind(info.Kind) : info.Kind == 1;
        if (info.Pid > 0 && info.Enabled && wanted)
            selection_.SetAudioOrder(i, next++);
    }
}

void TPatchTables::FillPreserveList(const QString& UnknownText)
{
    PreserveList.clear();
    for (const TFoundPid& f : state_.FoundPids) {
        if (f.Pid == 0 || state_.StreamTimings.IsStreamPid(f.Pid) || f.Pid == pmt_.PID())
            continue;
        const QString name = f.TypeName.Text();
        PreserveList.append(QStringLiteral("$%1: %2").arg(PidHex4(f.Pid), name.isEmpty() ? UnknownText : name));
    }
    PreserveTicks.assign(static_cast<size_t>(PreserveList.size()), false);
}

bool TPatchTables::ApplyPreservedStreams()
{
    bool restored = false;
    for (int i = 0; i < PreserveList.size(); ++i) {
        if (static_cast<size_t>(i) >= PreserveTicks.size() || !PreserveTicks[static_cast<size_t>(i)])
            continue;
        const QString& line = PreserveList[i];
        bool ok = false;
        const int pid = line.left(5).startsWith(QChar('$')) ? line.mid(1, 4).toInt(&ok, 16) : 0;
        if (!ok || state_.StreamTimings.IsStreamPid(pid))
            continue;
        state_.AddStreamPid(pid);
        state_.Log(QStringLiteral("Preserving ") + line);
        if (RestorePreservedPmtEntry(pid)) {
            state_.Log(QStringLiteral("Restoring PMT entry for ") + PidHex4(pid));
            restored = true;
        }
    }
    return restored;
}

bool TPatchTables::RestorePreservedPmtEntry(int32_t Pid)
{
    for (const TPmtStreamEntry& p : state_.PreservedPmtEntries) {
        if (p.Pid != Pid)
            continue;
        TTSPmtEntry entry;
        entry.PID = static_cast<uint32_t>(p.Pid);
        entry.StreamType = static_cast<uint32_t>(p.StreamType);
        const size_t length = std::min(p.Descriptors.size(), entry.ESInfo.size());
        std::copy_n(p.Descriptors.begin(), length, entry.ESInfo.begin());
        entry.ESInfoLength = static_cast<uint32_t>(length);
        TTSPmtReader::DecodeDescriptors(entry);
        return pmt_.AddEntry(entry) >= 0;
    }
    return false;
}

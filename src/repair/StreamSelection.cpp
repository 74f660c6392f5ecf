#include "repair/StreamSelection.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"
#include "analysis/TextStreamDefaults.h"
#include "shell/ISO639.h"
#include "toolkit/TSPmtReader.h"

#include <algorithm>

namespace {

bool ValidSlot(int Slot)
{
    return Slot >= 0 && Slot < StreamSlotCount;
}

} // namespace

TStreamSelection::TStreamSelection(TRecordingState& State, TTSPmtReader& RebuildPmt) : state_(State), pmt_(RebuildPmt)
{
}

bool TStreamSelection::AudioStreamOn(int Slot) const
{
    if (!ValidSlot(Slot))
        return false;
    const TAudioInfo& a = state_.StreamSlots.AudioStreams[static_cast<size_t>(Slot)];
    return a.Pid > 0 && a.Enabled;
}

int TStreamSelection::ActiveAudioStreamCount() const
{
    int n = 0;
    for (int i = 0; i < StreamSlotCount; ++i)
        n += AudioStreamOn(i) ? 1 : 0;
    return n;
}

bool TStreamSelection::SwitchAudioStream(int Slot)
{
    if (!ValidSlot(Slot))
        return false;
    TStreamSlots& streams = state_.StreamSlots;
    TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(Slot)];
    if (a.Pid <= 0)
        return false;
    TStreamPanel& panel = streams.AudioPanels[static_cast<size_t>(Slot)];
    TSlotReaders& readers = streams.AudioReaders[static_cast<size_t>(Slot)];
    if (!a.Enabled) {
        a.Enabled = true;
        panel.ButtonImage = 0;
        readers.PesArmed = true;
        state_.AddStreamPid(a.Pid);
    } else {
        // At least one audio stream stays in the output.
        if (ActiveAudioStreamCount() < 2)
            return false;
        a.Enabled = false;
        panel.ButtonImage = 1;
        readers.PesArmed = false;
        state_.StreamTimings.RemoveStreamPid(a.Pid);
    }
    if (streams.OnArmReaders)
        streams.OnArmReaders(streams, TSlotKind::Audio, Slot);
    if (streams.OnPanelChanged)
        streams.OnPanelChanged(streams, TSlotKind::Audio, Slot);
    return true;
}

bool TStreamSelection::SwitchTextStream(int Slot)
{
    return TTextStreamDefaults(state_).SwitchTextStream(Slot);
}

bool TStreamSelection::IsPidInList(int32_t Pid, const QString& List)
{
    if (List.size() < 4)
        return false;
    for (int i = 0; i + 4 <= List.size(); i += 4) {
        bool ok = false;
        const int value = List.mid(i, 4).toInt(&ok, 16);
        if (ok && value == Pid)
            return true;
    }
    return false;
}

void TStreamSelection::SelectStreamsByPidList(const QString& List)
{
    TStreamSlots& streams = state_.StreamSlots;
    for (int i = 0; i < StreamSlotCount; ++i) {
        const TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(i)];
        if (a.Pid <= 0)
            continue;
        if (IsPidInList(a.Pid, List) != AudioStreamOn(i))
            SwitchAudioStream(i);
    }
    for (int i = 0; i < StreamSlotCount; ++i) {
        const TTextInfo& t = streams.TextStreams[static_cast<size_t>(i)];
        if (t.Pid <= 0)
            continue;
        if (IsPidInList(t.Pid, List) != streams.TextStreamOn(i))
            SwitchTextStream(i);
    }
}

void TStreamSelection::SetAudioOrder(int Slot, int NewOrder)
{
    TStreamSlots& streams = state_.StreamSlots;
    const int count = std::min(streams.AudioStreamCount, StreamSlotCount);
    if (Slot < 0 || Slot >= count)
        return;
    NewOrder = std::clamp(NewOrder, 0, count - 1);
    const int old = streams.AudioStreams[static_cast<size_t>(Slot)].Order;
    if (old == NewOrder)
        return;
    for (int i = 0; i < count; ++i) {
        if (i == Slot)
            continue;
        int& order = streams.AudioStreams[static_cast<size_t>(i)].Order;
        if (NewOrder < old && order >= NewOrder && order < old)
            ++order;
        else if (NewOrder > old && order > old && order <= NewOrder)
            --order;
    }
    streams.AudioStreams[static_cast<size_t>(Slot)].Order = NewOrder;
}

bool TStreamSelection::ResetAudioOrder()
{
    bool changed = false;
    for (int i = 0; i < StreamSlotCount; ++i) {
        int& order = state_.StreamSlots.AudioStreams[static_cast<size_t>(i)].Order;
        changed = changed || order != i;
        order = i;
    }
    return changed;
}

bool TStreamSelection::SetStreamLanguage(TSlotKind Kind, int Slot, const QString& Code)
{
    if (!ValidSlot(Slot) || Kind == TSlotKind::Video)
        return false;
    TStreamSlots& streams = state_.StreamSlots;
    const bool audio = Kind == TSlotKind::Audio;
    QString& language = audio ? streams.AudioStreams[static_cast<size_t>(Slot)].Language
                              : streams.TextStreams[static_cast<size_t>(Slot)].Language;
    const int32_t pid = audio ? streams.AudioStreams[static_cast<size_t>(Slot)].Pid : streams.TextStreams[static_cast<size_t>(Slot)].Pid;
    const QString oldCode = language.toLower();
    const QString newCode = Code.toLower();
    if (newCode == oldCode || !pmt_.SetEntryLanguage(pid, newCode.toStdString()))
        return false;
    state_.Log(QStringLiteral("Changed PMT Language_Descriptor for PID %1 from %2 to %3")
                   .arg(PidHex4(pid), oldCode, newCode));
    state_.PmtLanguagesChanged = true;
    TStreamPanel& panel = audio ? streams.AudioPanels[static_cast<size_t>(Slot)] : streams.TextPanels[static_cast<size_t>(Slot)];
    QString oldName = ISO639LanguageName(oldCode);
    if (oldName.isEmpty())
        oldName = oldCode;
    QString newName = ISO639LanguageName(newCode);
    if (newName.isEmpty())
        newName = newCode;
    const int at = oldName.isEmpty() ? -1 : panel.Language.indexOf(oldName, 0, Qt::CaseInsensitive);
    if (at >= 0)
        panel.Language.replace(at, oldName.size(), newName);
    language = newCode;
    if (streams.OnPanelChanged)
        streams.OnPanelChanged(streams, Kind, Slot);
    return true;
}

TPmtStreamEntry TStreamSelection::StreamEntryOf(const TTSPmtEntry& Entry)
{
    TPmtStreamEntry e;
    e.Pid = static_cast<int32_t>(Entry.PID);
    e.StreamType = static_cast<int32_t>(Entry.StreamType);
    e.Description = QString::fromStdString(Entry.Description);
    e.Description.replace(QChar('\r'), QChar('|'));
    e.Language = QString::fromStdString(Entry.Language);
    e.IsAC3 = Entry.IsAC3;
    e.IsDTS = Entry.IsDTS;
    e.IsEAC3 = Entry.IsEAC3;
    e.IsAAC = Entry.IsAAC;
    e.IsTeletext = Entry.IsTeletext;
    e.IsSubtitle = Entry.IsSubtitle;
    const size_t length = std::min<size_t>(Entry.ESInfoLength, Entry.ESInfo.size());
    e.Descriptors.assign(Entry.ESInfo.begin(), Entry.ESInfo.begin() + static_cast<std::ptrdiff_t>(length));
    return e;
}

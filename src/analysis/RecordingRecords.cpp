#include "analysis/RecordingRecords.h"

#include "toolkit/TSPmtReader.h"

#include <algorithm>

TPmtStreamEntry TPmtStreamEntry::Of(const TTSPmtEntry& Entry)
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

bool TPmtStreamEntry::ToPmtEntry(TTSPmtEntry& Entry) const
{
    if (Descriptors.size() > Entry.ESInfo.size())
        return false;
    Entry = TTSPmtEntry();
    Entry.PID = static_cast<uint32_t>(Pid);
    Entry.StreamType = static_cast<uint32_t>(StreamType);
    Entry.Description = Description.toStdString();
    Entry.Language = Language.toStdString();
    Entry.IsAC3 = IsAC3;
    Entry.IsDTS = IsDTS;
    Entry.IsEAC3 = IsEAC3;
    Entry.IsAAC = IsAAC;
    Entry.IsTeletext = IsTeletext;
    Entry.IsSubtitle = IsSubtitle;
    Entry.ESInfoLength = static_cast<uint32_t>(Descriptors.size());
    std::copy(Descriptors.begin(), Descriptors.end(), Entry.ESInfo.begin());
    return true;
}

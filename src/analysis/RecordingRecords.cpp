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

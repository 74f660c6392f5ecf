#include "analysis/TrimmedOpen.h"

#include "analysis/MultiFileList.h"
#include "analysis/RecordingState.h"

#include <algorithm>

void TTrimmedOpen::ProposeCuts(int64_t FileSize, int64_t& StartCut, int64_t& EndCut)
{
    StartCut = EndCut = DefaultCut;
    if (StartCut + EndCut > FileSize)
        StartCut = EndCut = std::max<int64_t>(FileSize, 0) / 10;
}

int64_t TTrimmedOpen::MaxCutFor(int64_t FileSize, int64_t Other)
{
    return Other < FileSize ? std::min(FileSize - Other, MaxCut) : 0;
}

bool TTrimmedOpen::OpenTrimmed(const QString& FileName, int64_t FileSize, int64_t StartCut, int64_t EndCut)
{
    state_.MultiFiles.Clear();
    if (StartCut < 0 || EndCut < 0 || StartCut >= FileSize - EndCut) {
        state_.Log(QStringLiteral("Trimmed open refused: the cuts leave nothing of %1").arg(FileName));
        return false;
    }
    TMultiFileList list(state_);
    if (!list.WriteMultiFileEntry(FileName, StartCut, FileSize - EndCut))
        return false;
    TMultiFile entry;
    entry.FileName = FileName;
    entry.StartByte = StartCut;
    entry.EndByte = FileSize - EndCut;
    state_.MultiFiles.Add(entry);
    if (OnRunAnalysis)
        OnRunAnalysis(*this, 1);
    else
        state_.Log(QStringLiteral("Analysis of %1 requested").arg(state_.MultiFileListName));
    return true;
}

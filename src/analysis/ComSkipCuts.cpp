#include "analysis/ComSkipCuts.h"

#include "analysis/ComSkip.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "timeline/sTimeLine.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"


#include <algorithm>
#include <cmath>

namespace {

// A first cut that begins this near the start leaves no slice before it (seconds).
constexpr double NearStartSeconds = 10.0;
// A rest behind the last cut shorter than this is no slice (27 MHz ticks).
constexpr int64_t ShortRest = 270'000'000;

int64_t SecondsToPosition(double Seconds)
{
    const double ms = std::round(Seconds * 1000.0);
    if (!(ms > 0))
        return 0;
    return MsToPcr(static_cast<uint32_t>(std::min(ms, 4'294'967'295.0)));
}

QByteArray EdlLine(int64_t From, int64_t To)
{
    // QByteArray::number ignores the locale: the file always has points.
    return QByteArray::number(static_cast<double>(From) / PcrTicksPerSecond, 'f', 2) + '\t' +
           QByteArray::number(static_cast<double>(To) / PcrTicksPerSecond, 'f', 2) + "\t0\r\n";
}

} // namespace

bool TComSkipCuts::ImportComSkipCuts(const TComSkip& ComSkip, TsTimeLine& TimeLine)
{
    TimeLine.ClearSlices();
    const TCutCollection& cuts = ComSkip.Cuts();
    const int64_t end = TimeLine.MaxPCR();
    if (cuts.Count() == 0)
        return true;
    const bool near = cuts.GetCut(0)->CutIn() <= NearStartSeconds;
    int64_t previous = 0;
    int n = 1;
    for (int i = 0; i < cuts.Count(); ++i) {
        const TCutItem& cut = *cuts.GetCut(i);
        if (!(i == 0 && near) && end > previous) {
            const int64_t out = std::min(SecondsToPosition(cut.CutIn()), end);
            // Overlapping cuts would give a slice that ends before it begins.
            if (out > previous)
                TimeLine.Slices().AddSlice(QString::number(n++), previous, out);
        }
        previous = std::max(previous, SecondsToPosition(cut.CutOut()));
    }
    if (previous + ShortRest < end)
        TimeLine.Slices().AddSlice(QString::number(n), previous, end);
    TimeLine.Repaint();
    return true;
}

TOutcome<> TComSkipCuts::ExportEdlCutList(const TsTimeLine& TimeLine, const QString& FileName)
{
    const TSliceCollection& slices = TimeLine.Slices();
    if (slices.Count() == 0)
        return QtFailure(FileName, TimeLine.MaxPCR() <= 0
                                       ? QStringLiteral("the time line holds no slice: the recording's duration reads 0")
                                       : QStringLiteral("the time line holds no slice"));
    const int64_t end = TimeLine.MaxPCR();
    const int64_t firstIn = slices.GetSlice(0)->Slice_In_PCR();
    const int64_t lastOut = slices.GetSlice(slices.Count() - 1)->Slice_Out_PCR();
    const bool lead = firstIn / PcrTicksPerSecond > 1;
    const bool trail = std::llabs(lastOut / PcrTicksPerSecond - end / PcrTicksPerSecond) > 1;

    QByteArray text;
    if (lead)
        text += EdlLine(0, firstIn);
    for (int i = 1; i < slices.Count(); ++i)
        text += EdlLine(slices.GetSlice(i - 1)->Slice_Out_PCR(), slices.GetSlice(i)->Slice_In_PCR());
    if (trail)
        text += EdlLine(lastOut, end);

    return TOutputDevice::SaveBytes(FileName, text);
}

QString TComSkipCuts::ComSkipRecordingFile(const TTSPacketReader& Reader)
{
    if (Reader.FileNamesCount() == 0)
        return FileNameFromBytes(QByteArray::fromStdString(Reader.FileName()));
    if (Reader.FileNamesCount() == 1)
        return FileNameFromBytes(QByteArray::fromStdString(Reader.FileNames(0).FileName));
    return {};
}

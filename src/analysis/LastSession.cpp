#include "analysis/LastSession.h"

#include "analysis/RecordingState.h"
#include "timeline/sTimeLine.h"
#include "platform/SystemHelpers.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>

int64_t TLastSession::StoredFileSize() const
{
    const TSettingLookup& settings = state_.Settings();
    const bool high = settings.Exists(LastKey, Last::Last_FileSize);
    const bool low = settings.Exists(LastKey, Last::Last_FileSize2);
    if (!low)
        return 0;
    const int64_t lowValue = static_cast<uint32_t>(settings.ReadInteger(LastKey, Last::Last_FileSize2));
    if (!high)
        return lowValue;
    return (static_cast<int64_t>(static_cast<uint32_t>(settings.ReadInteger(LastKey, Last::Last_FileSize))) << 31) +
           lowValue;
}

bool TLastSession::CheckLastSession(const QString& FileName, int64_t FileSize)
{
    const TSettingLookup& settings = state_.Settings();
    const QString stored = settings.ReadString(LastKey, Last::Last_Filename);
    if (!stored.isEmpty() && stored == FileName && StoredFileSize() == FileSize)
        return true;
    settings.WriteFloat(LastKey, Last::Last_Time, NowAsDays());
    settings.WriteString(LastKey, Last::Last_Filename, FileName);
    settings.WriteInteger(LastKey, Last::Last_FileSize, static_cast<int>(FileSize >> 31));
    settings.WriteInteger(LastKey, Last::Last_FileSize2, static_cast<int>(FileSize & 0x7FFFFFFF));
    settings.Delete(LastKey, Last::Last_CuttingList);
    return false;
}

bool TLastSession::LoadLastCuttingList(TsTimeLine& TimeLine, TsTimeLine& MainTimeLine, const QString& ValueName)
{
    QByteArray bytes;
    if (state_.Settings().ReadBinary(LastKey, ValueName, bytes) && !bytes.isEmpty()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (MainTimeLine.LoadSlicesFromStream(buffer))
            return true;
    }
    TimeLine.ClearSlices();
    TimeLine.Slices().AddSlice(QStringLiteral("1"), 0, MainTimeLine.MaxPCR());
    return false;
}

bool TLastSession::AddErrorAreasToTimeline(TsTimeLine& TimeLine, const QString& ValueName)
{
    QByteArray bytes;
    if (!state_.Settings().ReadBinary(LastKey, ValueName, bytes) || bytes.size() < 4)
        return false;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 count = 0;
    in >> count;
    // Every count read from a stored value is checked against the bytes that are there.
    if (static_cast<qint64>(count) * 16 > bytes.size() - 4)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        qint64 from = 0, to = 0;
        in >> from >> to;
        TimeLine.CutOutRange(from, to);
    }
    return true;
}

bool TLastSession::LoadJobCutList(TsTimeLine& TimeLine, const std::vector<std::pair<int64_t, int64_t>>& CutAreas)
{
    TimeLine.ClearSlices();
    int n = 0;
    for (const auto& [in, out] : CutAreas) {
        if (n >= 100)
            break;
        if (!TimeLine.Slices().AddSlice(QString::number(++n), in, out))
            return false;
    }
    return true;
}

/*
 * Turns the error records of a run into merged error areas, writes them as a text report and can
 * store them as a cut list in the settings. Records and areas live in the shared recording state,
 * so each build replaces the areas that the report and the cut list read. At the end of a run the
 * areas are built on the clock of the file to be shown; if the user asks for a cut, they are
 * rebuilt on the source's clock before being saved.
 */
#include "repair/ErrorAreas.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ClockTexts.h"
#include "shell/LanguageStringDB.h"
#include "toolkit/TimeHelpers.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int ModalCut = 6;
constexpr int CutListStored = 7;

} // namespace

TErrorAreas::TErrorAreas(TRecordingState& State) : state_(State) {}

void TErrorAreas::ClearErrorList()
{
    state_.ClearErrorList();
}

void TErrorAreas::AddErrorRecord(const TErrorRecord& Rec)
{
    if (!state_.ErrorRecords.Full())
        state_.ErrorRecords.Add(Rec);
}

void TErrorAreas::ClearErrorAreas()
{
    state_.ClearErrorAreas();
}

int64_t TErrorAreas::ClockDistance(int64_t A, int64_t B)
{
    return A > B ? A - B : B - A;
}

int TErrorAreas::BuildErrorAreas(bool UseTimeFromStart)
{
    ClearErrorAreas();
    TErrorArea current;
    auto keep = [this](const TErrorArea& Area) {
        if (!state_.ErrorAreas.Full())
            state_.ErrorAreas.Add(Area);
    };
    for (const TErrorRecord& r : state_.ErrorRecords) {
        const int64_t s = UseTimeFromStart ? r.TimeFromStart : r.Pcr;
        if (s < 0)
            continue;
        // A negative duration counts as zero, so an area's end never lies before its start.
        const int64_t e = s + std::max<int64_t>(0, r.Duration);
        if (current.Start >= 0) {
            // Nearness is measured from end to end or from start to start. Zero-length records at
            // 27000000 and 67500000 are 40500000 ticks apart and merge; one at 200000000 then
            // opens a new area.
            if (ClockDistance(current.End, e) < AreaGap || ClockDistance(current.Start, s) < AreaGap) {
                ++current.RecordCount;
                current.Start = std::min(current.Start, s);
                current.End = std::max(current.End, e);
                continue;
            }
            // A lone record far from the next one is no area of its own.
            if (current.RecordCount > 1 || (s >= current.Start && e <= current.End))
                keep(current);
        }
        current = TErrorArea{s, e, 1};
    }
    // The last area has no following record to close it, so it is kept here, again only if it
    // merged at least two records.
    if (current.RecordCount > 1)
        keep(current);
    return state_.ErrorAreas.Count();
}

QStringList TErrorAreas::ProblemReportLines() const
{
    QStringList lines;
    for (const TErrorArea& a : state_.ErrorAreas)
        lines << QStringLiteral("%1 ; %2 ; %3").arg(PcrText(a.Start), PcrText(a.End - a.Start)).arg(a.RecordCount);
    return lines;
}

QString TErrorAreas::ProblemReportName(const QString& FileName)
{
    const QFileInfo info(FileName);
    // Only the last suffix is removed: "film.cut.ts" gives "film.cut_problem.txt".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("_problem.txt"));
}

bool TErrorAreas::WriteProblemReport(const QString& FileName)
{
    const QString name = ProblemReportName(FileName);
    QString text;
    for (const QString& l : ProblemReportLines())
        text += l + QStringLiteral("\r\n");
    const QByteArray bytes = EncodeWindows1252(text);
    QString error;
    if (!TOutputDevice::SaveBytes(name, bytes, &error)) {
        state_.Log(QStringLiteral("Error while saving problem report ") + name + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

int TErrorAreas::ShowErrorAreas(const QString& FileName)
{
    if (!NativeExists(FileName))
        return 0;
    // The report is written even when no window is attached, and a failed write does not keep the
    // window from opening.
    WriteProblemReport(FileName);
    if (!OnShowErrorAreaWindow)
        return 0;
    if (OnShowErrorAreaWindow(*this, FileName, ProblemReportLines()) != ModalCut)
        return 0;
    // The cut list applies to the source recording, so areas built on the output clock must be
    // replaced by source positions before saving.
    BuildErrorAreas(true);
    const QString source = state_.Settings().ReadString(LastKey, Last::Last_Filename);
    if (source.isEmpty())
        return 0;
    SaveErrorAreas(source);
    return CutListStored;
}

// The block is a 32-bit count followed by two 64-bit clocks per area, all little-endian, so two
// areas take 36 bytes. Whatever reads the setting depends on this layout.
void TErrorAreas::SaveErrorAreas(const QString& FileName)
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << static_cast<qint32>(state_.ErrorAreas.Count());
    for (const TErrorArea& a : state_.ErrorAreas) {
        const int64_t start = a.Start - CutMargin;
        const int64_t end = a.End + CutMargin;
        // The margin may reach before the start of the recording, so it is clamped: an area from
        // 10000000 to 50000000 is stored as 0 to 77000000.
        out << static_cast<qint64>(start > 0 ? start : 0) << static_cast<qint64>(end > 0 ? end : 0);
    }
    state_.Settings().WriteBinary(LastKey, Last::Last_ErrorAreasCuttingList, block);
    state_.Settings().WriteString(LastKey, Last::Last_ErrorAreasFilename, FileName);
}

int TErrorAreas::ShowRunErrorAreas(bool CheckMode, const QString& RecordingName, const QString& OutputName)
{
    if (state_.ErrorRecords.IsEmpty())
        return 0;
    if (CheckMode) {
        // The source's own positions: a check run writes no file whose clock the records could follow.
        if (BuildErrorAreas(true) > 0)
            return ShowErrorAreas(RecordingName);
        return 0;
    }
    // A fix run uses the output clocks, so that the rows match positions in the file it wrote.
    if (BuildErrorAreas(false) > 0)
        return ShowErrorAreas(OutputName);
    return 0;
}

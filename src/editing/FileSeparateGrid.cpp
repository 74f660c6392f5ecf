#include "editing/FileSeparateGrid.h"

#include "analysis/RecordingRecords.h"
#include "analysis/StreamTimings.h"

#include <algorithm>
#include <cmath>

namespace {

// The extension from the last dot of the name part on ("." for a name ending in a dot, empty without one).
int ExtensionStart(const QString& Name)
{
    const int dot = Name.lastIndexOf(QLatin1Char('.'));
    const int separator = std::max(Name.lastIndexOf(QLatin1Char('/')), Name.lastIndexOf(QLatin1Char('\\')));
    return dot > separator ? dot : -1;
}

} // namespace

TFileSeparateTexts TFileSeparateTexts::English()
{
    return {QStringLiteral("Split into multiple files"), QStringLiteral("Cancel"), QStringLiteral("Add"),
            QStringLiteral("Delete"), QStringLiteral("Select the areas to be assigned to other files"),
            QStringLiteral("Area"), QStringLiteral("File"), QStringLiteral("Filename"), QStringLiteral("Enter filename")};
}

TFileSeparateTexts TFileSeparateTexts::German()
{
    return {QStringLiteral("Aufteilung der Schnittbereiche auf mehrere Dateien"), QStringLiteral("Abbrechen"),
            QStringLiteral("Hinzufügen"), QStringLiteral("Entfernen"),
            QStringLiteral("Wählen sie die Bereiche aus, die auf andere Dateien aufgeteilt werden sollen"),
            QStringLiteral("Bereich"), QStringLiteral("Datei"), QStringLiteral("Dateiname"),
            QStringLiteral("Dateiname angeben")};
}

void TFileSeparateGrid::EnsureRow(int Row)
{
    if (Row < 0)
        return;
    if (static_cast<int>(marks_.size()) <= Row) {
        marks_.resize(static_cast<size_t>(Row) + 1, std::vector<bool>(static_cast<size_t>(colCount_), false));
        names_.resize(static_cast<size_t>(Row) + 1);
    }
}

void TFileSeparateGrid::Load(TFileSeparateEntry& Plan)
{
    const int areas = std::clamp(Plan.CutAreaCount, 0, MaxCutAreas);
    const int files = std::clamp(Plan.FileCount, 0, MaxAreaFiles);
    colCount_ = areas + 1;
    rowCount_ = files + 1;
    marks_.assign(static_cast<size_t>(rowCount_), std::vector<bool>(static_cast<size_t>(colCount_), false));
    names_.assign(static_cast<size_t>(rowCount_), QString());
    for (int r = 1; r < rowCount_; ++r) {
        TAreaFile& file = Plan.Files[static_cast<size_t>(r - 1)];
        if (file.FileName.isEmpty())
            file.FileName = texts_.FileWord + QStringLiteral("_%1.ts").arg(r);
        names_[static_cast<size_t>(r)] = file.FileName;
        for (int c = 1; c < colCount_; ++c)
            marks_[static_cast<size_t>(r)][static_cast<size_t>(c)] = file.FirstCutArea <= c - 1 && c - 1 <= file.LastCutArea;
    }
    suppressSelect_ = false;
    UpdateButtons();
}

void TFileSeparateGrid::Store(TFileSeparateEntry& Plan) const
{
    Plan.FileCount = 0;
    for (int r = 1; r < rowCount_ && Plan.FileCount < MaxAreaFiles; ++r) {
        int lowest = -1, highest = -1;
        for (int c = 1; c < colCount_; ++c)
            if (Marked(c, r)) {
                if (lowest < 0)
                    lowest = c;
                highest = c;
            }
        if (lowest < 0)
            continue;
        TAreaFile& file = Plan.Files[static_cast<size_t>(Plan.FileCount++)];
        file.FirstCutArea = lowest - 1;
        file.LastCutArea = highest - 1;
        file.FileName = FileName(r);
    }
}

QString TFileSeparateGrid::Cell(int Col, int Row) const
{
    if (Row == 0)
        return Col == 0 ? texts_.FileNameTitle : texts_.AreaWord + QStringLiteral(" %1").arg(Col);
    if (Col == 0)
        return FileName(Row);
    return Marked(Col, Row) ? QString::fromLatin1(Mark) : QString();
}

bool TFileSeparateGrid::Marked(int Col, int Row) const
{
    if (Row < 1 || Col < 1 || Col >= colCount_ || Row >= static_cast<int>(marks_.size()))
        return false;
    return marks_[static_cast<size_t>(Row)][static_cast<size_t>(Col)];
}

void TFileSeparateGrid::SetMark(int Col, int Row, bool On)
{
    if (Row < 1 || Col < 1 || Col >= colCount_ || Row > MaxAreaFiles)
        return;
    EnsureRow(Row);
    marks_[static_cast<size_t>(Row)][static_cast<size_t>(Col)] = On;
}

QString TFileSeparateGrid::FileName(int Row) const
{
    return Row >= 1 && Row < static_cast<int>(names_.size()) ? names_[static_cast<size_t>(Row)] : QString();
}

void TFileSeparateGrid::SetFileName(int Row, const QString& Name)
{
    if (Row < 1 || Row >= rowCount_)
        return;
    names_[static_cast<size_t>(Row)] = Name;
}

int TFileSeparateGrid::CountMarks(int Col) const
{
    int n = 0;
    for (int r = 1; r < rowCount_; ++r)
        n += Marked(Col, r) ? 1 : 0;
    return n;
}

int TFileSeparateGrid::LastMarkedColumn(int Row) const
{
    for (int c = colCount_ - 1; c >= 1; --c)
        if (Marked(c, Row))
            return c;
    return colCount_ - 1;
}

bool TFileSeparateGrid::IsComplete() const
{
    for (int c = 1; c < colCount_; ++c)
        if (CountMarks(c) != 1)
            return false;
    return true;
}

void TFileSeparateGrid::UpdateButtons()
{
    okEnabled_ = IsComplete();
    deleteEnabled_ = rowCount_ - 1 > 1;
    addEnabled_ = rowCount_ - 1 < AreaColumns();
}

bool TFileSeparateGrid::MarkedAnywhere(int Col) const
{
    for (int r = 1; r < static_cast<int>(marks_.size()); ++r)
        if (Marked(Col, r))
            return true;
    return false;
}

void TFileSeparateGrid::ClearUpToBelow(int Col, int Row)
{
    for (int r = Row + 1; r < static_cast<int>(marks_.size()); ++r)
        for (int c = 1; c <= Col && c < colCount_; ++c)
            SetMark(c, r, false);
}

void TFileSeparateGrid::MarkUnassignedAfter(int Col, int Row)
{
    for (int c = Col + 1; c < colCount_; ++c)
        if (!MarkedAnywhere(c))
            SetMark(c, Row, true);
}

void TFileSeparateGrid::SelectCell(int ACol, int ARow)
{
    if (suppressSelect_ || ACol < 1 || ACol >= colCount_ || ARow < 1 || ARow >= rowCount_)
        return;
    const int c = ACol, r = ARow, n = AreaColumns();
    if (r == 1) {
        for (int k = 1; k < colCount_; ++k)
            SetMark(k, 1, k <= c);
        if (c <= n) {
            ClearUpToBelow(c, 1);
            MarkUnassignedAfter(c, 2);
        }
    } else if (!Marked(c, r) && !Marked(c, r - 1)) {
        const int last = LastMarkedColumn(r - 1);
        if (last >= c)
            return;
        for (int k = 1; k < colCount_; ++k)
            SetMark(k, r, k > last && k <= c);
        ClearUpToBelow(c, r);
        MarkUnassignedAfter(c, r + 1);
    } else if (c > 1 && !Marked(c, r) && Marked(c, r - 1) && Marked(c - 1, r - 1)) {
        for (int k = c; k <= n; ++k) {
            SetMark(k, r - 1, false);
            SetMark(k, r, true);
        }
    }
    UpdateButtons();
}

QString TFileSeparateGrid::ProposedFileName() const
{
    return texts_.FileWord + QStringLiteral("_%1.ts").arg(rowCount_);
}

void TFileSeparateGrid::AddFile(const QString* Answer)
{
    if (Answer && rowCount_ - 1 < AreaColumns() && rowCount_ <= MaxAreaFiles) {
        const int r = rowCount_++;
        EnsureRow(r);
        names_[static_cast<size_t>(r)] = RenamedFileName(*Answer);
        suppressSelect_ = false;
        SelectCell(r, r);
    }
    suppressSelect_ = false;
    UpdateButtons();
}

void TFileSeparateGrid::DeleteFile()
{
    if (rowCount_ - 1 > 1) {
        const int r = --rowCount_;
        // A removed row does not come back with its marks.
        for (int c = 1; c < colCount_; ++c)
            SetMark(c, r, false);
        names_[static_cast<size_t>(r)].clear();
    }
    UpdateButtons();
}

QString TFileSeparateGrid::RenamedFileName(const QString& Answer)
{
    const int start = ExtensionStart(Answer);
    if (start >= 0 && start < Answer.size() - 1)
        return Answer;
    return (start >= 0 ? Answer.left(start) : Answer) + QStringLiteral(".ts");
}

int TFileSeparateGrid::ShownAreaColumnWidth() const
{
    return AreaColumns() > 0 ? 360 / AreaColumns() : 0;
}

QString TFileSeparateGrid::AreaTitle(int Col) const
{
    return texts_.AreaWord + QStringLiteral(" %1").arg(Col);
}

TFileSeparateGrid::TColumnLayout TFileSeparateGrid::ResizedColumns(int GridWidth) const
{
    TColumnLayout layout;
    const int areas = AreaColumns();
    if (areas <= 0) {
        layout.NameWidth = GridWidth - 24;
        return layout;
    }
    const int shrink = static_cast<int>(std::nearbyint((GridWidth - 551) / 5.0));
    layout.AreaWidth = (GridWidth - 144 - shrink) / areas;
    for (int c = 1; c <= areas; ++c)
        layout.AreaTitles.push_back(layout.AreaWidth >= 64 ? AreaTitle(c) : QString::number(c));
    layout.NameWidth = GridWidth - layout.AreaWidth * areas - 24;
    return layout;
}

TFileSeparateCellLook TFileSeparateGrid::CellLook(int Col, int Row) const
{
    TFileSeparateCellLook look;
    look.Marked = Marked(Col, Row);
    if (!look.Marked) {
        look.LineBottom = Row == rowCount_ - 1;
        look.LineRight = Col == colCount_ - 1;
        return look;
    }
    look.LineTop = look.LineBottom = true;
    look.LineLeft = !Marked(Col - 1, Row);
    look.RightInFill = Marked(Col + 1, Row);
    look.LineRight = !look.RightInFill;
    return look;
}

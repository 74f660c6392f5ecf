#pragma once

#include <QString>

#include <vector>

struct TFileSeparateEntry;

// The texts of the split dialog.
struct TFileSeparateTexts {
    QString Caption, Cancel, Add, Delete, Label;
    QString AreaWord, FileWord, FileNameTitle, FileNamePrompt;
    static TFileSeparateTexts English();
    // The German source texts; the window passes them through the language database.
    static TFileSeparateTexts German();
};

// How the window draws a cell of the area part of the grid: a marked run of areas shows as one box.
struct TFileSeparateCellLook {
    bool Marked = false;
    bool LineTop = false;
    bool LineBottom = false;
    bool LineLeft = false;
    bool LineRight = false;
    // Marked cells only: the right edge in the fill colour instead of black (the run goes on).
    bool RightInFill = false;
};

// What the split dialog shows and edits: row 0 holds the titles, row r >= 1 is output file r with its name
// in column 0 and the mark "XXX" in column c when area c (slice c - 1) goes into that file. Clicks assign
// runs of areas to files so that the files keep the areas in order; OK is offered only when every area
// belongs to exactly one file. Marks written into a row that is not shown yet are kept and show when the
// row is added.
class TFileSeparateGrid {
public:
    static constexpr const char* Mark = "XXX";

    void SetTexts(const TFileSeparateTexts& Value) { texts_ = Value; }
    const TFileSeparateTexts& Texts() const { return texts_; }

    // Fills the grid from the plan; files without a name get FileWord_<row>.ts, stored into the plan.
    void Load(TFileSeparateEntry& Plan);
    // The plan after OK: one entry per row with marks, from its lowest to its highest marked area.
    void Store(TFileSeparateEntry& Plan) const;

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    int AreaColumns() const { return colCount_ - 1; }
    QString Cell(int Col, int Row) const;
    bool Marked(int Col, int Row) const;
    QString FileName(int Row) const;
    void SetFileName(int Row, const QString& Name);

    int CountMarks(int Col) const;
    // The highest marked column of a row; the last column when the row has none.
    int LastMarkedColumn(int Row) const;
    bool IsComplete() const;

    void UpdateButtons();
    bool OkEnabled() const { return okEnabled_; }
    bool AddEnabled() const { return addEnabled_; }
    bool DeleteEnabled() const { return deleteEnabled_; }

    bool SuppressSelect() const { return suppressSelect_; }
    void SetSuppressSelect(bool Value) { suppressSelect_ = Value; }
    // A click on cell (ACol, ARow) of the area part.
    void SelectCell(int ACol, int ARow);

    // Add: the name proposed for the new row; then the answer of the input query (nullptr: cancelled).
    QString ProposedFileName() const;
    void AddFile(const QString* Answer);
    void DeleteFile();

    // Renaming a file row: the name that an answer of the input box gives.
    static QString RenamedFileName(const QString& Answer);

    // Column widths: when the dialog shows, and when the grid is GridWidth pixels wide.
    int ShownAreaColumnWidth() const;
    struct TColumnLayout {
        int NameWidth = 0;
        int AreaWidth = 0;
        std::vector<QString> AreaTitles;
    };
    TColumnLayout ResizedColumns(int GridWidth) const;
    QString AreaTitle(int Col) const;

    TFileSeparateCellLook CellLook(int Col, int Row) const;

private:
    void SetMark(int Col, int Row, bool On);
    void EnsureRow(int Row);
    void ClearUpToBelow(int Col, int Row);
    void MarkUnassignedAfter(int Col, int Row);
    bool MarkedAnywhere(int Col) const;

    TFileSeparateTexts texts_ = TFileSeparateTexts::English();
    int colCount_ = 1;
    int rowCount_ = 1;
    // Per row (row 0 unused) the marks of columns 0 .. colCount_ - 1 and the file name.
    std::vector<std::vector<bool>> marks_;
    std::vector<QString> names_;
    bool suppressSelect_ = false;
    bool okEnabled_ = false;
    bool addEnabled_ = false;
    bool deleteEnabled_ = false;
};

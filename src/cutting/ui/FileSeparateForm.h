#pragma once

#include "editing/FileSeparateGrid.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
struct TFileSeparateEntry;

// The split dialog: a grid of output files (rows) against the wanted areas (columns) in which clicks
// hand runs of areas to files, with buttons to add and delete files. OK is offered only while every area
// belongs to exactly one file.
class TFileSeparateForm : public QDialog {
public:
    explicit TFileSeparateForm(QWidget* parent = nullptr);

    // The texts (already translated) and the plan to show; Store writes the dialog's plan back.
    void SetTexts(const TFileSeparateTexts& Texts);
    void Load(TFileSeparateEntry& Plan);
    void Store(TFileSeparateEntry& Plan) const { grid_.Store(Plan); }

    TFileSeparateGrid& Grid() { return grid_; }
    QTableWidget& StringGrid1() const { return *table_; }
    QPushButton& AddButton() const { return *add_; }
    QPushButton& DeleteButton() const { return *delete_; }
    QPushButton& OkButton() const { return *ok_; }

    // The name a file row gets from the answer of the rename box or the add query: no folders, ".ts"
    // when it has no extension. The answer comes from the person; the value is put into the output folder.
    static QString SafeFileName(const QString& Answer);
    // Asks for a file name (Title, Prompt, proposed Name); false when cancelled. Tests replace it.
    std::function<bool(const QString& Title, const QString& Prompt, QString& Name)> AskFileName;

    // ---- Handlers (public for the tests) ----
    void CellClicked(int Row, int Col);
    void AddClick();
    void DeleteClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();
    // The area columns at AreaWidth with their titles, the name column in the rest of the grid's width.
    void SetColumns(int AreaWidth, const QStringList& Titles, int NameWidth);

    TFileSeparateGrid grid_;
    QLabel* label_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QStringList areaTitles_;
};

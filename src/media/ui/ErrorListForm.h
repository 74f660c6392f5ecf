#pragma once

#include "shell/EngineHost.h"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>

class QPushButton;
class QTableWidget;
class TLanguageChoice;

// The error-area window of a run: one row per error area (number, begin, duration, errors); a double
// click or "Play" plays the selected area in the preview window, the cut button (hidden until the window is
// filled) closes the window with modal result mrYes.
class TErrorListForm : public QDialog {
public:
    static constexpr int ModalClose = static_cast<int>(TModalResult::mrOk);
    static constexpr int ModalCut = static_cast<int>(TModalResult::mrYes);

    explicit TErrorListForm(QWidget* parent = nullptr);

    QTableWidget& StringGrid1() const { return *grid_; }
    QPushButton& CloseButton() const { return *closeButton_; }
    QPushButton& sBitBtn2() const { return *playButton_; }  // "Play"
    QPushButton& CutButton() const { return *cutButton_; }

    // The recording the areas belong to.
    QString FileName;
    bool English = false;
    // The main window's preview of a stretch: file, begin and duration on the 27 MHz clock.
    std::function<void(const QString& FileName, int64_t StartPcr, int64_t DurationPcr)> ShowPreview;

    // Texts in the interface's language, and the rows of the problem report ("<begin> ; <duration> ;
    // <errors>") as the grid; the window's height follows the rows.
    void Fill(TLanguageChoice& Language, const QStringList& Rows);

    void StringGrid1DblClick();
    void sBitBtn2Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaySelectedArea();

    QTableWidget* grid_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* playButton_ = nullptr;
    QPushButton* cutButton_ = nullptr;
};

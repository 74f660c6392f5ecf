#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QFrame;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
class TCylinderChart;
class TFinalOverview;
class TzymStringGrid;

// The result window of a fix or check run: the errors and warnings per output stream, their totals on
// coloured panels, the file size before and after with the deleted share and the film length with the
// share of deleted commercials as stacked cylinders, and a button that opens the run's log file.
class TFinalOverviewForm : public QDialog {
public:
    explicit TFinalOverviewForm(QWidget* parent = nullptr);

    // Takes the texts and values; a check run hides the statistics and narrows the window.
    void ShowOverview(const TFinalOverview& Overview);

    // The deleted part of the file as the upper cylinder over the size after.
    void ShowSizeShare(int64_t SizeAfter, int64_t SizeBefore);
    // The deleted commercials over the film; without commercials their column goes.
    void ShowCommercialShare(int FilmMinutes, int CommercialMinutes);
    // Text and shadow colour of the label and the look of its panel for a status colour (0x00BBGGRR).
    static void SetPanelState(QLabel* Label, uint32_t Colour);

    const QString& LogFileName() const { return logFileName_; }
    void SetLogFileName(const QString& Value) { logFileName_ = Value; }
    // The "Logfile" button: the log in a viewer, when it was written.
    void sBitBtn2Click();

    QGroupBox* sGroupBox1 = nullptr;    // statistics
    QFrame* sPanel4 = nullptr;          // size before
    QFrame* sPanel1 = nullptr;
    TCylinderChart* CylinderChart1 = nullptr;
    QLabel* sLabelFX1 = nullptr;
    QFrame* sPanel5 = nullptr;          // size after
    QFrame* sPanel2 = nullptr;
    TCylinderChart* sGauge1 = nullptr;
    TCylinderChart* sGauge2 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLabel* sLabelFX5 = nullptr;
    QLabel* sLabelFX6 = nullptr;
    QFrame* sPanel3 = nullptr;          // film length
    QFrame* sPanel6 = nullptr;
    TCylinderChart* CylinderChart2 = nullptr;
    TCylinderChart* CylinderChart3 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabelFX2 = nullptr;
    QLabel* sLabelFX7 = nullptr;
    QGroupBox* sGroupBox2 = nullptr;    // problems
    QFrame* ErrorPanel = nullptr;
    QLabel* sLabelFX19 = nullptr;
    QLabel* sLabelFX20 = nullptr;
    QFrame* WarningPanel = nullptr;
    QLabel* sLabelFX3 = nullptr;
    QLabel* sLabelFX4 = nullptr;
    TzymStringGrid* zymStringGrid1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;

private:
    void zymStringGrid1DrawCell(int Col, int Row, const QRect& Rect, QPainter& Painter);
    void NarrowBy(int Width);

    QString logFileName_;
};

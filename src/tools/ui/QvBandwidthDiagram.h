#pragma once

#include "tools/BandwidthBuckets.h"

#include <QColor>
#include <QRect>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

class QPrinter;

// The bitrate of a stream over time as bars, one per entry, over a grid in minutes and Mbit/s, with the
// average as a line. Everything is drawn into a buffer of the widget's size, which is also what is printed.
class TQvBandwidthDiagram : public QWidget {
public:
    static constexpr int EntryBlock = 6'000;
    static constexpr int MarginLeft = 40;
    static constexpr int MarginRight = 20;

    explicit TQvBandwidthDiagram(QWidget* parent = nullptr);

    QColor Color() const { return color_; }
    void SetColor(QColor Value);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& Value);
    const QString& DiagramTitle() const { return diagramTitle_; }
    void SetDiagramTitle(const QString& Value);
    QFont DiagramTitleFont() const { return diagramTitleFont_; }
    void SetDiagramTitleFont(const QFont& Value);
    QColor DiagramTitleColor() const { return diagramTitleColor_; }
    void SetDiagramTitleColor(QColor Value);
    const QString& X_Caption() const { return xCaption_; }
    void SetX_Caption(const QString& Value);
    const QString& Y_Caption() const { return yCaption_; }
    void SetY_Caption(const QString& Value);
    int DurationInMinutes() const { return durationInMinutes_; }
    // At least 10.
    void SetDurationInMinutes(int Value);
    int MaxBandwidthInKBit() const { return maxBandwidthInKBit_; }
    // At least 1.
    void SetMaxBandwidthInKBit(int Value);
    int MarginTop() const { return marginTop_; }
    void SetMarginTop(int Value);
    int MarginBottom() const { return marginBottom_; }
    void SetMarginBottom(int Value);
    bool ShowAverage() const { return showAverage_; }
    void SetShowAverage(bool Value);
    QColor GridColor() const { return gridColor_; }
    void SetGridColor(QColor Value) { gridColor_ = Value; }

    // Appends an entry; the average is the sum of all values over the largest time (kbit/s).
    void AddEntry(int32_t Time, int32_t Value);
    void ClearEntries();
    const std::vector<TBWEntry>& Entries() const { return entries_; }
    int32_t Average() const { return average_; }

    void Redraw();
    const QImage& Buffer() const { return buffer_; }
    // Where the last Redraw put its texts (the faint diagram title aside, a watermark), so that they can be
    // checked for contrast like the texts of widgets.
    const std::vector<QRect>& PaintedTextRects() const { return paintedTexts_; }
    // The x positions of the time grid lines for the current size.
    std::vector<int> TimeGridPositions() const;
    // The buffer scaled to the printable page, keeping its proportions; false when printing failed.
    bool PrintDiagram(QPrinter& Printer);
    // The size the buffer takes on a page of PageSize.
    static QSizeF PrintSize(QSizeF Image, QSizeF Page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawBars(class QPainter& Painter, int L, int T, int R, int B);
    void DrawAverage(QPainter& Painter, int L, int R, int B, double YScale);
    void DrawGrid(QPainter& Painter, int L, int T, int R, int B);

    QColor color_ = QColor(255, 255, 255);
    QString caption_;
    QString diagramTitle_;
    QFont diagramTitleFont_;
    QColor diagramTitleColor_ = Qt::black;
    QString xCaption_ = QStringLiteral("Time (minutes)");
    QString yCaption_ = QStringLiteral("Bitrate (Mbps)");
    int durationInMinutes_ = 120;
    int maxBandwidthInKBit_ = 40'000;
    int marginTop_ = 20;
    int marginBottom_ = 40;
    bool showAverage_ = false;
    QColor gridColor_ = QColor(0, 0, 0, 0x7F);
    std::vector<TBWEntry> entries_;
    int32_t average_ = 0;
    QImage buffer_;
    std::vector<QRect> paintedTexts_;
};

#pragma once

#include "media/QuorvinPlayerCore.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class TPlayerFullscreenForm;

// The preview player as a control: the player of TQuorvinPlayerCore and the painting of its frames, of
// the pipeline being built and of its errors. Frames reach it from the play thread by queued calls and
// are painted on the UI thread only. Full screen shows the frames on a frameless full-screen window.
class TQuorvinPlayer : public QWidget, public TQuorvinPlayerCore {
public:
    explicit TQuorvinPlayer(QWidget* parent = nullptr);
    ~TQuorvinPlayer() override;

    std::function<void(TQuorvinPlayer& Sender)> OnClick;
    std::function<void(TQuorvinPlayer& Sender)> OnDblClick;

    QColor Color() const { return color_; }
    void SetColor(const QColor& Value);
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* Menu);

    // The properties of the pipeline's element of that name in a read-only window captioned with the
    // name; "Filter not Found <name>" and false when the pipeline has no such element.
    bool ShowFilterProperties(const QString& Name);
    // Menu is refilled with an item per element of the pipeline (GetFilterNames); choosing one shows
    // its properties.
    void FillFiltersMenu(QMenu& Menu);

    // The frame being shown (empty before the first).
    const QImage& CurrentFrame() const { return frame_; }
    TPlayerFullscreenForm* FullscreenForm() const { return fullscreenForm_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    void Repaint() override;
    void ShowFrame(const QImage& Frame) override;
    QSize ClientSize() const override { return size(); }
    void ApplyFullscreen(bool On) override;

private:
    friend class TPlayerFullscreenForm;
    void PaintIdle(QPainter& Painter);
    void PaintBuildDiagram(QPainter& Painter);
    void PaintCornerMarks(QPainter& Painter);
    void PaintVideo(QPainter& Painter, const QRect& Area);

    QColor color_ = Qt::black;
    QMenu* popupMenu_ = nullptr;
    QImage frame_;
    QPointer<TPlayerFullscreenForm> fullscreenForm_;
};

// The frameless full-screen window of a player: it paints the player's frames; closing it or Alt+Enter
// ends full screen.
class TPlayerFullscreenForm : public QWidget {
public:
    explicit TPlayerFullscreenForm(TQuorvinPlayer& Player);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TQuorvinPlayer& player_;
};

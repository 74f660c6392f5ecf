#pragma once

#include <QWidget>

#include <functional>

class TQuorvinPlayerCore;
class TThumbnailViewer;

// A tool window with a grid of captioned thumbnails of the recording: choosing one moves the cut editor's
// player to the thumbnail's time. The editor fills the grid while it captures thumbnails and saves it when
// the window closes; the window itself only navigates and remembers its place under Positions.
class TQuickselectForm : public QWidget {
public:
    explicit TQuickselectForm(QWidget* parent = nullptr);

    TThumbnailViewer& ThumbnailViewer1() const { return *viewer_; }
    // The editor's player; the editor clears it before it frees the player.
    TQuorvinPlayerCore* Player = nullptr;
    // Set while thumbnails are being captured: a choice then does not move the player.
    bool Busy = false;
    // The editor's close handler; without one the window just closes.
    std::function<void(TQuickselectForm& Sender)> OnClose;

    // Seeks the player to the thumbnail's caption time, unless busy or the thumbnail has no caption.
    void ThumbnailViewer1SelectThumbnail(int Index);
    // The stored place; never stored: beside the editor that owns the window.
    void RestorePosition();
    // Nothing while minimised.
    void SavePosition();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Where a window of Size goes first: beside its owner, within the screen.
    QPoint PlaceBesideOwner(const QSize& Size) const;

    TThumbnailViewer* viewer_ = nullptr;
};

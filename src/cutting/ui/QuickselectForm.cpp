#include "cutting/ui/QuickselectForm.h"

#include "media/QuorvinPlayerCore.h"
#include "platform/WindowPositions.h"
#include "shell/ui/ThumbnailViewer.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const PositionKeyWord = "QuickSelectForm";

} // namespace

TQuickselectForm::TQuickselectForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("QuickselectForm"));
    setWindowTitle(QStringLiteral("QuickselectForm"));
    resize(606, 341);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    viewer_ = new TThumbnailViewer(this);
    viewer_->setObjectName(QStringLiteral("ThumbnailViewer1"));
    viewer_->SetThumbWidth(120);
    viewer_->SetThumbHeight(120);
    viewer_->SetThumbBorderSpace(2);
    viewer_->SetThumbBorderBottomSpace(15);
    viewer_->SetThumbBorderWidth(1);
    viewer_->SetThumbBorderColor(QColor(0x80, 0x80, 0x80));
    QFont caption(QStringLiteral("Arial"));
    caption.setBold(true);
    viewer_->SetThumbCaptionFont(caption);
    viewer_->SetThumbCaptionAlignment(TThumbCaptionAlignment::Center);
    viewer_->SetThumbCaptionVerticalAlignment(TThumbCaptionVerticalAlignment::Bottom);
    viewer_->SetThumbAR(TThumbAR::tar_1x1);
    viewer_->OnSelectThumbnail = [this](TThumbnailViewer*, int Index) { ThumbnailViewer1SelectThumbnail(Index); };
    layout->addWidget(viewer_);
}

void TQuickselectForm::ThumbnailViewer1SelectThumbnail(int Index)
{
    const TThumbnailItem* item = viewer_->Thumbnails().GetItem(Index);
    if (!item || item->Caption().isEmpty() || Busy || !Player)
        return;
    const int64_t pts = TQuorvinPlayerCore::TimeTextToPts(item->Caption());
    Player->SeekToMs(static_cast<uint32_t>(std::max<int64_t>(0, pts / 90)));
}

void TQuickselectForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RestorePosition();
}

void TQuickselectForm::RestorePosition()
{
    const TWindowGeometry shown{y(), x(), height(), width()};
    TWindowGeometry geometry = shown;
    RestoreWindowPosition(QString::fromLatin1(PositionKeyWord), geometry);
    if (geometry.Top != shown.Top || geometry.Left != shown.Left)
        move(geometry.Left, geometry.Top);
    if (geometry.Height != shown.Height || geometry.Width != shown.Width)
        resize(geometry.Width, geometry.Height);
}

void TQuickselectForm::SavePosition()
{
    SaveWindowPosition(QString::fromLatin1(PositionKeyWord), {y(), x(), height(), width()}, isMinimized());
}

void TQuickselectForm::closeEvent(QCloseEvent* event)
{
    if (OnClose) {
        // The editor's handler saves the grid and frees the window.
        event->ignore();
        OnClose(*this);
        return;
    }
    QWidget::closeEvent(event);
}

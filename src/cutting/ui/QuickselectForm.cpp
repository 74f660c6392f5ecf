#include "cutting/ui/QuickselectForm.h"

#include "media/QuorvinPlayerCore.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "platform/WindowPositions.h"
#include "shell/ui/ThumbnailViewer.h"

#include <QCloseEvent>
#include <QScreen>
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
    // Kept as the client area, as it is stored: the frame is not known before the window manager has
    // put one around the window.
    const QRect shown = geometry();
    TWindowGeometry place{shown.top(), shown.left(), shown.height(), shown.width()};
    const QString key = QString::fromLatin1(PositionKeyWord);
    if (!RegValueExists(PositionsKey, key + QStringLiteral("_Top")) && !RegValueExists(PositionsKey, key + QStringLiteral("_Left"))) {
        const QPoint beside = PlaceBesideOwner(shown.size());
        place.Left = beside.x();
        place.Top = beside.y();
    }
    RestoreWindowPosition(key, place);
    const QRect restored(place.Left, place.Top, place.Width, place.Height);
    if (restored != shown)
        setGeometry(restored);
}

QPoint TQuickselectForm::PlaceBesideOwner(const QSize& Size) const
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : this->screen();
    if (!owner || !screen)
        return geometry().topLeft();
    const QRect free = screen->availableGeometry();
    const QRect frame = owner->frameGeometry();
    const QRect client = owner->geometry();
    // The title bar and borders this window will get, taken to be those of its owner.
    const int titleBar = client.top() - frame.top();
    const int border = client.left() - frame.left();
    const int top = std::clamp(client.top(), free.top() + titleBar, std::max(free.top() + titleBar, free.bottom() - Size.height()));
    // Beside the editor where the screen has room, so that neither its player nor its buttons are hidden;
    // else over the top of the editor's right side, which holds the cutting list.
    if (frame.right() + 2 * border + Size.width() < free.right())
        return QPoint(frame.right() + 1 + border, top);
    if (frame.left() - 2 * border - Size.width() > free.left())
        return QPoint(frame.left() - border - Size.width(), top);
    const int left = std::clamp(client.right() - Size.width() - 8, free.left() + border, std::max(free.left() + border, free.right() - Size.width()));
    return QPoint(left, std::max(client.top() + 8, top));
}

void TQuickselectForm::SavePosition()
{
    const QRect place = geometry();
    SaveWindowPosition(QString::fromLatin1(PositionKeyWord), {place.top(), place.left(), place.height(), place.width()},
                       isMinimized());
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

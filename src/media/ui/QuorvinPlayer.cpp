#include "media/ui/QuorvinPlayer.h"

#include "platform/FailureText.h"
#include "shell/ui/PlainBox.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QColor SkyBlue(0xA6, 0xCA, 0xF0);
const QColor DiagramFill(0x30, 0x30, 0x30);

} // namespace

TQuorvinPlayer::TQuorvinPlayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(32, 32);
}

TQuorvinPlayer::~TQuorvinPlayer()
{
    // The thread is ended here, while the widget part it paints into still exists.
    EndThread();
    delete fullscreenForm_;
}

void TQuorvinPlayer::SetColor(const QColor& Value)
{
    color_ = Value;
    update();
}

void TQuorvinPlayer::SetPopupMenu(QMenu* Menu)
{
    popupMenu_ = Menu;
}

void TQuorvinPlayer::Repaint()
{
    update();
    if (fullscreenForm_)
        fullscreenForm_->update();
}

void TQuorvinPlayer::ShowFrame(const QImage& Frame)
{
    frame_ = Frame;
    Repaint();
}

void TQuorvinPlayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void TQuorvinPlayer::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick(*this);
}

void TQuorvinPlayer::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick(*this);
}

void TQuorvinPlayer::contextMenuEvent(QContextMenuEvent* event)
{
    if (popupMenu_)
        popupMenu_->popup(event->globalPos());
}

void TQuorvinPlayer::FillFiltersMenu(QMenu& Menu)
{
    Menu.clear();
    for (const QString& line : GetFilterNames().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QString name = line.trimmed();
        if (name.isEmpty())
            continue;
        QAction* item = Menu.addAction(name);
        QObject::connect(item, &QAction::triggered, this, [this, name] { ShowFilterProperties(name); });
    }
}

bool TQuorvinPlayer::ShowFilterProperties(const QString& Name)
{
    const QString text = FilterPropertiesText(Name);
    if (text.isEmpty()) {
        TPlainBox::Message(this, QMessageBox::Information, QString(), QStringLiteral("Filter not Found ") + Name);
        return false;
    }
    // The elements have no property pages: their properties are listed, read only.
    QDialog dialog(this);
    dialog.setWindowTitle(Name);
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QPlainTextEdit(text, &dialog);
    view->setObjectName(QStringLiteral("FilterProperties"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(480, 360);
    dialog.exec();
    return true;
}

void TQuorvinPlayer::ApplyFullscreen(bool On)
{
    if (On) {
        if (!fullscreenForm_)
            fullscreenForm_ = new TPlayerFullscreenForm(*this);
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen)
            fullscreenForm_->setGeometry(screen->geometry());
        fullscreenForm_->showFullScreen();
    } else if (fullscreenForm_) {
        fullscreenForm_->hide();
        fullscreenForm_->deleteLater();
        fullscreenForm_ = nullptr;
    }
    update();
}

// ---- Painting ----

void TQuorvinPlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!HasPlayThread() || Building() || !IsOpen()) {
        PaintIdle(painter);
        return;
    }
    if (Fullscreen()) {
        painter.fillRect(rect(), color_);
        return;
    }
    PaintVideo(painter, rect());
}

void TQuorvinPlayer::PaintVideo(QPainter& Painter, const QRect& Area)
{
    Painter.fillRect(Area, color_);
    if (VideoStreamCount() <= 0) {
        QFont font(QStringLiteral("Arial"), 12);
        font.setBold(true);
        Painter.setFont(font);
        Painter.setPen(Qt::green);
        Painter.drawText(Area, Qt::AlignCenter, QStringLiteral("AUDIO MODE"));
        return;
    }
    if (!VideoVisible() || frame_.isNull())
        return;
    const QRect target = VideoRect(Area.size()).translated(Area.topLeft());
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.drawImage(target, frame_);
}

void TQuorvinPlayer::PaintIdle(QPainter& Painter)
{
    Painter.fillRect(rect(), color_);
    QFont font(QStringLiteral("Arial"), 12);
    Painter.setFont(font);
    if (!Building()) {
        const bool error = Failure().Failed();
        Painter.setPen(error ? Qt::red : Qt::green);
        Painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, error ? FailureText(Failure()) : EmptyCaption());
    } else {
        Painter.setPen(SkyBlue);
        const QFontMetrics metrics(font);
        const int w = metrics.horizontalAdvance(StatusText());
        Painter.drawText((width() - w) / 2, 22 + metrics.ascent(), StatusText());
        PaintBuildDiagram(Painter);
    }
    PaintCornerMarks(Painter);
}

void TQuorvinPlayer::PaintCornerMarks(QPainter& Painter)
{
    const int stage = Stage();
    const QColor colour = stage == pst_Failed ? Qt::red : stage >= pst_Seeking ? QColor(Qt::blue) : QColor(Qt::gray);
    Painter.setPen(QPen(colour, 2));
    const int m = 20, l = 20, w = width(), h = height();
    const auto corner = [&](int x, int y, int dx, int dy) {
        Painter.drawLine(x, y, x + dx * l, y);
        Painter.drawLine(x, y, x, y + dy * l);
    };
    corner(m, m, 1, 1);
    corner(w - m, m, -1, 1);
    corner(m, h - m, 1, -1);
    corner(w - m, h - m, -1, -1);
    Painter.drawLine(w / 2 - 20, m, w / 2 + 20, m);
    Painter.drawLine(w / 2 - 20, h - m, w / 2 + 20, h - m);
}

void TQuorvinPlayer::PaintBuildDiagram(QPainter& Painter)
{
    const int stage = Stage();
    const int cx = width() / 2, cy = height() / 2;
    struct TBox {
        int X, Y;
        const char* Label;
        int ReachedAt;
    };
    const TBox boxes[] = {{cx - 150, cy, "Source", pst_Source},           {cx - 50, cy, "Demuxer", pst_Demuxer},
                          {cx + 50, cy - 50, "Video\rfilter", pst_Decoders}, {cx + 50, cy + 50, "Audio\rfilter", pst_Decoders},
                          {cx + 150, cy - 50, "Video\rrenderer", pst_Seeking}, {cx + 150, cy + 50, "Audio\rrenderer", pst_Seeking}};
    const auto reached = [stage](int At) { return stage == pst_Failed || stage >= At; };
    const auto pen = [&](int At) {
        if (stage == pst_Failed)
            return QPen(Qt::red, 3);
        return reached(At) ? QPen(Qt::blue, 3) : QPen(Qt::darkGray, 1);
    };
    const struct {
        int From, To, ReachedAt;
    } lines[] = {{0, 1, pst_Demuxer}, {1, 2, pst_Decoders}, {1, 3, pst_Decoders}, {2, 4, pst_Connected}, {3, 5, pst_Connected}};
    for (const auto& l : lines) {
        Painter.setPen(pen(l.ReachedAt));
        Painter.drawLine(boxes[l.From].X + 30, boxes[l.From].Y, boxes[l.To].X - 30, boxes[l.To].Y);
    }
    QFont font(QStringLiteral("Arial"), 9);
    Painter.setFont(font);
    for (const TBox& b : boxes) {
        const QRect box(b.X - 30, b.Y - 30, 60, 60);
        Painter.setPen(pen(b.ReachedAt));
        Painter.setBrush(reached(b.ReachedAt) ? DiagramFill : QColor(Qt::darkGray));
        Painter.drawRoundedRect(box, 20, 20);
        Painter.setPen(stage == pst_Failed ? QColor(Qt::red) : reached(b.ReachedAt) ? SkyBlue : QColor(Qt::gray));
        const QStringList parts = QString::fromLatin1(b.Label).split(QLatin1Char('\r'));
        if (parts.size() == 1) {
            Painter.drawText(box, Qt::AlignCenter, parts[0]);
        } else {
            Painter.drawText(box.translated(0, -7), Qt::AlignCenter, parts[0]);
            Painter.drawText(box.translated(0, 7), Qt::AlignCenter, parts[1]);
        }
    }
    Painter.setBrush(Qt::NoBrush);
}

// ---- Full screen ----

TPlayerFullscreenForm::TPlayerFullscreenForm(TQuorvinPlayer& Player)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), player_(Player)
{
    setObjectName(QStringLiteral("FullscreenForm"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPlayerFullscreenForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    player_.PaintVideo(painter, rect());
}

void TPlayerFullscreenForm::keyReleaseEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::AltModifier)) {
        event->accept();
        player_.SetFullscreen(false);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TPlayerFullscreenForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    player_.SetFullscreen(false);
}

void TPlayerFullscreenForm::contextMenuEvent(QContextMenuEvent* event)
{
    if (player_.PopupMenu())
        player_.PopupMenu()->popup(event->globalPos());
}

/*
 * A frameless splash dialog that fades in, can be dragged by its picture and ends in accept or
 * reject. Showing it starts the timer, whose ticks raise fade_ and pass it through SetBlendValue
 * to the window's opacity. The labels let mouse events through, so the window's own handlers
 * decide between a drag in the upper part and a click in the bottom strip. Keys give the same two
 * answers on release.
 */
#include "installer/ui/Form3.h"

#include "installer/ui/HeadingFont.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {
// In a picture 300 high, rows above 265 drag and rows below it take clicks; row 265 itself does
// neither.
constexpr int BottomStrip = 35;
}

TForm3::TForm3(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form3"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    resize(434, 300);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(0, 0);
    Image1->setScaledContents(false);
    // The window handles the picture's clicks and drags.
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label1 = new QLabel(QStringLiteral("Setup"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label1->setFont(HeadingFont());
    // White on a dark band: readable over any picture, light or dark.
    Label1->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 150); }"));
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label1->setGeometry(0, 0, width(), 16);

    ThreadedTimer1 = new QTimer(this);
    ThreadedTimer1->setObjectName(QStringLiteral("ThreadedTimer1"));
    ThreadedTimer1->setInterval(30);
    connect(ThreadedTimer1, &QTimer::timeout, this, [this] { ThreadedTimer1Timer(); });
    // Fully transparent at first, so the window does not flash up before the fade begins.
    SetBlendValue(0);
}

// The picture sits at 0,0 and the window takes its size, so mouse positions are also picture
// positions, as Image1Click needs.
void TForm3::SetPicture(const QImage& picture)
{
    Image1->setPixmap(QPixmap::fromImage(picture));
    Image1->resize(picture.size());
    resize(picture.size());
    Label1->setGeometry(0, 0, width(), 16);
}

void TForm3::SetTitle(const QString& title)
{
    setWindowTitle(title);
    Label1->setText(title);
}

// From 0, twenty ticks reach 245, the next is capped at 255 and the one after stops the timer: 22
// ticks of 30 ms, about 0.66 s. On the way 24.5 is shown as 24 and 36.75 as 37.
void TForm3::ThreadedTimer1Timer()
{
    if (fade_ >= 250) {
        ThreadedTimer1->stop();
        fade_ = 255;
        SetBlendValue(255);
        return;
    }
    fade_ = std::min(fade_ + 12.25, 255.0);
    // Halves go to the even neighbour (the default rounding mode).
    SetBlendValue(static_cast<int>(std::nearbyint(fade_)));
}

void TForm3::SetBlendValue(int value)
{
    blend_ = value;
    // The divisor is a double because whole-number division would give 0 for every value below
    // 255.
    setWindowOpacity(value / 255.0);
}

int TForm3::PictureHeight() const { return Image1->height(); }

bool TForm3::IsCaptionPoint(QPoint clientPos) const
{
    return rect().contains(clientPos) && Image1->geometry().contains(clientPos) &&
           clientPos.y() < PictureHeight() - BottomStrip;
}

// The two ranges are fixed picture columns, both ends included, and do not scale with the picture.
// At a height of 300, (100, 280) accepts, while (200, 280) falls between them and does nothing.
void TForm3::Image1Click(QPoint pos)
{
    if (pos.y() <= PictureHeight() - BottomStrip)
        return;
    if (pos.x() >= 81 && pos.x() <= 174)
        accept();
    else if (pos.x() >= 216 && pos.x() <= 304)
        reject();
}

void TForm3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Started on showing so that the fade is seen from its beginning. If the fade has already
    // finished, one tick stops the timer again.
    ThreadedTimer1->start();
}

// QDialog would reject on the press of Escape, closing the window before keyReleaseEvent could
// answer.
void TForm3::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels on its release, as Enter and Space confirm on theirs.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

void TForm3::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyReleaseEvent(event);
    }
}

void TForm3::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && IsCaptionPoint(pos)) {
        // When the window system takes over the move, dragging_ stays false and mouseMoveEvent
        // keeps out of it. The manual drag is the fallback.
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        dragging_ = true;
        dragOffset_ = pos;
        return;
    }
    QDialog::mousePressEvent(event);
}

void TForm3::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        // Keeps the grabbed point under the pointer: grabbed at (50, 40) with the pointer at (700,
        // 500), the window goes to (650, 460). This works because a frameless window has no border
        // to add.
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TForm3::mouseReleaseEvent(QMouseEvent* event)
{
    // The release that ends a manual drag must not count as a click as well.
    if (dragging_) {
        dragging_ = false;
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Releases in the upper part get through here too; Image1Click drops them by their height.
    if (event->button() == Qt::LeftButton && Image1->geometry().contains(pos))
        Image1Click(pos);
    else
        QDialog::mouseReleaseEvent(event);
}

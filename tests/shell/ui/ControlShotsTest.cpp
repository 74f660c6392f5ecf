// Pictures of every control for a person to look at: written only when TEVARO_SHOTS names a folder.
#include "shell/ui/ProgressMeterBackground.h"
#include "shell/ui/QvBandwidthMeter.h"
#include "shell/ui/QvImage.h"
#include "shell/ui/ThumbnailViewer.h"
#include "shell/ui/UiTestApp.h"
#include "shell/ui/sISO639ComboBox.h"
#include "shell/ui/zymButton.h"
#include "shell/ui/zymDirectoryEdit.h"
#include "shell/ui/zymStringGrid.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace {

// A frame-like test picture: sky, ground, a sun and the frame number.
QImage Frame(int number, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), size.height() * 2 / 3, QColor::fromHsv((number * 37) % 360, 120, 230));
    painter.fillRect(0, size.height() * 2 / 3, size.width(), size.height(), QColor(60, 110, 40));
    painter.setBrush(QColor(255, 220, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(size.width() * (number % 5 + 1) / 6, size.height() / 4), size.height() / 8,
                        size.height() / 8);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(size.height() / 5);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    return image;
}

QImage Orb(QColor color)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(18, 16), 26);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, color);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 40, 40);
    return image;
}

TEST(ControlShots, WriteScreenshots)
{
    if (qEnvironmentVariableIsEmpty("TEVARO_SHOTS"))
        GTEST_SKIP() << "TEVARO_SHOTS names no folder";

    TThumbnailViewer viewer;
    viewer.SetThumbWidth(120);
    viewer.SetThumbHeight(120);
    QFont caption(QStringLiteral("Sans"));
    caption.setBold(true);
    caption.setPixelSize(11);
    viewer.SetThumbCaptionFont(caption);
    for (int i = 0; i < 11; ++i) {
        TThumbnailItem& item = viewer.Thumbnails().Add();
        item.SetCaption(QStringLiteral("00:%1:%2.000").arg(i / 2, 2, 10, QLatin1Char('0')).arg(i * 13 % 60, 2, 10, QLatin1Char('0')));
        item.SetPicture(TThumbnailViewer::EncodePicture(Frame(i, i == 4 ? QSize(90, 160) : QSize(160, 90))));
    }
    viewer.resize(604, 380);
    viewer.grab();
    QMouseEvent hover(QEvent::MouseMove, QPointF(190, 60), QPointF(190, 60), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.viewport(), &hover);
    uitest::SaveShot(viewer.grab().toImage(), QStringLiteral("thumbnail-viewer.png"));

    TQvBandwidthMeter meter;
    TProgressMeterBackground::Setup(meter);
    meter.ClearLines();
    meter.GetLine(0)->SetVisible(true);
    for (int i = 1; i <= 2; ++i)
        meter.GetLine(i)->SetVisible(true);
    meter.GetLine(5)->SetVisible(true);
    meter.GetLine(5)->SetColor(0xFFFF00);
    meter.GetLine(5)->SetErrorLine(true);
    meter.GetLine(6)->SetVisible(true);
    meter.GetLine(6)->SetColor(0xFF0000);
    meter.GetLine(6)->SetErrorLine(true);
    for (int t = 0; t < 60; ++t) {
        meter.GetLine(0)->AddValue(int64_t(8'000'000 + 5'000'000 * std::sin(t / 5.0) + (t * 7919 % 13) * 300'000));
        meter.GetLine(1)->AddValue(192'000 + (t % 7) * 4'000);
        meter.GetLine(2)->AddValue(448'000);
        // As a write pass does: the growth of the counts every period, mostly none.
        meter.GetLine(5)->AddValue(t % 17 == 5 ? 1'000'000 : 0);
        meter.GetLine(6)->AddValue(t == 41 ? 2'000'000 : 0);
        meter.AdvanceSamples();
    }
    uitest::SaveShot(meter.grab().toImage(), QStringLiteral("bandwidth-meter.png"));
    meter.SetAntiAliased(false);
    meter.SetDisplayType(TBWMDisplayType::bdtLinear);
    meter.AdvanceSamples();
    uitest::SaveShot(meter.grab().toImage(), QStringLiteral("bandwidth-meter-linear.png"));

    TQvImage orb;
    orb.resize(48, 48);
    for (QColor color : {QColor(40, 90, 200), QColor(255, 255, 255, 90), QColor(0, 0, 0, 0), QColor(90, 220, 255)}) {
        TPictureItem& layer = orb.Pictures().Add();
        layer.SetPicture(Orb(color));
    }
    orb.Pictures().Items(1)->SetPicture(Orb(QColor(255, 120, 0)));
    orb.Loaded();
    orb.Pictures().Items(1)->SetAlpha(128);
    orb.Pictures().Items(1)->SetPosition_x(10);
    orb.Pictures().Items(1)->SetRotation(-40);
    orb.Pictures().Items(3)->SetAlpha(120);
    orb.Pictures().Items(3)->SetPosition_y(-12);
    ASSERT_TRUE(uitest::WaitUntil([&] { return orb.Compositions() > 0; }));
    QThread::msleep(100);
    QCoreApplication::processEvents();
    QImage orbShot(96, 96, QImage::Format_ARGB32);
    orbShot.fill(QColor(0xE8, 0xE8, 0xE8));
    QPainter(&orbShot).drawImage(QRect(0, 0, 96, 96), orb.grab().toImage());
    uitest::SaveShot(orbShot, QStringLiteral("layered-image.png"));

    TzymDirectoryEdit folder;
    folder.SetReadOnly(true);
    folder.SetText(QStringLiteral("/var/tmp/Tevaro"));
    folder.resize(320, folder.sizeHint().height());
    uitest::SaveShot(folder.grab().toImage(), QStringLiteral("folder-edit.png"));

    QWidget buttons;
    buttons.resize(420, 60);
    TzymButton raised(QStringLiteral("Analyse"), &buttons);
    raised.setGeometry(10, 10, 120, 40);
    TzymButton sunken(QStringLiteral("Fix"), &buttons);
    sunken.setGeometry(150, 10, 120, 40);
    sunken.SetColor3DLeftTop(Qt::white);
    sunken.SetColor3DRightBottom(Qt::black);
    TzymButton wide(QStringLiteral("Check"), &buttons);
    wide.setGeometry(290, 10, 120, 40);
    wide.SetSize3D(3);
    for (TzymButton* b : {&raised, &sunken, &wide}) {
        QFont font = b->font();
        font.setPixelSize(16);
        font.setBold(true);
        b->setFont(font);
    }
    uitest::SaveShot(buttons.grab().toImage(), QStringLiteral("buttons.png"));

    TzymStringGrid grid;
    grid.resize(360, 150);
    grid.Cells().SetColCount(4);
    grid.Cells().SetRowCount(5);
    grid.Cells().SetColWidths(0, 40);
    grid.Cells().SetColWidths(1, 130);
    grid.Cells().SetRows(0, {"PID", "Stream", "Warnings", "Errors"});
    grid.Cells().SetRows(1, {"100", "Video (H.264)", "0", "0"});
    grid.Cells().SetRows(2, {"101", "Audio 1 (AC-3)", "2", "0"});
    grid.Cells().SetRows(3, {"102", "Audio 2 (MPEG)", "0", "1"});
    grid.Cells().SetRows(4, {"103", "Teletext", "0", "0"});
    grid.Cells().SetFixedCols(0);
    grid.SetFixedAlignment(TzymStringGrid::taCenter);
    grid.SetFixedLayout(TzymStringGrid::tlCenter);
    grid.CellsChanged();
    grid.SetSelection(1, 2);
    uitest::SaveShot(grid.grab().toImage(), QStringLiteral("string-grid.png"));

    TsISO639ComboBox languages;
    languages.SetSelectedLanguageCode(QStringLiteral("DEU"));
    languages.resize(220, languages.sizeHint().height());
    uitest::SaveShot(languages.grab().toImage(), QStringLiteral("language-combo.png"));
}

} // namespace

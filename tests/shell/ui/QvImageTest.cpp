#include "shell/ui/QvImage.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

namespace {

QImage Solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

TComposeJob Job(QSize size, std::vector<std::pair<TComposeLayer, QImage>> layers)
{
    TComposeJob job;
    job.Size = size;
    for (auto& [layer, picture] : layers) {
        layer.HasPicture = !picture.isNull();
        layer.PictureSize = picture.size();
        job.Layers.push_back(layer);
        job.CapturedLayers.push_back(picture);
    }
    return job;
}

TEST(QvImage, HiddenAndFullyTransparentLayersAddNothing)
{
    const QImage red = Solid({10, 10}, Qt::red);
    const QImage composed = TPaintThread::Compose(Job({20, 20}, {{{.Alpha = 0}, red}, {{.Visible = false}, red}}));
    EXPECT_EQ(uitest::ColourBounds(composed, [&](QRgb) { return true; }), QRect(0, 0, 20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(qAlpha(composed.pixel(x, y)), 0);
}

TEST(QvImage, LayersAreBlendedInOrderAtTheirPositionsWithTheirOpacity)
{
    const QImage composed = TPaintThread::Compose(Job(
        {20, 20}, {{{}, Solid({20, 20}, Qt::blue)}, {{.Alpha = 128, .Position_x = 10, .Position_y = 15}, Solid({10, 10}, Qt::red)}}));
    EXPECT_EQ(composed.pixel(5, 5), qRgb(0, 0, 255));
    const QRgb mixed = composed.pixel(15, 17);
    EXPECT_NEAR(qRed(mixed), 128, 2);
    EXPECT_NEAR(qBlue(mixed), 127, 2);
    EXPECT_EQ(qAlpha(mixed), 255);
    EXPECT_EQ(composed.pixel(15, 12), qRgb(0, 0, 255));   // above the small layer
}

TEST(QvImage, RotationTurnsTheLayerAboutItsCentre)
{
    // Red on the left half; turned by 90 degrees it lies at the bottom (counter-clockwise) and what leaves
    // the layer's square is cut off.
    QImage half = Solid({20, 20}, Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            half.setPixel(x, y, qRgba(255, 0, 0, 255));
    const QImage composed = TPaintThread::Compose(Job({20, 20}, {{{.Rotation = 90}, half}}));
    EXPECT_GT(qAlpha(composed.pixel(10, 16)), 200);
    EXPECT_LT(qAlpha(composed.pixel(10, 3)), 50);
}

TEST(QvImage, RotationSetterStoresNormalisedValues)
{
    TQvImage image;
    TPictureItem& item = image.Pictures().Add();
    item.SetRotation(370);
    EXPECT_EQ(item.Rotation(), 10);
    item.SetRotation(-10);
    EXPECT_EQ(item.Rotation(), 350);
    EXPECT_EQ(item.GetDisplayName(), QStringLiteral("PictureItem"));
    TPictureItem& copy = image.Pictures().Add();
    item.SetPosition_x(7);
    copy.Assign(item);
    EXPECT_EQ(copy.Rotation(), 350);
    EXPECT_EQ(copy.Position_x(), 0);
}

TEST(QvImage, SeveralChangesWithoutAutoUpdateComposeOnce)
{
    TQvImage image;
    image.resize(48, 48);
    image.SetAutoUpdate(false);
    TPictureItem& layer = image.Pictures().Add();
    layer.SetPicture(Solid({48, 48}, Qt::green));
    image.CaptureLayers();
    layer.SetAlpha(200);
    layer.SetRotation(30);
    layer.SetPosition_x(2);
    QCoreApplication::processEvents();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(image.Compositions(), 0);
    image.UpdateImage();
    ASSERT_TRUE(uitest::WaitUntil([&] { return image.Compositions() == 1; }));
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(image.Compositions(), 1);
    EXPECT_EQ(image.WorkPicture().size(), QSize(48, 48));
    EXPECT_GT(qGreen(image.WorkPicture().pixel(24, 24)), 100);
}

// A burst of changes with AutoUpdate on ends with the last state composed.
TEST(QvImage, LastStateIsAlwaysComposed)
{
    TQvImage image;
    image.resize(48, 48);
    TPictureItem& layer = image.Pictures().Add();
    layer.SetPicture(Solid({48, 48}, Qt::white));
    image.Loaded();
    for (int alpha = 0; alpha <= 255; alpha += 5)
        layer.SetAlpha(alpha);
    layer.SetAlpha(0);
    ASSERT_TRUE(uitest::WaitUntil(
        [&] { return image.Compositions() > 0 && qAlpha(image.WorkPicture().pixel(24, 24)) == 0; }));
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(qAlpha(image.WorkPicture().pixel(24, 24)), 0);
    EXPECT_LE(image.Compositions(), 54);
}

TEST(QvImage, DestroyingWhileComposingIsSafe)
{
    for (int i = 0; i < 20; ++i) {
        TQvImage image;
        image.Pictures().Add().SetPicture(Solid({105, 105}, Qt::red));
        image.Loaded();
        image.Pictures().Items(0)->SetRotation(i * 17);
    }
    QCoreApplication::processEvents();
}

} // namespace

#include "shell/ui/ThumbnailViewer.h"

#include "shell/ThumbnailCache.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

QImage SolidImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void Click(TThumbnailViewer& viewer, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, viewer.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewer.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.viewport(), &release);
}

struct ViewerFixture : ::testing::Test {
    testsupport::TempDir dir;
    QString File(const char* name) { return QString::fromStdString((dir / name).string()); }
};

TEST_F(ViewerFixture, StartsAsCreated)
{
    TThumbnailViewer viewer;
    EXPECT_TRUE(viewer.AutoWidth());
    EXPECT_EQ(viewer.ThumbBorderSpace(), 2);
    EXPECT_EQ(viewer.ThumbBorderTopSpace(), 0);
    EXPECT_EQ(viewer.ThumbBorderBottomSpace(), 15);
    EXPECT_EQ(viewer.ThumbBorderWidth(), 1);
    EXPECT_EQ(viewer.ThumbBorderColor(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(viewer.ThumbWidth(), 100);
    EXPECT_EQ(viewer.ThumbHeight(), 100);
    EXPECT_EQ(viewer.ThumbAR(), TThumbAR::tar_1x1);
    EXPECT_EQ(viewer.ColumnCount(), 5);
    EXPECT_EQ(viewer.RowsCount(), 4);
}

TEST_F(ViewerFixture, AddingBeyondTheCapacityGrowsTheRows)
{
    TThumbnailViewer viewer;
    viewer.SetAutoWidth(false);
    viewer.SetGridSize(5, 1);
    for (int i = 0; i < 10; ++i)
        viewer.Thumbnails().Add();
    EXPECT_EQ(viewer.RowsCount(), 2);
    viewer.Thumbnails().Add();
    viewer.Thumbnails().Add();
    EXPECT_EQ(viewer.RowsCount(), 3);
}

// A window narrower than one thumbnail, or a thumbnail width of 0, still lays out one column.
TEST_F(ViewerFixture, NarrowWindowAndZeroThumbnailKeepOneColumn)
{
    TThumbnailViewer viewer;
    for (int i = 0; i < 7; ++i)
        viewer.Thumbnails().Add().SetCaption(QString::number(i));
    viewer.resize(60, 300);
    viewer.grab();
    EXPECT_EQ(viewer.ColumnCount(), 1);
    EXPECT_EQ(viewer.RowsCount(), 7);
    viewer.SetThumbWidth(0);
    viewer.SetThumbHeight(0);
    viewer.resize(500, 300);
    viewer.grab();
    EXPECT_EQ(viewer.ColumnCount(), 1);
    EXPECT_EQ(viewer.IndexAt({10, 10}), -1);
    viewer.SetThumbWidth(100);
    viewer.SetThumbHeight(100);
    viewer.resize(560, 300);
    viewer.grab();   // a hidden widget learns of its size when it is painted
    ASSERT_GE(viewer.viewport()->width(), 500);
    ASSERT_LT(viewer.viewport()->width(), 600);
    EXPECT_EQ(viewer.ColumnCount(), 5);
    EXPECT_EQ(viewer.RowsCount(), 2);
}

TEST_F(ViewerFixture, ClickReportsTheIndexOfItemsOnly)
{
    TThumbnailViewer viewer;
    viewer.SetAutoWidth(false);
    viewer.resize(520, 420);
    for (int i = 0; i < 7; ++i)
        viewer.Thumbnails().Add();
    std::vector<int> selected;
    viewer.OnSelectThumbnail = [&](TThumbnailViewer* sender, int index) {
        EXPECT_EQ(sender, &viewer);
        selected.push_back(index);
    };
    Click(viewer, {250, 150});   // column 2, row 1: index 7, beyond the last item
    Click(viewer, {150, 150});   // column 1, row 1: index 6
    Click(viewer, {50, 50});
    Click(viewer, {510, 50});    // right of the last column
    EXPECT_EQ(selected, (std::vector<int>{6, 0}));
}

TEST_F(ViewerFixture, EmptyViewerSavesTwentyBytes)
{
    TThumbnailViewer viewer;
    viewer.SetAutoWidth(false);
    ASSERT_TRUE(viewer.SaveToFile(File("quick.pic")).Ok());
    QFile file(File("quick.pic"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("QVQP0001") + QByteArray::fromHex("050000000400000000000000"));
}

TEST_F(ViewerFixture, RoundTripOfEveryGraphicKindAndADamagedPicture)
{
    TThumbnailViewer viewer;
    viewer.SetAutoWidth(false);
    viewer.SetGridSize(5, 3);
    const QImage red = SolidImage({40, 30}, Qt::red);
    // Qt writes no GIF files: a 1 x 1 one by hand.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs=");
    const QByteArray pictures[] = {TThumbnailViewer::EncodePicture(red), Encoded(red, "JPEG"), Encoded(red, "PNG"),
                                   gif, QByteArray("not a picture at all"), {}};
    const QSize sizes[] = {{40, 30}, {40, 30}, {40, 30}, {1, 1}, {0, 0}, {0, 0}};
    for (int i = 0; i < 12; ++i) {
        TThumbnailItem& item = viewer.Thumbnails().Add();
        item.SetCaption(QStringLiteral("00:0%1").arg(i));
        item.SetPicture(pictures[i % 6]);
    }
    ASSERT_TRUE(viewer.SaveToFile(File("quick.pic")).Ok());

    TThumbnailViewer loaded;
    loaded.SetAutoWidth(false);
    ASSERT_TRUE(loaded.LoadFromFile(File("quick.pic")).Ok());
    EXPECT_EQ(loaded.ColumnCount(), 5);
    EXPECT_EQ(loaded.RowsCount(), 3);
    ASSERT_EQ(loaded.Thumbnails().Count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(loaded.Thumbnails().GetItem(i)->Caption(), QStringLiteral("00:0%1").arg(i));
        const bool readable = i % 6 < 4;
        EXPECT_EQ(loaded.PictureImage(i).size(), sizes[i % 6]) << i;
        EXPECT_EQ(loaded.Thumbnails().GetItem(i)->Picture().isEmpty(), !readable) << i;
    }
}

TEST_F(ViewerFixture, DamagedCacheLeavesTheGridAsItWas)
{
    TThumbnailViewer viewer;
    viewer.SetAutoWidth(false);
    viewer.Thumbnails().Add().SetCaption(QStringLiteral("kept"));
    TThumbnailCacheContent content;
    content.ColumnCount = 3;
    content.Items.push_back({QStringLiteral("lost"), QByteArray(100, 'x')});
    const QByteArray bytes = TThumbnailCache::Write(content);
    testsupport::WriteFileBytes(dir / "cut.pic", testsupport::Bytes(bytes.begin(), bytes.end() - 10));
    const TOutcome<> cut = viewer.LoadFromFile(File("cut.pic"));
    EXPECT_FALSE(cut.Ok());
    EXPECT_TRUE(cut.Failure().Failed());
    EXPECT_FALSE(viewer.LoadFromFile(File("missing.pic")).Ok());
    ASSERT_EQ(viewer.Thumbnails().Count(), 1);
    EXPECT_EQ(viewer.Thumbnails().GetItem(0)->Caption(), QStringLiteral("kept"));
    EXPECT_EQ(viewer.ColumnCount(), 5);
}

// A wide picture keeps its proportions: full width of the picture area, centred in height, black above.
TEST_F(ViewerFixture, PictureIsDrawnWithItsProportions)
{
    TThumbnailViewer viewer;
    viewer.SetAutoWidth(false);
    viewer.resize(300, 300);
    viewer.Thumbnails().Add().SetPicture(TThumbnailViewer::EncodePicture(SolidImage({400, 100}, Qt::red)));
    const QImage shot = viewer.viewport()->grab().toImage();
    // Cell 0..99: frame from 2, picture area x 3..96, y 3..81 (79 high); the picture is 94 x 24 at y 30.
    const QRect red = uitest::ColourBounds(shot, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60; });
    EXPECT_EQ(red, QRect(3, 30, 94, 24));
    EXPECT_EQ(shot.pixel(50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(2, 50), qRgb(0x80, 0x80, 0x80));     // frame
    EXPECT_EQ(shot.pixel(50, 90), qRgb(0x80, 0x80, 0x80));    // bottom band
    EXPECT_EQ(shot.pixel(150, 50), qRgb(0x20, 0x20, 0x20));   // empty cell
}

} // namespace

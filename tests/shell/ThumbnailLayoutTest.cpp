#include "shell/ThumbnailCollection.h"
#include "shell/ThumbnailLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(ThumbnailLayout, RowsAreItemsOverColumnsRoundedUp)
{
    struct Case {
        int items, columns, rows;
    };
    const Case cases[] = {{12, 5, 3}, {10, 5, 2}, {0, 5, 0}, {1, 1000, 1}, {7, 1, 7},
                          // A grid without columns still lays its items out in one.
                          {3, 0, 3}, {3, -2, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(TThumbnailLayout::RowsForItems(c.items, c.columns), c.rows) << c.items << "/" << c.columns;
}

TEST(ThumbnailLayout, ColumnsFollowTheWidthAndNeverDropToZero)
{
    EXPECT_EQ(TThumbnailLayout::ColumnsForWidth(600, 120), 5);
    EXPECT_EQ(TThumbnailLayout::ColumnsForWidth(719, 120), 5);
    EXPECT_EQ(TThumbnailLayout::ColumnsForWidth(50, 120), 1);   // narrower than one thumbnail
    EXPECT_EQ(TThumbnailLayout::ColumnsForWidth(0, 120), 1);
    EXPECT_EQ(TThumbnailLayout::ColumnsForWidth(600, 0), 1);    // thumbnail size 0
    EXPECT_EQ(TThumbnailLayout::ColumnsForWidth(600, -4), 1);
}

TEST(ThumbnailLayout, PictureKeepsItsProportionsWith1x1)
{
    // 400 x 300 into 96 x 79: wider than the area, so full width, 72 high, 3 below the top.
    EXPECT_EQ(TThumbnailLayout::PictureRect({10, 20, 96, 79}, {400, 300}, TThumbAR::tar_1x1), QRect(10, 23, 96, 72));
    // A tall picture takes the full height and is centred across.
    EXPECT_EQ(TThumbnailLayout::PictureRect({0, 0, 96, 79}, {100, 200}, TThumbAR::tar_1x1), QRect(28, 0, 40, 79));
    for (TThumbAR ar : {TThumbAR::tar_None, TThumbAR::tar_4x3, TThumbAR::tar_16x9})
        EXPECT_EQ(TThumbnailLayout::PictureRect({0, 0, 96, 79}, {400, 300}, ar), QRect(0, 0, 96, 79));
}

TEST(ThumbnailLayout, EmptyPictureOrAreaDrawsNothing)
{
    EXPECT_TRUE(TThumbnailLayout::PictureRect({0, 0, 96, 79}, {0, 300}, TThumbAR::tar_1x1).isEmpty());
    EXPECT_TRUE(TThumbnailLayout::PictureRect({0, 0, 96, 79}, {300, 0}, TThumbAR::tar_1x1).isEmpty());
    EXPECT_TRUE(TThumbnailLayout::PictureRect({0, 0, 96, 0}, {400, 300}, TThumbAR::tar_1x1).isEmpty());
    EXPECT_TRUE(TThumbnailLayout::PictureRect({0, 0, -5, 10}, {400, 300}, TThumbAR::tar_None).isEmpty());
}

TEST(ThumbnailLayout, CaptionPlaces)
{
    const QRect area(3, 3, 94, 94);   // right 97, bottom 97 as the cell counts them
    using H = TThumbCaptionAlignment;
    using V = TThumbCaptionVerticalAlignment;
    EXPECT_EQ(TThumbnailLayout::CaptionPos(area, {20, 10}, H::Center, V::Bottom), QPoint(40, 86));
    EXPECT_EQ(TThumbnailLayout::CaptionPos(area, {20, 10}, H::Left, V::Top), QPoint(4, 4));
    EXPECT_EQ(TThumbnailLayout::CaptionPos(area, {20, 10}, H::Right, V::Center), QPoint(76, 45));
}

TEST(ThumbnailCollection, AddAndChangesReachTheHooks)
{
    TThumbnailCollection collection;
    int added = 0;
    int changed = 0;
    collection.AddedHook = [&](TThumbnailCollection&) { ++added; };
    collection.ChangedHook = [&](TThumbnailCollection&) { ++changed; };
    TThumbnailItem& item = collection.Add();
    item.SetCaption(QStringLiteral("x"));
    const quint64 revision = item.PictureRevision();
    item.SetPicture(QByteArray("BM"));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(changed, 2);
    EXPECT_GT(item.PictureRevision(), revision);
    TThumbnailItem& copy = collection.Add();
    copy.Assign(item);
    EXPECT_EQ(copy.Caption(), QStringLiteral("x"));
    EXPECT_EQ(copy.Picture(), QByteArray("BM"));
    EXPECT_EQ(collection.GetItem(2), nullptr);
    EXPECT_EQ(collection.GetItem(-1), nullptr);
    EXPECT_EQ(item.DisplayName(), QStringLiteral("ThumbnailItem"));
}

} // namespace

#include "shell/ui/zymButton.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

namespace {

bool IsRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 90 && qBlue(p) < 90;
}

bool IsBlue(QRgb p)
{
    return qBlue(p) > 200 && qRed(p) < 90 && qGreen(p) < 90;
}

// A button whose caption is blue, so that its red copies can be told apart from it.
QImage Shot(int size3D, bool leftTop, bool rightBottom)
{
    TzymButton button(QStringLiteral("Analyse"));
    QFont font = button.font();
    font.setPixelSize(20);
    font.setBold(true);
    button.setFont(font);
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, Qt::blue);
    button.setPalette(palette);
    button.resize(160, 48);
    button.SetColor3DLeftTop(Qt::red);
    button.SetColor3DRightBottom(Qt::red);
    button.SetSize3D(size3D);
    button.SetVisible3DLeftTop(leftTop);
    button.SetVisible3DRightBottom(rightBottom);
    return button.grab().toImage();
}

TEST(zymButton, StartsAsCreated)
{
    TzymButton button;
    EXPECT_EQ(button.Color3DLeftTop(), QColor(Qt::black));
    EXPECT_EQ(button.Color3DRightBottom(), QColor(Qt::white));
    EXPECT_TRUE(button.Visible3DLeftTop());
    EXPECT_TRUE(button.Visible3DRightBottom());
    EXPECT_EQ(button.Size3D(), 1);
}

TEST(zymButton, CopiesAreShiftedBySize3DEachWay)
{
    const QRect caption = uitest::ColourBounds(Shot(3, false, false), IsBlue);
    ASSERT_FALSE(caption.isEmpty());
    const QRect below = uitest::ColourBounds(Shot(3, false, true), IsRed);
    const QRect above = uitest::ColourBounds(Shot(3, true, false), IsRed);
    EXPECT_EQ(below.right() - caption.right(), 3);
    EXPECT_EQ(below.bottom() - caption.bottom(), 3);
    EXPECT_EQ(caption.left() - above.left(), 3);
    EXPECT_EQ(caption.top() - above.top(), 3);
}

TEST(zymButton, WithoutCopiesOrOffsetNoEdgeShows)
{
    EXPECT_TRUE(uitest::ColourBounds(Shot(3, false, false), IsRed).isEmpty());
    // Size3D 0: both copies lie exactly under the caption.
    const QRect hidden = uitest::ColourBounds(Shot(0, true, true), IsRed);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.x() << "," << hidden.y() << " " << hidden.width() << "x" << hidden.height();
}

} // namespace

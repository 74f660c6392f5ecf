#include "shell/ui/PngResource.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

TEST(PngResource, LoadsThePictureOfItsNumberOrLeavesTheImage)
{
    const struct {
        int Number;
        bool Loaded;
        QSize Size;
    } cases[] = {
        {MessageIconResource, true, QSize(48, 48)},
        // No picture under these numbers: the image keeps the one it had.
        {1012, false, QSize(5, 5)},
        {-1, false, QSize(5, 5)},
    };
    for (const auto& c : cases) {
        QLabel image;
        QPixmap before(5, 5);
        before.fill(Qt::red);
        image.setPixmap(before);
        EXPECT_EQ(LoadPngResource(&image, c.Number), c.Loaded) << c.Number;
        EXPECT_EQ(image.pixmap().size(), c.Size) << c.Number;
    }
    EXPECT_FALSE(LoadPngResource(nullptr, MessageIconResource));
}

} // namespace

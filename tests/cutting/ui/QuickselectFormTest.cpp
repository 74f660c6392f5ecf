// The quick-select window on its own: where it opens and what it remembers of its place.
#include "cutting/ui/QuickselectForm.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

namespace {

void WritePosition(int Top, int Left, int Height, int Width)
{
    WriteRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Top"), Top);
    WriteRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Left"), Left);
    WriteRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Height"), Height);
    WriteRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Width"), Width);
}

// Shown, the window takes the stored place; only a stored value changes it.
TEST(QuickselectForm, ShowingRestoresTheStoredPlace)
{
    for (const char* name : {"QuickSelectForm_Top", "QuickSelectForm_Left", "QuickSelectForm_Height", "QuickSelectForm_Width"})
        DeleteRegValue(PositionsKey, QString::fromLatin1(name));
    {
        TQuickselectForm window;
        window.show();
        EXPECT_EQ(window.size(), QSize(606, 341));
    }
    WriteRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Width"), 500);
    {
        TQuickselectForm window;
        window.show();
        EXPECT_EQ(window.size(), QSize(500, 341));
    }
    // The place is that of the client area, as it is stored.
    WritePosition(40, 30, 300, 420);
    TQuickselectForm window;
    window.show();
    EXPECT_EQ(window.geometry(), QRect(30, 40, 420, 300));
    window.SavePosition();
    EXPECT_EQ(ReadRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Top")), 40);
    EXPECT_EQ(ReadRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Left")), 30);
}

// Never placed before, the window opens beside the editor that owns it where the screen has room, else over
// the editor's right side; always on the screen.
TEST(QuickselectForm, NeverPlacedItOpensBesideItsOwner)
{
    for (const char* name : {"QuickSelectForm_Top", "QuickSelectForm_Left", "QuickSelectForm_Height", "QuickSelectForm_Width"})
        DeleteRegValue(PositionsKey, QString::fromLatin1(name));
    QWidget owner;
    owner.show();
    const QRect screen = owner.screen()->availableGeometry();
    const struct {
        const char* Name;
        QRect Owner;
        bool Beside;
    } cases[] = {
        {"room to the right", QRect(screen.left() + 20, screen.top() + 60, 150, 200), true},
        {"the owner fills the screen", screen.adjusted(10, 40, -10, -10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        owner.setGeometry(c.Owner);
        QApplication::processEvents();
        TQuickselectForm window(&owner);
        window.show();
        const QRect placed = window.geometry();
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_EQ(placed.intersects(owner.frameGeometry()), !c.Beside) << placed.x() << "," << placed.y();
        // Over the owner it leaves the owner's left side, where the player is, free.
        if (!c.Beside) {
            EXPECT_GT(placed.left(), owner.geometry().center().x() - placed.width());
        }
    }
}

// A normal or maximised window stores its bounds when it closes; a minimised one stores nothing.
TEST(QuickselectForm, SavingStoresTheBoundsUnlessMinimised)
{
    const struct {
        const char* Name;
        Qt::WindowState State;
        bool Stored;
    } cases[] = {
        {"normal", Qt::WindowNoState, true},
        {"maximised", Qt::WindowMaximized, true},
        {"minimised", Qt::WindowMinimized, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WritePosition(1, 2, 3, 4);
        TQuickselectForm window;
        window.show();
        window.resize(450, 280);
        window.setWindowState(c.State);
        QApplication::processEvents();
        window.SavePosition();
        const int width = ReadRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Width"));
        const int height = ReadRegInteger(PositionsKey, QStringLiteral("QuickSelectForm_Height"));
        if (c.Stored) {
            EXPECT_EQ(width, window.width());
            EXPECT_EQ(height, window.height());
        } else {
            EXPECT_EQ(width, 4);
            EXPECT_EQ(height, 3);
        }
    }
}

} // namespace

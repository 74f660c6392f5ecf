#include "tools/ui/HexGridLook.h"

#include "shell/ui/ProgramStyle.h"
#include "shell/ui/UiTestApp.h"
#include "tools/ui/PacketEditorForm.h"
#include "tools/ui/TSHexEditor.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A dark desktop's colours, as a dark theme of a desktop gives them.
QPalette DarkDesktopPalette()
{
    QPalette p = QApplication::style()->standardPalette();
    for (auto [role, colour] : {std::pair{QPalette::Window, "#2b2b2b"}, {QPalette::WindowText, "#eeeeee"},
                                {QPalette::Base, "#1e1e1e"}, {QPalette::Text, "#eeeeee"}, {QPalette::Button, "#3a3a3a"},
                                {QPalette::ButtonText, "#eeeeee"}, {QPalette::Highlight, "#3daee9"}})
        p.setColor(role, QColor(QLatin1String(colour)));
    return p;
}

// The ink of a cell: of its pixels, the one that stands out most from the cell's corner, which the text
// never reaches.
double CellContrast(const QImage& Image, QRect Cell, QColor& Background)
{
    Background = Image.pixelColor(Cell.topLeft());
    double best = 1;
    for (int y = Cell.top(); y <= Cell.bottom(); ++y)
        for (int x = Cell.left(); x <= Cell.right(); ++x)
            best = std::max(best, uitest::ContrastRatio(Image.pixelColor(x, y), Background));
    return best;
}

class HexGridLookTest : public ::testing::Test {
protected:
    void TearDown() override { TProgramStyle::Apply(false); }
};

} // namespace

// The packet editor's grid in the program's look and on a light and a dark desktop: it takes the set of its
// look, every text of the set reaches 4.5:1 on its background, and so does what the grid paints in each kind
// of cell (offset, both byte groups, characters, a changed byte, selected bytes, a marker). The buttons of
// the navigation row show their whole captions.
TEST_F(HexGridLookTest, EveryTextOfTheGridIsReadableInEveryLook)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    struct TCase {
        const char* Name;
        bool Skin;
        QPalette Desktop;
        bool Dark;
    } cases[] = {{"program look", true, light, true}, {"light desktop", false, light, false}, {"dark desktop", false, DarkDesktopPalette(), true}};
    testsupport::TempDir dir;
    fs::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), dir / "rec.ts");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramStyle::Apply(false);
        QApplication::setPalette(c.Desktop);
        if (c.Skin)
            TProgramStyle::Apply(true);

        TPacketEditorForm form;
        ASSERT_TRUE(form.Open(QString::fromStdString((dir / "rec.ts").string())));
        form.show();
        TTSHexEditor& grid = form.Grid();
        const THexGridLook look = THexGridLook::For(grid.palette());
        EXPECT_EQ(look.Background, c.Dark ? THexGridLook::Dark().Background : THexGridLook::Light().Background);
        EXPECT_EQ(grid.Colors().Background(), look.Background);
        EXPECT_EQ(grid.Colors().OddColumn(), look.OddColumn);
        EXPECT_EQ(grid.Colors().Text(), look.Text);
        for (const auto& pair : look.TextPairs())
            EXPECT_GE(uitest::ContrastRatio(pair.Text, pair.Background), 4.5) << pair.Name;

        // Byte 5 changed, bytes 8 and 9 selected, marker 3 on row 2; the caret stays off the cells measured.
        grid.SetSelStart(5);
        QKeyEvent digit(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&grid, &digit);
        ASSERT_TRUE(grid.ByteChanged(5));
        grid.SetMarker(3, 2);
        grid.SetSelStart(8);
        grid.SetSelEnd(10);
        QCoreApplication::processEvents();
        const QImage image = grid.viewport()->grab().toImage();
        uitest::SaveShot(image, QStringLiteral("hexgrid-%1.png").arg(QString::fromLatin1(c.Name)));
        const struct {
            const char* Name;
            int Col, Row;
            QColor Background;
        } cells[] = {
            {"offset", 0, 1, look.Background},
            {"odd column", grid.HexColumn(0), 1, look.Background},
            {"even column", grid.HexColumn(1) + 1, 1, look.Background},
            {"character", grid.CharColumn(3), 1, look.Background},
            {"changed byte", grid.HexColumn(5), 0, look.ChangedBackground},
            {"selected odd column", grid.HexColumn(8), 0, look.OddColumn},
            {"selected even column", grid.HexColumn(9), 0, look.EvenColumn},
            {"selected character", grid.CharColumn(9), 0, look.Text},
            {"marker", 1, 2, look.PositionBackground},
        };
        for (const auto& cell : cells) {
            QColor background;
            const double ratio = CellContrast(image, grid.CellRect(cell.Col, cell.Row), background);
            EXPECT_EQ(background, cell.Background) << cell.Name;
            EXPECT_GE(ratio, 4.5) << cell.Name;
        }

        for (const QString& cut : uitest::CutTexts(&form))
            EXPECT_FALSE(cut.contains(QStringLiteral("QPushButton"))) << cut.toStdString();
        for (const char* name : {"ErrorBack", "PayloadBack", "PcrForward", "SyncSearch"}) {
            auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            EXPECT_GE(room, button->fontMetrics().horizontalAdvance(button->text())) << name;
        }
        uitest::SaveShot(form.grab().toImage(), QStringLiteral("packet-editor-%1.png").arg(QString::fromLatin1(c.Name)));
    }
}

/*
 * Tests the hex grid widget by itself, without the editor window or a file. Each test loads a
 * packet built in memory, sends key events or calls setters, and reads back the bytes, caret,
 * selection, markers and change marks. Loading comes before typing or selecting, since positions
 * are checked against the loaded data. Keys act at once, while the state callback arrives later
 * through the event loop.
 */
#include "tools/ui/TSHexEditor.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <stdexcept>

namespace {

// Length must fit the buffer's data array, as nothing here checks it. Bytes past Length stay zero,
// and a Length of 0 gives an empty packet.
TRawPacketBuffer Packet(int Length, uint8_t Fill = 0)
{
    TRawPacketBuffer p{};
    p.Length = Length;
    for (int i = 0; i < Length; ++i)
        p.Data[i] = Fill;
    return p;
}

void HexKey(QWidget& W, int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString& Text = {})
{
    QKeyEvent press(QEvent::KeyPress, KeyCode, Mods, Text);
    QApplication::sendEvent(&W, &press);
}

// Sends each character with key code 0, so the grid can go only by the text.
void HexType(QWidget& W, const QString& Text)
{
    for (const QChar c : Text)
        HexKey(W, 0, Qt::NoModifier, QString(c));
}

class HexEditorTest : public ::testing::Test {
protected:
    TTSHexEditor grid;
    void SetUp() override { grid.resize(600, 300); }
};

TEST_F(HexEditorTest, APacketOf188BytesFillsTwelveRows)
{
    EXPECT_TRUE(grid.LoadPacket(Packet(188)));
    EXPECT_EQ(grid.RowCount(), 12);
    // Eleven full rows hold 176 bytes, which leaves 12 for the last row.
    EXPECT_EQ(grid.DataSize() - 11 * 16, 12);
    EXPECT_FALSE(grid.Modified());
    EXPECT_EQ(grid.CaretByte(), 0);
    EXPECT_FALSE(grid.CaretInCharArea());
    EXPECT_EQ(grid.CaretNibbleColumn(), 0);
}

TEST_F(HexEditorTest, TwoHexDigitsOverwriteAByteAndMoveOn)
{
    grid.LoadPacket(Packet(188));
    int changed = 0;
    grid.OnStateChanged = [&changed] { ++changed; };
    // The first digit sets only the high half, so the caret stays on the byte until the second
    // digit completes it.
    HexType(grid, QStringLiteral("4"));
    EXPECT_EQ(grid.CaretByte(), 0);
    HexType(grid, QStringLiteral("7"));
    EXPECT_EQ(static_cast<uint8_t>(grid.Data()[0]), 0x47);
    EXPECT_TRUE(grid.ByteChanged(0));
    EXPECT_FALSE(grid.ByteChanged(1));
    EXPECT_TRUE(grid.Modified());
    EXPECT_EQ(grid.CaretByte(), 1);
    EXPECT_EQ(changed, 0) << "the state event comes after the input was handled";
    EXPECT_TRUE(uitest::WaitUntil([&] { return changed > 0; }));
}

TEST_F(HexEditorTest, WhatIsNoDigitOrCharacterChangesNothing)
{
    // Filled with spaces so that typing a space further down meets a byte with that same value.
    grid.LoadPacket(Packet(188, 0x20));
    HexType(grid, QStringLiteral("g"));
    HexKey(grid, Qt::Key_Tab);
    ASSERT_TRUE(grid.CaretInCharArea());
    // A control character is refused even in the character area, where other text is taken.
    HexType(grid, QString(QChar(0x07)));
    EXPECT_FALSE(grid.Modified());
    EXPECT_EQ(grid.CaretByte(), 0);
    HexType(grid, QStringLiteral("A"));
    EXPECT_EQ(grid.Data()[0], 'A');
    EXPECT_EQ(grid.CaretByte(), 1);
    // Typing the byte it already holds is no change.
    HexType(grid, QStringLiteral(" "));
    EXPECT_FALSE(grid.ByteChanged(1));
}

TEST_F(HexEditorTest, CopyTakesTheSelectionOrEveryByte)
{
    TRawPacketBuffer p = Packet(188, 0xAB);
    p.Data[0] = 0x47;
    p.Data[1] = 0x01;
    grid.LoadPacket(p);
    grid.CopyToClipboard();
    const QString all = QApplication::clipboard()->text();
    // Every byte gives two digits and a space, the last one too: 188 * 3 = 564.
    EXPECT_EQ(all.size(), 564);
    EXPECT_TRUE(all.startsWith(QStringLiteral("47 01 AB ")));
    EXPECT_TRUE(all.endsWith(QStringLiteral("AB ")));
    grid.SetSelStart(1);
    // The end may lie before the start. Both ends count, so 1 to 0 selects two bytes, and the text
    // still comes out in ascending order.
    grid.SetSelEnd(0);
    EXPECT_EQ(grid.SelCount(), 2);
    EXPECT_EQ(grid.HexText(), QStringLiteral("47 01 "));
    EXPECT_THROW(grid.SetSelStart(188), std::out_of_range);
    EXPECT_THROW(grid.SetSelEnd(-1), std::out_of_range);
    EXPECT_THROW(grid.SetBytesPerLine(0), std::invalid_argument);
    EXPECT_THROW(grid.SetMarker(10, 0), std::out_of_range);
}

TEST_F(HexEditorTest, OffsetColumnForms)
{
    grid.SetOffsetDisplay(TTSHexEditor::odDec);
    grid.LoadPacket(Packet(188));
    // Three digits, enough for the largest offset of 187, plus the colon. Decimal offsets are
    // padded with spaces, hexadecimal ones with zeros.
    EXPECT_EQ(grid.OffsetWidth(), 4);
    EXPECT_EQ(grid.OffsetText(0), QStringLiteral("  0:"));
    EXPECT_EQ(grid.OffsetText(11), QStringLiteral("176:"));
    grid.SetOffsetDisplay(TTSHexEditor::odHex);
    EXPECT_EQ(grid.OffsetText(11), QStringLiteral("0xB0:"));
    EXPECT_EQ(grid.OffsetText(0), QStringLiteral("0x00:"));
    grid.LoadPacket(Packet(0));
    // An empty packet still has text for row 0, cut down to one digit.
    EXPECT_EQ(grid.OffsetText(0), QStringLiteral("0x0:"));
}

TEST_F(HexEditorTest, KeysMoveSelectAndMark)
{
    grid.LoadPacket(Packet(188));
    HexKey(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid.CaretByte(), 187);
    HexKey(grid, Qt::Key_Home);
    // Home goes to the start of the row, not of the packet: 11 * 16 = 176.
    EXPECT_EQ(grid.CaretByte(), 176);
    HexKey(grid, Qt::Key_Up);
    EXPECT_EQ(grid.CaretByte(), 160);
    HexKey(grid, Qt::Key_Right, Qt::ShiftModifier);
    HexKey(grid, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid.SelCount(), 2);
    EXPECT_EQ(grid.SelStart(), 160);
    HexKey(grid, Qt::Key_Right);
    EXPECT_EQ(grid.SelCount(), 0);
    // Ctrl+Shift with a digit sets that marker on the caret's row, here 160 / 16 = 10; Ctrl with
    // the digit jumps back to it. Ctrl+Home moves the caret away in between, so the jump has
    // something to show.
    HexKey(grid, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(grid.Marker(3), 10);
    HexKey(grid, Qt::Key_Home, Qt::ControlModifier);
    HexKey(grid, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(grid.CaretRow(), 10);
    EXPECT_EQ(grid.CaretByte(), 160);
    HexKey(grid, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(grid.CaretInCharArea());
    // Ctrl+Right lands on the last character of the row, 160 + 15.
    EXPECT_EQ(grid.CaretByte(), 175);
}

TEST_F(HexEditorTest, CtrlDeleteRemovesTheSelectionUnlessTheSizeIsFixed)
{
    grid.LoadPacket(Packet(188));
    HexType(grid, QStringLiteral("FF"));
    grid.SetNoSizeChange(true);
    HexKey(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.DataSize(), 188);
    grid.SetNoSizeChange(false);
    // Without Ctrl, Delete removes nothing even when the size may change.
    HexKey(grid, Qt::Key_Delete);
    EXPECT_EQ(grid.DataSize(), 188);
    grid.SetSelStart(0);
    // Bytes 0 to 2 are three bytes, so 185 remain. The change mark of the typed FF goes with its
    // byte and does not pass to the one that moves up.
    grid.SetSelEnd(2);
    HexKey(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.DataSize(), 185);
    EXPECT_FALSE(grid.ByteChanged(0));
    TRawPacketBuffer out{};
    ASSERT_TRUE(grid.SavePacket(out));
    EXPECT_EQ(out.Length, 185);
    HexType(grid, QStringLiteral("1"));
    ASSERT_TRUE(grid.ByteChanged(0));
    // Insert on a changed byte takes its change mark away again.
    HexKey(grid, Qt::Key_Insert);
    EXPECT_FALSE(grid.ByteChanged(0));
}

TEST_F(HexEditorTest, ReadOnlyViewTakesNoTyping)
{
    grid.LoadPacket(Packet(188));
    grid.SetReadOnlyView(true);
    HexType(grid, QStringLiteral("47"));
    HexKey(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_FALSE(grid.Modified());
    EXPECT_EQ(grid.DataSize(), 188);
}

TEST_F(HexEditorTest, ChangedBytesAreDrawnInTheirColours)
{
    grid.LoadPacket(Packet(188));
    grid.show();
    // The second digit moves the caret on to byte 1, so byte 0 is painted as a changed byte
    // without the caret on it.
    HexType(grid, QStringLiteral("12"));
    const QImage shot = grid.viewport()->grab().toImage();
    uitest::SaveShot(shot, QStringLiteral("hex-editor.png"));
    const QColor yellow = grid.Colors().ChangedBackground();
    // The background is a flat fill and can be matched exactly, unlike the text.
    const QRect changed = uitest::ColourBounds(shot, [yellow](QRgb c) { return QColor(c) == yellow; });
    EXPECT_FALSE(changed.isEmpty());
    // Text is smoothed: its darkest pixels are near the column's blue.
    EXPECT_FALSE(uitest::ColourBounds(shot, [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 80 && qGreen(c) < 80; }).isEmpty());
}

} // namespace

/*
 * Draws a byte buffer as rows of offset, marker, hex digits and characters, and lets keyboard and
 * mouse move a caret, select and overwrite bytes. The caret is a grid column and row, and ByteAt
 * turns such a cell into a byte index; selection and change marks are kept as byte indexes. Key
 * and mouse handlers move the caret mostly through PlaceCaret and MoveToByte, while edits go
 * through StoreByte or DeleteBytes, which keep data_ and changed_ the same length. Whatever alters
 * row count or column widths must call Relayout, since scroll ranges depend on them. Painting
 * reads this state without altering it.
 */
#include "tools/ui/TSHexEditor.h"

#include "toolkit/HexText.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <stdexcept>

namespace {

// Expects a Value of 0 or more. Zero still counts as one digit; 255 in base 16 is divided once to
// 15, which gives 2.
int DigitCount(int64_t Value, int Base)
{
    int digits = 1;
    while (Value >= Base) {
        Value /= Base;
        ++digits;
    }
    return digits;
}

// The digit of Ctrl+Shift+digit: some layouts report the shifted symbol instead.
int MarkerDigit(const QKeyEvent& Event)
{
    const int key = Event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    // The index is the digit, so the order matters: the number sign stands at index 3 and is read
    // as marker 3.
    static constexpr int shifted[] = {Qt::Key_ParenRight, Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign,
                                      Qt::Key_Dollar, Qt::Key_Percent, Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                      Qt::Key_Asterisk, Qt::Key_ParenLeft};
    for (int d = 0; d < 10; ++d)
        if (key == shifted[d])
            return d;
    return -1;
}

} // namespace

// Runs while the editor is still being constructed. That works because colors_ is its last member,
// so the scroll area and its viewport already exist when Apply asks for a repaint.
TTSHexEditor::TColors::TColors(TTSHexEditor& Grid) : grid_(Grid)
{
    Apply(THexGridLook::For(Grid.palette()));
}

// Overwrites each colour, including those set one by one through the setters. A palette change
// therefore discards such individual choices.
void TTSHexEditor::TColors::Apply(const THexGridLook& Look)
{
    background_ = Look.Background;
    text_ = Look.Text;
    offset_ = Look.Offset;
    oddColumn_ = Look.OddColumn;
    evenColumn_ = Look.EvenColumn;
    positionBackground_ = Look.PositionBackground;
    positionText_ = Look.PositionText;
    changedBackground_ = Look.ChangedBackground;
    changedText_ = Look.ChangedText;
    cursorFrame_ = Look.CursorFrame;
    grid_.viewport()->update();
}

void TTSHexEditor::TColors::Set(QColor& field, QColor value)
{
    field = value;
    grid_.viewport()->update();
}

TTSHexEditor::TTSHexEditor(QWidget* parent) : QAbstractScrollArea(parent), colors_(*this)
{
    // The array has no initializer in the class, and 0 would be a valid row, so unset markers need
    // an explicit -1 before anything is painted.
    markers_.fill(-1);
    QFont font(QStringLiteral("Courier"), 12);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    Relayout();
}

void TTSHexEditor::SetBytesPerLine(int Value)
{
    if (Value < 1 || Value > 256)
        throw std::invalid_argument("Invalid BytesPerLine argument");
    if (Value == bytesPerLine_)
        return;
    // Byte and area must be read before bytesPerLine_ changes, because the meaning of a column
    // depends on it. Going from 16 to 8 per line, a caret on the character of byte 20 moves from
    // row 1, column 39 to row 2, column 23. In the hex area the caret lands on the first digit of
    // its byte.
    const int byte = CaretByte();
    const bool charArea = CaretInCharArea();
    bytesPerLine_ = Value;
    Relayout();
    if (byte >= 0) {
        caretRow_ = byte / bytesPerLine_;
        caretCol_ = charArea ? CharColumn(byte % bytesPerLine_) : HexColumn(byte % bytesPerLine_);
    } else {
        caretRow_ = 0;
        caretCol_ = 2;
    }
    viewport()->update();
}

// A group size below 1 becomes 1, because ColumnWidth and PaintCell divide by it. The gaps after
// the groups move with this value, so a repaint alone would leave the horizontal scroll range
// stale.
void TTSHexEditor::SetBytesPerColumn(int Value)
{
    bytesPerColumn_ = std::max(1, Value);
    Relayout();
}

void TTSHexEditor::SetOffsetDisplay(TOffsetDisplayStyle Value)
{
    offsetDisplay_ = Value;
    Relayout();
}

// A repaint is enough here: the offset width reserves one character for the separator, whichever
// it is.
void TTSHexEditor::SetOffsetSeparator(QChar Value)
{
    offsetSeparator_ = Value;
    viewport()->update();
}

void TTSHexEditor::SetTranslation(TTranslationType Value)
{
    translation_ = Value;
    viewport()->update();
}

void TTSHexEditor::SetMaskWhiteSpaces(bool Value)
{
    maskWhiteSpaces_ = Value;
    viewport()->update();
}

void TTSHexEditor::SetMaskChar(QChar Value)
{
    maskChar_ = Value;
    viewport()->update();
}

// Changes which half of a byte each hex column shows and which half typing replaces. The stored
// bytes stay as they are.
void TTSHexEditor::SetSwapNibbles(bool Value)
{
    swapNibbles_ = Value;
    viewport()->update();
}

void TTSHexEditor::SetShowMarkerColumn(bool Value)
{
    showMarkerColumn_ = Value;
    Relayout();
}

// The style is stored even while auto caret mode is on, but CaretStyle() then reports csFull, so
// it shows only once that mode is off.
void TTSHexEditor::SetCaretStyle(TCaretStyle Value)
{
    caretStyle_ = Value;
    viewport()->update();
}

void TTSHexEditor::SetAutoCaretMode(bool Value)
{
    autoCaretMode_ = Value;
    viewport()->update();
}

void TTSHexEditor::SetFocusFrame(bool Value)
{
    focusFrame_ = Value;
    viewport()->update();
}

bool TTSHexEditor::LoadPacket(const TRawPacketBuffer& Packet)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A negative length becomes 0 and one beyond the packet's array is cut to the array size. The
    // return value compares against the original length, so false means that the length had to be
    // corrected.
    const int length = std::clamp<int>(Packet.Length, 0, static_cast<int>(sizeof(Packet.Data)));
    data_ = QByteArray(reinterpret_cast<const char*>(Packet.Data), length);
    QApplication::restoreOverrideCursor();
    // The marks must be resized to the new data before anything is painted or edited, as StoreByte
    // indexes both with the same number.
    changed_.assign(data_.size(), false);
    modified_ = false;
    Relayout();
    caretRow_ = 0;
    caretCol_ = 2;
    ClearSelection();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    // A load reports at once instead of posting. If there was a selection, ClearSelection has also
    // queued a report, so the callback can run a second time later.
    FireStateChanged();
    return length == Packet.Length;
}

// Checks the size before touching Packet, so a refused save leaves it unchanged. Array bytes
// beyond the new length keep their old content, and modified_ is not reset.
bool TTSHexEditor::SavePacket(TRawPacketBuffer& Packet) const
{
    if (data_.size() > static_cast<qsizetype>(sizeof(Packet.Data)))
        return false;
    Packet.Length = static_cast<int32_t>(data_.size());
    std::copy(data_.begin(), data_.end(), reinterpret_cast<char*>(Packet.Data));
    return true;
}

QString TTSHexEditor::HexText() const
{
    // With no data the range is 0 to -1, so the loop does not run and the text stays empty.
    int first = 0;
    int last = DataSize() - 1;
    if (SelCount() > 0) {
        first = selStart_;
        last = selEnd_;
    }
    QString text;
    text.reserve((last - first + 1) * 3);
    for (int i = first; i <= last; ++i)
        text += QString::fromStdString(::HexText(static_cast<uint8_t>(data_[i]), 2)) + QLatin1Char(' ');
    return text;
}

void TTSHexEditor::CopyToClipboard() const
{
    if (data_.isEmpty())
        return;
    QApplication::clipboard()->setText(HexText());
}

// Returns the end where the selection began, which can be the higher one. After SetSelEnd(3) with
// the caret on byte 8 the selection covers 3 to 8 and this returns 8. Without a selection it is
// the caret byte, or -1 if there is none.
int TTSHexEditor::SelStart() const
{
    return SelCount() > 0 ? selAnchor_ : CaretByte();
}

void TTSHexEditor::SetSelStart(int Byte)
{
    if (Byte < 0 || Byte >= DataSize())
        throw std::out_of_range("Invalid SelStart");
    MoveToByte(Byte, CaretInCharArea(), false);
}

// The caret stays where it is and serves as the anchor, so a second call selects from the same
// byte again.
void TTSHexEditor::SetSelEnd(int Byte)
{
    if (Byte < 0 || Byte >= DataSize())
        throw std::out_of_range("Invalid SelEnd");
    SetSelection(CaretByte(), Byte);
}

// Row is not compared with RowCount, and markers hold rows rather than bytes: loading, deleting or
// changing the line length does not adjust them.
void TTSHexEditor::SetMarker(int Index, int Row)
{
    if (Index < 0 || Index >= MarkerCount)
        throw std::out_of_range("SetMarker : Invalid marker index");
    markers_[static_cast<size_t>(Index)] = Row < 0 ? -1 : Row;
    viewport()->update();
}

bool TTSHexEditor::ByteChanged(int Byte) const
{
    return Byte >= 0 && Byte < static_cast<int>(changed_.size()) && changed_[static_cast<size_t>(Byte)];
}

// Rounds up, so 17 bytes at 16 per line give (17 + 15) / 16 = 2 rows. An empty buffer still has
// one row, which keeps the row clamps and the offset column valid.
int TTSHexEditor::RowCount() const
{
    return std::max(1, (DataSize() + bytesPerLine_ - 1) / bytesPerLine_);
}

void TTSHexEditor::RecomputeOffsetWidth()
{
    // The offset of the last row is the largest one shown, so its digits set the width for every
    // row. With 256 bytes at 16 per line it is 240, or F0: 2 digits plus 3 for the prefix and
    // separator make 5 characters.
    const int64_t last = static_cast<int64_t>(RowCount() - 1) * bytesPerLine_;
    switch (offsetDisplay_) {
    case odHex: offsetWidth_ = DigitCount(last, 16) + 3; break;
    case odDec: offsetWidth_ = DigitCount(last, 10) + 1; break;
    case odOctal: offsetWidth_ = DigitCount(last, 8) + 3; break;
    case odNone: offsetWidth_ = 0; break;
    }
}

QString TTSHexEditor::OffsetText(int Row) const
{
    const int64_t offset = static_cast<int64_t>(Row) * bytesPerLine_;
    QString text;
    if (data_.isEmpty()) {
        // Indexed by the display style, so the entries must stay in the order of
        // TOffsetDisplayStyle.
        static const QString empty[] = {QStringLiteral("0x0"), QStringLiteral("0"), QStringLiteral("o 0"), QString()};
        return empty[offsetDisplay_] + offsetSeparator_;
    }
    switch (offsetDisplay_) {
    case odHex:
        text = QString::fromStdString(::HexText(offset, {.Width = std::max(0, offsetWidth_ - 3), .Prefix = "0x", .Negative = THexNegative::MinusSign}));
        break;
    case odDec: text = QString::number(offset).rightJustified(std::max(0, offsetWidth_ - 1), QLatin1Char(' ')); break;
    case odOctal:
        text = QStringLiteral("o ") + (QStringLiteral("0") + QString::number(offset, 8)).rightJustified(std::max(0, offsetWidth_ - 3), QLatin1Char('0'));
        break;
    case odNone: text = QStringLiteral(" "); break;
    }
    return text + offsetSeparator_;
}

// The ASCII test comes first and applies whether or not white space is masked. Despite the
// option's name, the second test covers the control codes 0 to 31 and leaves the blank, 32, as it
// is.
QChar TTSHexEditor::DisplayChar(uint8_t Byte) const
{
    if (translation_ == ttASCII && Byte >= 128)
        return maskChar_;
    if (maskWhiteSpaces_ && Byte < 32)
        return maskChar_;
    return QChar(static_cast<char16_t>(Byte));
}

int TTSHexEditor::CaretByte() const
{
    return ByteAt(caretCol_, caretRow_);
}

// The two hex columns of a byte give the same index. At 16 per line, column 5 in row 1 is (5 - 2)
// / 2 = 1, so byte 17, and so is character column 36. Offset, marker and empty columns give -1, as
// do cells past the end of the data. A negative row gives a negative result, so test for >= 0.
int TTSHexEditor::ByteAt(int Col, int Row) const
{
    int inRow;
    if (Col >= 2 && Col < HexColumn(bytesPerLine_))
        inRow = (Col - 2) / 2;
    else if (Col >= CharColumn(0) && Col < CharColumn(bytesPerLine_))
        inRow = Col - CharColumn(0);
    else
        return -1;
    const int byte = Row * bytesPerLine_ + inRow;
    return byte < DataSize() ? byte : -1;
}

// At least 1, so that hex and character columns always have a width to draw in and to hit with the
// mouse.
int TTSHexEditor::CharWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('w')));
}

int TTSHexEditor::RowHeight() const
{
    return fontMetrics().boundingRect(QStringLiteral("yY")).height() + 2;
}

int TTSHexEditor::ColumnWidth(int Col) const
{
    const int w = CharWidth();
    if (Col == 0)
        return w * offsetWidth_;
    if (Col == 1)
        return showMarkerColumn_ ? w : 0;
    if (Col < HexColumn(bytesPerLine_)) {
        const int byte = (Col - 2) / 2;
        // The second digit of a group's last byte is twice as wide, and the extra half is the gap
        // between groups. With 2 bytes per column that is column 5, the second digit of byte 1.
        // The last byte of a line gets the gap even if its group is incomplete.
        const bool groupEnd = (Col - 2) % 2 == 1 && ((byte + 1) % bytesPerColumn_ == 0 || byte == bytesPerLine_ - 1);
        return groupEnd ? 2 * w : w;
    }
    return w;
}

// Sums the widths from the left without the scroll position; CellRect subtracts that.
int TTSHexEditor::ColumnLeft(int Col) const
{
    int x = 0;
    for (int c = 0; c < Col; ++c)
        x += ColumnWidth(c);
    return x;
}

// The vertical scroll bar counts rows and the horizontal one pixels, hence the different
// arithmetic for x and y.
QRect TTSHexEditor::CellRect(int Col, int Row) const
{
    const int x = ColumnLeft(Col) - horizontalScrollBar()->value();
    const int y = (Row - verticalScrollBar()->value()) * RowHeight();
    return QRect(x, y, ColumnWidth(Col), RowHeight());
}

bool TTSHexEditor::CellAt(QPoint Pos, int& Col, int& Row) const
{
    Row = Pos.y() / RowHeight() + verticalScrollBar()->value();
    int x = Pos.x() + horizontalScrollBar()->value();
    // Takes off column widths until x turns negative, which leaves Col at the column hit. Right of
    // the last column Col ends as ColumnCount(), for which ByteAt returns -1.
    for (Col = 0; Col < ColumnCount(); ++Col) {
        x -= ColumnWidth(Col);
        if (x < 0)
            break;
    }
    // A point below the last row counts as that row, so a drag can go on beneath the data.
    if (Row >= RowCount())
        Row = RowCount() - 1;
    return ByteAt(Col, Row) >= 0;
}

// The offset width comes first because ColumnLeft needs it for the total width. OnColumnsPlaced is
// called last, when column positions and scroll ranges are up to date.
void TTSHexEditor::Relayout()
{
    RecomputeOffsetWidth();
    const int rows = RowCount();
    const int visible = std::max(1, viewport()->height() / RowHeight());
    verticalScrollBar()->setRange(0, std::max(0, rows - visible));
    verticalScrollBar()->setPageStep(visible);
    const int width = ColumnLeft(ColumnCount());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    viewport()->update();
    if (OnColumnsPlaced)
        OnColumnsPlaced();
}

void TTSHexEditor::FireStateChanged()
{
    if (OnStateChanged)
        OnStateChanged();
}

// Merges several changes made during one input into a single report: while one is queued, further
// calls do nothing.
void TTSHexEditor::PostStateChanged()
{
    if (statePosted_)
        return;
    statePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the callback runs, so that a change made inside the callback can queue
            // a new report.
            statePosted_ = false;
            FireStateChanged();
        },
        Qt::QueuedConnection);
}

// Also drops the anchor, so code that starts a drag must set selAnchor_ after calling this. A
// report is posted only if something was selected.
void TTSHexEditor::ClearSelection()
{
    if (selStart_ >= 0)
        PostStateChanged();
    selAnchor_ = selStart_ = selEnd_ = -1;
    viewport()->update();
}

// Keeps the anchor apart from the sorted bounds, so a selection can shrink and grow across its
// starting byte. Anchor 8 with caret 5 selects 5 to 8; moving the caret on to 10 selects 8 to 10.
void TTSHexEditor::SetSelection(int Anchor, int Caret)
{
    selAnchor_ = Anchor;
    selStart_ = std::min(Anchor, Caret);
    selEnd_ = std::max(Anchor, Caret);
    PostStateChanged();
    viewport()->update();
}

void TTSHexEditor::PlaceCaret(int Col, int Row, bool Extend)
{
    // The old caret byte must be read before the move: it becomes the anchor when extending starts
    // without a selection. Moving from the first to the second digit of one byte with Shift
    // therefore selects that single byte.
    const int before = CaretByte();
    caretCol_ = Col;
    caretRow_ = Row;
    if (Extend && before >= 0 && CaretByte() >= 0)
        SetSelection(SelCount() > 0 ? selAnchor_ : before, CaretByte());
    else if (!Extend)
        ClearSelection();
    EnsureCaretVisible();
    viewport()->update();
}

void TTSHexEditor::MoveToByte(int Byte, bool CharArea, bool Extend)
{
    if (data_.isEmpty())
        return;
    // Callers may pass an index just outside the data, such as -1 from the Left key on byte 0; it
    // is clamped to the nearest byte.
    Byte = std::clamp(Byte, 0, DataSize() - 1);
    const int inRow = Byte % bytesPerLine_;
    PlaceCaret(CharArea ? CharColumn(inRow) : HexColumn(inRow), Byte / bytesPerLine_, Extend);
}

// Scrolls only as far as needed. With 10 visible rows from row 0, a caret on row 12 sets the
// scroll bar to 12 - 10 + 1 = 3, so that row becomes the last one in view.
void TTSHexEditor::EnsureCaretVisible()
{
    QScrollBar* v = verticalScrollBar();
    const int visible = std::max(1, viewport()->height() / RowHeight());
    if (caretRow_ < v->value())
        v->setValue(caretRow_);
    else if (caretRow_ >= v->value() + visible)
        v->setValue(caretRow_ - visible + 1);
    QScrollBar* h = horizontalScrollBar();
    const int left = ColumnLeft(caretCol_);
    if (left < h->value())
        h->setValue(left);
    else if (left + ColumnWidth(caretCol_) > h->value() + viewport()->width())
        h->setValue(left + ColumnWidth(caretCol_) - viewport()->width());
}

void TTSHexEditor::StoreByte(int Byte, uint8_t Value)
{
    // Writing the value already there leaves the change mark and modified_ untouched. Once set, a
    // mark stays even if the old value is typed again.
    if (static_cast<uint8_t>(data_[Byte]) == Value)
        return;
    data_[Byte] = static_cast<char>(Value);
    changed_[static_cast<size_t>(Byte)] = true;
    modified_ = true;
    viewport()->update();
}

// Needs the caret on a byte in the hex area, which keyPressEvent has checked. Typing A on the
// first digit of 3C gives AC; with swapped nibbles the first column is the low half and the result
// is 3A.
void TTSHexEditor::TypeHexDigit(int Digit)
{
    const int byte = CaretByte();
    const bool first = CaretNibbleColumn() == 0;
    const bool high = first != swapNibbles_;
    const uint8_t old = static_cast<uint8_t>(data_[byte]);
    const uint8_t value = high ? static_cast<uint8_t>((old & 0x0F) | (Digit << 4)) : static_cast<uint8_t>((old & 0xF0) | Digit);
    ClearSelection();
    StoreByte(byte, value);
    // Counts positions in digits over the whole buffer, so line ends need no special case. From
    // the second digit of byte 15 it is 15 * 2 + 1 + 1 = 32, the first digit of byte 16. After the
    // very last digit the caret stays.
    const int pos = byte * 2 + CaretNibbleColumn() + 1;
    if (pos / 2 < DataSize())
        PlaceCaret(HexColumn((pos / 2) % bytesPerLine_) + pos % 2, (pos / 2) / bytesPerLine_, false);
}

void TTSHexEditor::TypeChar(QChar Char)
{
    const char16_t code = Char.unicode();
    const uint8_t value = static_cast<uint8_t>(code & 0xFF);
    // Refused characters return before the selection is cleared, so they leave caret and selection
    // alone.
    if (value < 32 || (translation_ == ttASCII && value >= 128))
        return;
    const int byte = CaretByte();
    ClearSelection();
    StoreByte(byte, value);
    if (byte + 1 < DataSize())
        MoveToByte(byte + 1, true, false);
}

void TTSHexEditor::DeleteBytes()
{
    if (noSizeChange_ || readOnlyView_ || data_.isEmpty())
        return;
    int first = CaretByte();
    int count = 1;
    if (SelCount() > 0) {
        first = selStart_;
        count = SelCount();
    }
    if (first < 0)
        return;
    const bool charArea = CaretInCharArea();
    data_.remove(first, count);
    // Cutting the marks at the first deleted byte and growing them again clears the marks of the
    // bytes that moved up. Deleting bytes 3 to 5 of 10 keeps marks 0 to 2 and leaves 3 to 6
    // unmarked.
    changed_.resize(static_cast<size_t>(first));
    changed_.resize(data_.size(), false);
    modified_ = true;
    // Cleared directly, without a report; the Ctrl+Delete branch in keyPressEvent posts one
    // afterwards.
    selAnchor_ = selStart_ = selEnd_ = -1;
    Relayout();
    if (data_.isEmpty()) {
        caretRow_ = 0;
        caretCol_ = 2;
    } else {
        MoveToByte(std::min(first, DataSize() - 1), charArea, false);
    }
    viewport()->update();
}

void TTSHexEditor::GoToMarker(int Index)
{
    int row = markers_[static_cast<size_t>(Index)];
    // An unset marker uses the caret's own row, so the caret just goes to the first digit of that
    // row.
    if (row < 0)
        row = caretRow_;
    if (row >= RowCount()) {
        row = std::min(1, RowCount() - 1);
        markers_[static_cast<size_t>(Index)] = row;
    }
    PlaceCaret(2, row, false);
}

void TTSHexEditor::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const int key = event->key();
    const bool charArea = CaretInCharArea();
    const int byte = CaretByte();
    const int last = DataSize() - 1;
    const int visible = std::max(1, viewport()->height() / RowHeight());

    // Handled before the check for empty data, so markers can be set and used without any bytes
    // loaded.
    if (ctrl && !alt) {
        const int digit = MarkerDigit(*event);
        if (digit >= 0) {
            if (shift)
                SetMarker(digit, caretRow_);
            else
                GoToMarker(digit);
            return;
        }
    }
    // Past this point the movement keys may rely on the caret being on a byte; Insert does not use
    // it.
    if (data_.isEmpty() && key != Qt::Key_Insert)
        return;

    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Backspace:
        if (charArea)
            MoveToByte(byte - 1, true, shift);
        else if (byte * 2 + CaretNibbleColumn() > 0) {
            // Steps by digits over the whole buffer, as typing does: from the first digit of byte
            // 16, position 31 is the second digit of byte 15, at the end of the row above.
            const int pos = byte * 2 + CaretNibbleColumn() - 1;
            PlaceCaret(HexColumn((pos / 2) % bytesPerLine_) + pos % 2, (pos / 2) / bytesPerLine_, shift);
        }
        return;
    case Qt::Key_Right:
        if (ctrl) {
            const int rowLast = std::min(last, caretRow_ * bytesPerLine_ + bytesPerLine_ - 1);
            MoveToByte(rowLast, true, shift);
        } else if (charArea) {
            if (byte < last)
                MoveToByte(byte + 1, true, shift);
        } else {
            const int pos = byte * 2 + CaretNibbleColumn() + 1;
            if (pos / 2 <= last)
                PlaceCaret(HexColumn((pos / 2) % bytesPerLine_) + pos % 2, (pos / 2) / bytesPerLine_, shift);
        }
        return;
    case Qt::Key_Up:
        if (caretRow_ > 0)
            PlaceCaret(caretCol_, caretRow_ - 1, shift);
        return;
    case Qt::Key_Down:
        if (caretRow_ < RowCount() - 1) {
            // The last row may be short. With 20 bytes at 16 per line, Down from byte 10 would
            // reach byte 26, so the caret goes to byte 19 instead.
            if (ByteAt(caretCol_, caretRow_ + 1) >= 0)
                PlaceCaret(caretCol_, caretRow_ + 1, shift);
            else
                MoveToByte(last, charArea, shift);
        }
        return;
    case Qt::Key_Home:
        MoveToByte(ctrl ? 0 : caretRow_ * bytesPerLine_, charArea, shift);
        return;
    case Qt::Key_End:
        MoveToByte(ctrl ? last : std::min(last, caretRow_ * bytesPerLine_ + bytesPerLine_ - 1), charArea, shift);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        QScrollBar* v = verticalScrollBar();
        int row;
        if (ctrl) {
            // With Ctrl the view stays and the caret goes to its first or last visible row: with
            // row 4 on top and 10 visible, to row 4 or 13.
            row = key == Qt::Key_PageUp ? v->value() : std::min(RowCount() - 1, v->value() + visible - 1);
        } else {
            // One row less than a page, so one row of the old view remains visible; with a single
            // visible row the step is still 1.
            const int step = std::max(1, visible - 1) * (key == Qt::Key_PageUp ? -1 : 1);
            row = std::clamp(caretRow_ + step, 0, RowCount() - 1);
            v->setValue(v->value() + step);
        }
        if (ByteAt(caretCol_, row) >= 0)
            PlaceCaret(caretCol_, row, shift);
        else
            MoveToByte(last, charArea, shift);
        return;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Goes to the same byte in the other area. With Ctrl or Alt the key is swallowed without
        // effect.
        if (!ctrl && !alt)
            MoveToByte(byte, !charArea, false);
        return;
    case Qt::Key_T:
        if (ctrl) {
            MoveToByte(byte, !charArea, false);
            return;
        }
        break;
    case Qt::Key_Insert:
        // Clears only the change marks; the bytes and modified_ stay as they are.
        std::fill(changed_.begin(), changed_.end(), false);
        viewport()->update();
        PostStateChanged();
        return;
    case Qt::Key_Delete:
        if (ctrl) {
            DeleteBytes();
            PostStateChanged();
        }
        return;
    case Qt::Key_Shift:
        return;
    default: break;
    }

    const QString text = event->text();
    // Only a single typed character is input for the grid. Other keys go to the base class, so
    // they are not lost to the surrounding widgets.
    if (text.size() != 1 || ctrl || byte < 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (!readOnlyView_) {
        const QChar c = text.at(0);
        if (charArea) {
            TypeChar(c);
        } else {
            const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
            if (digit >= 0)
                TypeHexDigit(digit);
        }
    }
    // Also reached in a read-only view or after a character that was refused, so a report does not
    // prove that a byte changed.
    PostStateChanged();
}

void TTSHexEditor::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    int col, row;
    if (event->button() != Qt::LeftButton || !CellAt(event->position().toPoint(), col, row))
        return;
    PlaceCaret(col, row, false);
    // Must follow PlaceCaret, which clears the anchor. With only the anchor set SelCount() is
    // still 0, so a plain click selects nothing.
    selAnchor_ = CaretByte();
    mouseSelecting_ = true;
}

void TTSHexEditor::mouseMoveEvent(QMouseEvent* event)
{
    int col, row;
    if (!mouseSelecting_ || !(event->buttons() & Qt::LeftButton) || !CellAt(event->position().toPoint(), col, row))
        return;
    const int anchor = selAnchor_;
    // The caret is set directly because PlaceCaret without extending would drop the anchor of the
    // drag.
    caretCol_ = col;
    caretRow_ = row;
    // Nothing is selected while the pointer stays on the pressed byte. Once a selection exists,
    // returning to that byte shrinks it to one byte.
    if (CaretByte() != anchor || SelCount() > 0)
        SetSelection(anchor, CaretByte());
    EnsureCaretVisible();
}

void TTSHexEditor::mouseReleaseEvent(QMouseEvent*)
{
    mouseSelecting_ = false;
}

// Places the caret without setting an anchor, so moving the mouse after a double click does not
// start a selection.
void TTSHexEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    int col, row;
    if (CellAt(event->position().toPoint(), col, row))
        PlaceCaret(col, row, false);
    mouseSelecting_ = false;
}

void TTSHexEditor::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TTSHexEditor::focusOutEvent(QFocusEvent* event)
{
    // Losing the focus ends a drag, so later mouse moves do not extend the selection.
    mouseSelecting_ = false;
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool TTSHexEditor::focusNextPrevChild(bool)
{
    // Tab switches between the hex and the character area.
    return false;
}

// Cell sizes come from the font metrics, so a new font needs a full layout, while a new palette
// only needs new colours.
void TTSHexEditor::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Relayout();
    else if (event->type() == QEvent::PaletteChange)
        colors_.Apply(THexGridLook::For(palette()));
}

void TTSHexEditor::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

// The distances are ignored, as vertical ones are in rows; the next paint reads the scroll bars
// itself.
void TTSHexEditor::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TTSHexEditor::PaintCell(QPainter& Painter, int Col, int Row, QRect Rect)
{
    QColor background = colors_.Background();
    QColor text = colors_.Text();
    QString content;
    if (Col == 0) {
        content = OffsetText(Row);
        text = colors_.Offset();
    } else if (Col == 1) {
        // If several markers share a row, the lowest number is shown, because the first match
        // returns.
        for (int m = 0; m < MarkerCount; ++m)
            if (markers_[static_cast<size_t>(m)] == Row) {
                Painter.fillRect(Rect, colors_.PositionBackground());
                QFont marker(QStringLiteral("Arial"));
                marker.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 0.75 : 9);
                // A font sized in pixels reports no positive point size, so the marker is then
                // scaled from the pixel size.
                if (font().pointSizeF() <= 0)
                    marker.setPixelSize(std::max(1, font().pixelSize() * 3 / 4));
                Painter.setFont(marker);
                Painter.setPen(colors_.PositionText());
                Painter.drawText(Rect, Qt::AlignCenter, QString::number(m));
                // The painter is shared by the cells that follow, so the grid font must be put
                // back.
                Painter.setFont(font());
                return;
            }
    } else {
        const int byte = ByteAt(Col, Row);
        if (byte >= 0) {
            const uint8_t value = static_cast<uint8_t>(data_[byte]);
            const bool hex = Col < HexColumn(bytesPerLine_);
            const bool changed = ByteChanged(byte);
            const bool selected = SelCount() > 0 && byte >= selStart_ && byte <= selEnd_;
            // Groups are counted from 0, so the first takes the odd colour: with 2 bytes per
            // column, bytes 0 and 1 are odd, 2 and 3 even.
            const QColor column = ((byte % bytesPerLine_) / bytesPerColumn_) % 2 == 0 ? colors_.OddColumn() : colors_.EvenColumn();
            if (hex) {
                const bool high = ((Col - 2) % 2 == 0) != swapNibbles_;
                content = QString::fromStdString(::HexText(high ? value >> 4 : value & 0x0F, 1));
                text = column;
            } else {
                content = DisplayChar(value);
            }
            // The change colours must be chosen before the selection swaps text and background, so
            // that a selected changed byte shows them reversed.
            if (changed) {
                text = colors_.ChangedText();
                background = colors_.ChangedBackground();
            }
            if (selected) {
                const QColor swappedText = background;
                background = text;
                text = hex && !changed ? TColors::Inverse(column) : swappedText;
            }
        }
    }
    Painter.fillRect(Rect, background);
    if (!content.isEmpty()) {
        Painter.setPen(text);
        Painter.drawText(QRect(Rect.left(), Rect.top(), Col == 0 ? Rect.width() : CharWidth(), Rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, content);
    }
}

void TTSHexEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setFont(font());
    painter.fillRect(viewport()->rect(), colors_.Background());
    const int first = verticalScrollBar()->value();
    // The extra rows cover one that is only partly visible at the bottom; the intersection test
    // skips cells outside the viewport.
    const int visible = viewport()->height() / RowHeight() + 2;
    const int lastRow = std::min(RowCount() - 1, first + visible);
    for (int row = first; row <= lastRow; ++row)
        for (int col = 0; col < ColumnCount(); ++col) {
            const QRect rect = CellRect(col, row);
            if (rect.width() > 0 && rect.intersects(viewport()->rect()))
                PaintCell(painter, col, row, rect);
        }

    const int byte = CaretByte();
    if (byte < 0)
        return;
    if (hasFocus()) {
        QRect caret = CellRect(caretCol_, caretRow_);
        // The last digit of a group has a double-width cell, and the caret should cover the digit
        // without the gap.
        caret.setWidth(std::min(caret.width(), CharWidth()));
        if (CaretStyle() == csLeftLine)
            caret.setWidth(2);
        else if (CaretStyle() == csBottomLine)
            caret.setTop(caret.bottom() - 1);
        // XOR combines the caret with the pixels already drawn instead of covering them, so it
        // must come after the cells. The normal mode is restored for the frame below.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(caret, TColors::Inverse(colors_.CursorFrame()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const int inRow = byte % bytesPerLine_;
    // Frames the same byte in the other area, with or without focus: both hex digits when the
    // caret is on a character, otherwise the character. The width limit then cuts off a group gap.
    QRect mirror = CaretInCharArea() ? CellRect(HexColumn(inRow), caretRow_).united(CellRect(HexColumn(inRow) + 1, caretRow_))
                                     : CellRect(CharColumn(inRow), caretRow_);
    mirror.setWidth(std::min(mirror.width(), CaretInCharArea() ? 2 * CharWidth() : CharWidth()));
    if (focusFrame_) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = mirror;
        option.backgroundColor = colors_.Background();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    } else {
        painter.setPen(colors_.CursorFrame());
        painter.drawRect(mirror.adjusted(0, 0, -1, -1));
    }
}

#pragma once

#include "toolkit/RawPacketBuffer.h"
#include "tools/ui/HexGridLook.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>

#include <array>
#include <functional>
#include <vector>

// A hex-editor grid over a small byte buffer (one transport packet): lines of an offset, a marker column,
// hexadecimal digits and characters. Bytes are overwritten in either form; the size changes only by
// Ctrl+Delete. Every change of state is reported by OnStateChanged, posted so that it arrives after the
// input that caused it has been handled.
class TTSHexEditor : public QAbstractScrollArea {
public:
    enum TOffsetDisplayStyle { odHex, odDec, odOctal, odNone };
    // The program shows bytes as Latin-1; the ASCII form masks everything from 128 on.
    enum TTranslationType { ttAnsi, ttASCII };
    enum TCaretStyle { csFull, csLeftLine, csBottomLine };

    // Colours of the grid; each setter repaints. They start from the look that suits the grid's palette
    // and follow it when the palette changes.
    class TColors {
    public:
        explicit TColors(TTSHexEditor& Grid);
        // Every colour from Look.
        void Apply(const THexGridLook& Look);
        QColor Background() const { return background_; }
        QColor Text() const { return text_; }
        QColor Offset() const { return offset_; }
        QColor OddColumn() const { return oddColumn_; }
        QColor EvenColumn() const { return evenColumn_; }
        QColor PositionBackground() const { return positionBackground_; }
        QColor PositionText() const { return positionText_; }
        QColor ChangedBackground() const { return changedBackground_; }
        QColor ChangedText() const { return changedText_; }
        QColor CursorFrame() const { return cursorFrame_; }
        void SetBackground(QColor c) { Set(background_, c); }
        void SetText(QColor c) { Set(text_, c); }
        void SetOffset(QColor c) { Set(offset_, c); }
        void SetOddColumn(QColor c) { Set(oddColumn_, c); }
        void SetEvenColumn(QColor c) { Set(evenColumn_, c); }
        void SetPositionBackground(QColor c) { Set(positionBackground_, c); }
        void SetPositionText(QColor c) { Set(positionText_, c); }
        void SetChangedBackground(QColor c) { Set(changedBackground_, c); }
        void SetChangedText(QColor c) { Set(changedText_, c); }
        void SetCursorFrame(QColor c) { Set(cursorFrame_, c); }
        static QColor Inverse(QColor c) { return THexGridLook::Inverse(c); }

    private:
        void Set(QColor& field, QColor value);
        TTSHexEditor& grid_;
        QColor background_, text_, offset_, oddColumn_, evenColumn_, positionBackground_, positionText_,
            changedBackground_, changedText_, cursorFrame_;
    };

    static constexpr int MarkerCount = 10;

    explicit TTSHexEditor(QWidget* parent = nullptr);

    int BytesPerLine() const { return bytesPerLine_; }
    // 1 to 256; std::invalid_argument "Invalid BytesPerLine argument" otherwise.
    void SetBytesPerLine(int Value);
    int BytesPerColumn() const { return bytesPerColumn_; }
    void SetBytesPerColumn(int Value);
    TOffsetDisplayStyle OffsetDisplay() const { return offsetDisplay_; }
    void SetOffsetDisplay(TOffsetDisplayStyle Value);
    QChar OffsetSeparator() const { return offsetSeparator_; }
    void SetOffsetSeparator(QChar Value);
    TTranslationType Translation() const { return translation_; }
    void SetTranslation(TTranslationType Value);
    bool MaskWhiteSpaces() const { return maskWhiteSpaces_; }
    void SetMaskWhiteSpaces(bool Value);
    QChar MaskChar() const { return maskChar_; }
    void SetMaskChar(QChar Value);
    bool SwapNibbles() const { return swapNibbles_; }
    void SetSwapNibbles(bool Value);
    bool ShowMarkerColumn() const { return showMarkerColumn_; }
    void SetShowMarkerColumn(bool Value);
    TCaretStyle CaretStyle() const { return autoCaretMode_ ? csFull : caretStyle_; }
    void SetCaretStyle(TCaretStyle Value);
    bool AutoCaretMode() const { return autoCaretMode_; }
    void SetAutoCaretMode(bool Value);
    bool FocusFrame() const { return focusFrame_; }
    void SetFocusFrame(bool Value);
    bool ReadOnlyView() const { return readOnlyView_; }
    void SetReadOnlyView(bool Value) { readOnlyView_ = Value; }
    bool NoSizeChange() const { return noSizeChange_; }
    void SetNoSizeChange(bool Value) { noSizeChange_ = Value; }
    // After a load, and (posted, after the input was handled) after every edit attempt, selection change and Insert.
    std::function<void()> OnStateChanged;
    // After every relayout (a load, a resize, another font or offset display): the columns may have moved.
    std::function<void()> OnColumnsPlaced;

    TColors& Colors() { return colors_; }
    const TColors& Colors() const { return colors_; }

    // Replaces the data by the packet's bytes; clears marks, Modified and the selection, caret on byte 0.
    bool LoadPacket(const TRawPacketBuffer& Packet);
    // The data into the packet; false when it does not fit.
    bool SavePacket(TRawPacketBuffer& Packet) const;
    // The selected bytes, or all of them, as "47 1F FF ... " (each byte followed by one blank).
    QString HexText() const;
    void CopyToClipboard() const;

    int SelStart() const;
    // Moves the caret to a byte and clears the selection; std::out_of_range "Invalid SelStart".
    void SetSelStart(int Byte);
    // Selects from the caret byte to Byte; std::out_of_range "Invalid SelEnd".
    void SetSelEnd(int Byte);
    int SelCount() const { return selStart_ < 0 ? 0 : selEnd_ - selStart_ + 1; }
    bool Modified() const { return modified_; }

    // Index 0-9 (std::out_of_range "SetMarker : Invalid marker index"); row -1 unsets.
    void SetMarker(int Index, int Row);
    int Marker(int Index) const { return markers_.at(static_cast<size_t>(Index)); }

    const QByteArray& Data() const { return data_; }
    int DataSize() const { return static_cast<int>(data_.size()); }
    bool ByteChanged(int Byte) const;
    int RowCount() const;
    int OffsetWidth() const { return offsetWidth_; }
    // The text of the offset column of a row, separator included.
    QString OffsetText(int Row) const;
    // The character shown for a byte.
    QChar DisplayChar(uint8_t Byte) const;
    int CaretByte() const;
    bool CaretInCharArea() const { return caretCol_ >= CharColumn(0); }
    // In the hex area: 0 for the byte's first column, 1 for its second.
    int CaretNibbleColumn() const { return CaretInCharArea() ? 0 : (caretCol_ - 2) % 2; }
    int CaretRow() const { return caretRow_; }
    int CaretColumn() const { return caretCol_; }
    // Grid columns: 0 offset, 1 marker, 2 .. 2n+1 hex (two per byte), 2n+2 empty, 2n+3 .. 3n+2 characters.
    int HexColumn(int ByteInRow) const { return 2 + 2 * ByteInRow; }
    int CharColumn(int ByteInRow) const { return 2 * bytesPerLine_ + 3 + ByteInRow; }
    // A cell in viewport coordinates.
    QRect CellRect(int Col, int Row) const;
    // Where the first hex digit of the ByteInRow-th byte of every row begins, in viewport coordinates before
    // any scrolling, and the width of a digit: for a column header above the bytes.
    int HexLeft(int ByteInRow) const { return ColumnLeft(HexColumn(ByteInRow)); }
    int DigitWidth() const { return CharWidth(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int ColumnCount() const { return 3 * bytesPerLine_ + 3; }
    int ColumnWidth(int Col) const;
    int ColumnLeft(int Col) const;
    int RowHeight() const;
    int CharWidth() const;
    int ByteAt(int Col, int Row) const;
    // Grid cell under a viewport point; false outside the byte cells.
    bool CellAt(QPoint Pos, int& Col, int& Row) const;
    void Relayout();
    void RecomputeOffsetWidth();
    void PlaceCaret(int Col, int Row, bool Extend);
    void MoveToByte(int Byte, bool CharArea, bool Extend);
    void ClearSelection();
    void SetSelection(int Anchor, int Caret);
    void EnsureCaretVisible();
    void PostStateChanged();
    void FireStateChanged();
    void TypeHexDigit(int Digit);
    void TypeChar(QChar Char);
    void StoreByte(int Byte, uint8_t Value);
    void DeleteBytes();
    void GoToMarker(int Index);
    void PaintCell(class QPainter& Painter, int Col, int Row, QRect Rect);

    QByteArray data_;
    std::vector<bool> changed_;
    std::array<int, MarkerCount> markers_;
    int bytesPerLine_ = 16;
    int bytesPerColumn_ = 2;
    TOffsetDisplayStyle offsetDisplay_ = odHex;
    QChar offsetSeparator_ = QLatin1Char(':');
    TTranslationType translation_ = ttAnsi;
    bool maskWhiteSpaces_ = true;
    QChar maskChar_ = QLatin1Char('.');
    bool swapNibbles_ = false;
    bool showMarkerColumn_ = true;
    TCaretStyle caretStyle_ = csFull;
    bool autoCaretMode_ = true;
    bool focusFrame_ = true;
    bool readOnlyView_ = false;
    bool noSizeChange_ = false;
    bool modified_ = false;
    int offsetWidth_ = 0;
    int caretCol_ = 2;
    int caretRow_ = 0;
    int selAnchor_ = -1;
    int selStart_ = -1;
    int selEnd_ = -1;
    bool mouseSelecting_ = false;
    bool statePosted_ = false;
    TColors colors_;
};

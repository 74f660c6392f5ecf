/*
 * Holds the text to a twelve-character time by handling the editing keys itself and normalising
 * what arrives by other ways. The one-character selection set by SelectAt serves as the cursor,
 * and keyPressEvent overwrites the digit under it. Later changes of text, from keys, paste or
 * setText, pass through textChanged to TextEdited, which rewrites the text when NormalizeTimeText
 * gives something different.
 */
#include "cutting/ui/QvTimeEdit.h"

#include <QKeyEvent>

#include <algorithm>

TQvTimeEdit::TQvTimeEdit(QWidget* parent) : QLineEdit(parent)
{
    setText(QString::fromLatin1(EmptyTime));
    setFixedWidth(std::max(75, fontMetrics().horizontalAdvance(QString::fromLatin1(EmptyTime)) + 12));
    // A paste or a programmatic change is brought back into the fixed form.
    connect(this, &QLineEdit::textChanged, this, [this] { TextEdited(); });
}

// A missing or non-digit character leaves the template's own, so "1x" becomes "10:00:00.000".
QString TQvTimeEdit::NormalizeTimeText(const QString& Text)
{
    QString items = QString::fromLatin1(EmptyTime);
    for (int i = 0; i < 12 && i < Text.size(); ++i)
        if (Text[i] >= QLatin1Char('0') && Text[i] <= QLatin1Char('9'))
            items[i] = Text[i];
    return items;
}

void TQvTimeEdit::SelectAt(int Pos)
{
    setSelection(Pos, 1);
}

void TQvTimeEdit::TextEdited()
{
    // setText raises textChanged again; the second pass finds the text already normal, which ends
    // the recursion.
    const QString normal = NormalizeTimeText(text());
    if (normal != text())
        setText(normal);
}

void TQvTimeEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    // Swallowed, since removing a character would shift the digits behind it to other places.
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Right) {
        if (pos <= 10)
            pos += (pos == 1 || pos == 4 || pos == 7) ? 2 : 1;
        SelectAt(std::min(pos, 11));
        event->accept();
        return;
    }
    if (key == Qt::Key_Left) {
        if (pos > 0)
            pos -= (pos == 3 || pos == 6 || pos == 9) ? 2 : 1;
        SelectAt(std::max(pos, 0));
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Copy)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    if (typed.size() == 1 && typed[0].isPrint()) {
        if (typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9')) {
            QString items = NormalizeTimeText(text());
            pos = std::clamp(pos, 0, 11);
            if (items[pos] == QLatin1Char(':') || items[pos] == QLatin1Char('.'))
                ++pos;
            // A refused digit changes neither the text nor the selection.
            if (!((pos == 3 || pos == 6) && typed[0] > QLatin1Char('5'))) {
                items[pos] = typed[0];
                setText(items);
                // Must follow setText, which drops the selection and moves the cursor to the end.
                // After position 1 the selection goes to 3, over the separator.
                SelectAt(pos == 1 || pos == 4 || pos == 7 ? pos + 2 : pos < 11 ? pos + 1 : 11);
            }
        }
        // Letters and separators never reach the text.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TQvTimeEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    if (dblClickClr_) {
        setText(QString::fromLatin1(EmptyTime));
        SelectAt(0);
    }
}

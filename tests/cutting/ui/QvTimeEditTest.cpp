/*
 * Checks a time field whose text keeps the form 00:00:00.000 whatever is typed or set. Key presses
 * are built by hand and sent straight to the widget, so it needs neither showing nor focus. Each
 * case first selects one character, since that selection marks the place the next digit
 * overwrites.
 */
#include "cutting/ui/QvTimeEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace {

void Key(QWidget& Widget, int KeyCode, const QString& Text = QString(), Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, KeyCode, Modifiers, Text);
    QApplication::sendEvent(&Widget, &press);
}

// Non-digits go out as Key_A but carry their own character as text.
void Type(QWidget& Widget, const QString& Digits)
{
    for (QChar c : Digits)
        Key(Widget, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

TEST(QvTimeEditTest, TypedDigitsFillTheFieldsInOrder)
{
    TQvTimeEdit edit;
    EXPECT_EQ(edit.text(), QStringLiteral("00:00:00.000"));
    edit.setSelection(0, 1);
    Type(edit, QStringLiteral("123456789"));
    EXPECT_EQ(edit.text(), QStringLiteral("12:34:56.789"));
    // The ninth digit leaves the selection on the last place, 11, instead of running past the end.
    EXPECT_EQ(edit.selectionStart(), 11);
    EXPECT_EQ(edit.selectedText().size(), 1);
}

TEST(QvTimeEditTest, TensOfMinutesAndSecondsStopAtFive)
{
    const struct {
        int Pos;
        QChar Digit;
        const char* After;
    } cases[] = {
        {3, QLatin1Char('7'), "00:00:00.000"}, {3, QLatin1Char('5'), "00:50:00.000"}, {6, QLatin1Char('6'), "00:00:00.000"},
        {6, QLatin1Char('5'), "00:00:50.000"}, {4, QLatin1Char('9'), "00:09:00.000"},
        // At a separator the digit goes into the next place.
        {2, QLatin1Char('4'), "00:40:00.000"}, {8, QLatin1Char('9'), "00:00:00.900"},
    };
    // A fresh field per case keeps a refused digit distinguishable: the text stays all zeros.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pos);
        TQvTimeEdit edit;
        edit.setSelection(c.Pos, 1);
        Type(edit, QString(c.Digit));
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.After));
    }
}

TEST(QvTimeEditTest, OtherKeysAndPastesKeepTheForm)
{
    TQvTimeEdit edit;
    edit.setText(QStringLiteral("01:02:03.004"));
    edit.setSelection(4, 1);
    for (int key : {Qt::Key_Delete, Qt::Key_Backspace})
        Key(edit, key);
    Type(edit, QStringLiteral("a:."));
    EXPECT_EQ(edit.text(), QStringLiteral("01:02:03.004"));
    // The arrows step over the separators.
    Key(edit, Qt::Key_Right);
    // From 4 the step skips the colon at 5; this also shows that the refused keys left the
    // selection alone.
    EXPECT_EQ(edit.selectionStart(), 6);
    Key(edit, Qt::Key_Left);
    EXPECT_EQ(edit.selectionStart(), 4);

    // Characters count by position: in "1x:3" the x becomes 0, the 3 lands on the tens of minutes,
    // and missing places become 0.
    const struct {
        const char* Pasted;
        const char* After;
    } pastes[] = {{"no digits at all", "00:00:00.000"}, {"12:34:56.789", "12:34:56.789"}, {"1x:3", "10:30:00.000"}};
    for (const auto& p : pastes) {
        SCOPED_TRACE(p.Pasted);
        edit.setText(QString::fromLatin1(p.Pasted));
        EXPECT_EQ(edit.text(), QString::fromLatin1(p.After));
    }
    EXPECT_EQ(TQvTimeEdit::NormalizeTimeText(QStringLiteral("12:34:56.7891234")), QStringLiteral("12:34:56.789"));
}

} // namespace

#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

// Qt's small boxes (a message, a question for a line of text or an entry of a list) as the tools ask them.
// Their titles stay whole: such a box is otherwise sized for its text alone, narrower than the title with the
// program's name after it.
class TPlainBox {
public:
    // The button the box was closed with (Escape gives the escape button, NoButton when there is none).
    static QMessageBox::StandardButton Message(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                                               const QString& Text, QMessageBox::StandardButtons Buttons = QMessageBox::Ok);
    // Text is the answer shown at first and, after OK, the one given; false when cancelled.
    static bool AskText(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Text);
    // Index is the entry chosen at first and, after OK, the one chosen; false when cancelled.
    static bool AskItem(QWidget* Parent, const QString& Caption, const QString& Prompt, const QStringList& Items,
                        int& Index);
};

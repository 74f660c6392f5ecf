#pragma once

#include "cutting/ui/QvTimeEdit.h"
#include "cutting/ui/TimeLineForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <cstdint>

namespace cuteditor {

// One second of the time line's 27 MHz clock.
inline constexpr int64_t Second = 27'000'000;

// Types a time into the start (IsIn) or end read-out of the cut editor as a person does: a click on the
// read-out, the digits, Enter.
inline void TypeEdge(TTimeLineForm& Editor, bool IsIn, const QString& Digits)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(IsIn ? &Editor.CutInPanel() : &Editor.CutOutPanel(), &release);
    TQvTimeEdit& edit = IsIn ? Editor.CutInMaskEdit() : Editor.CutOutMaskEdit();
    edit.setSelection(0, 1);
    for (QChar c : Digits) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
}

} // namespace cuteditor

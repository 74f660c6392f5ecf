#include "shell/ui/FieldEnterFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

void TFieldEnterFilter::WatchFields(QWidget& Root)
{
    for (QLineEdit* edit : Root.findChildren<QLineEdit*>())
        Watch(edit);
}

void TFieldEnterFilter::Watch(QLineEdit* Edit)
{
    if (Edit)
        Edit->installEventFilter(this);
}

bool TFieldEnterFilter::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !qobject_cast<QLineEdit*>(Watched))
        return false;
    // The field takes the key as it would (it reports that editing finished), past the filters and without
    // the key going on to its parents afterwards.
    static_cast<QObject*>(Watched)->event(Event);
    Event->accept();
    return true;
}

#pragma once

#include <QObject>

class QLineEdit;
class QWidget;

// Enter in a line edit of a dialog finishes that field alone. A dialog otherwise hands the key on to its
// default button as well, so that Enter in one field closes the dialog with OK before the person has filled
// the others.
class TFieldEnterFilter : public QObject {
public:
    explicit TFieldEnterFilter(QObject* Parent) : QObject(Parent) {}
    // Every line edit below Root that is there now; an edit made later is watched through Watch.
    void WatchFields(QWidget& Root);
    void Watch(QLineEdit* Edit);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

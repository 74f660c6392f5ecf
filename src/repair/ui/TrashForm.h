#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

// The "Preserve streams" dialog: a check list of the streams outside the output. It lives on and keeps
// its ticks until the list is filled again.
class TTrashForm : public QDialog {
public:
    explicit TTrashForm(QWidget* parent = nullptr);

    void SetLines(const QStringList& Lines);
    QStringList TickedLines() const;
    // Ticks exactly the lines that are in Lines.
    void SetTickedLines(const QStringList& Lines);
    QListWidget* CheckListBox() const { return list_; }

protected:
    void changeEvent(QEvent* Event) override;

private:
    QListWidget* list_ = nullptr;
};

#pragma once

#include <QWidget>

class QPlainTextEdit;

// The log window of the current run: a read-only memo that shows the run's lines when the run asks for
// it (the lines themselves are kept by the engine host). It sits directly below the main window.
class TForm3 : public QWidget {
public:
    explicit TForm3(QWidget* parent = nullptr);

    // The memo's text becomes Text (all lines, each followed by CR LF).
    void ShowText(const QString& Text);
    void ClearLog();
    QString MemoText() const;

    // Left edge and width of the main window, top at its lower edge.
    void FollowWindow(const QRect& MainFrame);

private:
    QPlainTextEdit* memo_;
};

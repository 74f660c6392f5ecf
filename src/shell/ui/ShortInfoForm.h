#pragma once

#include <QFrame>

class QLabel;

// The short-information window: a small picture and two centred text lines that long tasks (the
// alignment of cut points, the commercial detection) show over the main window while they work. It lies
// over its parent's client area as a child of it and is kept for the whole run of the program.
class TShortInfoForm : public QFrame {
public:
    explicit TShortInfoForm(QWidget* parent);

    // The first line; CR LF and CR are line breaks. The second line is emptied.
    void SetInfoText(const QString& Text);
    // The second line: the step the task is at.
    void SetSecondText(const QString& Text);
    QString InfoText() const;
    QString SecondText() const;
    // Shows the window centred over the parent's client area and draws it at once.
    void ShowShortInfoCentered();

private:
    QLabel* picture_;
    QLabel* label1_;
    QLabel* label2_;
};

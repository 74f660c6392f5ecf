#pragma once

#include <QLabel>

// The program's logo in a dialog: its name is written in the dialog's own text colour, so that it stands
// out from a light and from a dark window alike.
class TLogoLabel : public QLabel {
public:
    TLogoLabel(int Width, int Height, QWidget* parent = nullptr);

    // Where the name is written, in the label's coordinates.
    QRect WordmarkRect() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void Paint();

    int width_;
    int height_;
};

#pragma once

// The splash window: a borderless picture that fades in and carries its own OK and Cancel zones in its
// bottom strip; the rest of the picture drags the window.

#include <QDialog>
#include <QPoint>

class QImage;
class QLabel;
class QTimer;

class TForm3 : public QDialog {
public:
    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QTimer* ThreadedTimer1 = nullptr;

    // The picture at 0,0; the window takes its size.
    void SetPicture(const QImage& picture);
    void SetTitle(const QString& title);

    // Every 30 ms from the show on: the fade value grows by 12.25 until the window is opaque.
    void ThreadedTimer1Timer();
    double FadeValue() const { return fade_; }
    int BlendValue() const { return blend_; }
    // A point of the window that drags it (all of the picture above its bottom strip).
    bool IsCaptionPoint(QPoint clientPos) const;
    // A click on the picture: the bottom strip holds the OK (x 81..174) and Cancel (x 216..304) zones.
    void Image1Click(QPoint pos);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetBlendValue(int value);
    int PictureHeight() const;

    double fade_ = 0;
    int blend_ = 0;
    bool dragging_ = false;
    QPoint dragOffset_;
};

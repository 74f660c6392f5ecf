#pragma once

#include <QColor>
#include <QPushButton>

// A push button whose caption has an embossed edge: a copy drawn up and to the left and one down and to the
// right, under the caption itself.
class TzymButton : public QPushButton {
public:
    explicit TzymButton(QWidget* parent = nullptr);
    explicit TzymButton(const QString& caption, QWidget* parent = nullptr);

    QColor Color3DLeftTop() const { return colorLeftTop_; }
    void SetColor3DLeftTop(const QColor& color);
    QColor Color3DRightBottom() const { return colorRightBottom_; }
    void SetColor3DRightBottom(const QColor& color);
    bool Visible3DLeftTop() const { return visibleLeftTop_; }
    void SetVisible3DLeftTop(bool visible);
    bool Visible3DRightBottom() const { return visibleRightBottom_; }
    void SetVisible3DRightBottom(bool visible);
    int Size3D() const { return size3D_; }
    void SetSize3D(int pixels);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colorLeftTop_{Qt::black};
    QColor colorRightBottom_{Qt::white};
    bool visibleLeftTop_ = true;
    bool visibleRightBottom_ = true;
    int size3D_ = 1;
    bool wordWrap_ = false;
};

#pragma once

#include "shell/CylinderChartModel.h"

#include <QImage>
#include <QWidget>

// A vertical 3-D cylinder filled to a percentage of its height: a colour gradient across the body, a
// lighter or darker cap on the fill, inner shading, a glow line and an outline, rendered into an image
// with alpha. Rendering happens only when a property, the size or the loaded state changes; painting
// only stretches the ready picture, and the background is never cleared, so the control does not flicker.
class TCylinderChart : public QWidget {
public:
    explicit TCylinderChart(QWidget* parent = nullptr);

    TColor32 ColorOutline() const { return model_.ColorOutline(); }
    void SetColorOutline(TColor32 Value) { Changed(model_.SetColorOutline(Value)); }
    TColor32 ColorCylinderLeft() const { return model_.ColorCylinderLeft(); }
    void SetColorCylinderLeft(TColor32 Value) { Changed(model_.SetColorCylinderLeft(Value)); }
    TColor32 ColorCylinderMid() const { return model_.ColorCylinderMid(); }
    void SetColorCylinderMid(TColor32 Value) { Changed(model_.SetColorCylinderMid(Value)); }
    TColor32 ColorCylinderMid2() const { return model_.ColorCylinderMid2(); }
    void SetColorCylinderMid2(TColor32 Value) { Changed(model_.SetColorCylinderMid2(Value)); }
    TColor32 ColorCylinderRight() const { return model_.ColorCylinderRight(); }
    void SetColorCylinderRight(TColor32 Value) { Changed(model_.SetColorCylinderRight(Value)); }
    int Rotation() const { return model_.Rotation(); }
    void SetRotation(int Value) { Changed(model_.SetRotation(Value)); }
    double Percent() const { return model_.Percent(); }
    void SetPercent(double Value) { Changed(model_.SetPercent(Value)); }
    double ColorChangePositionPercent() const { return model_.ColorChangePositionPercent(); }
    void SetColorChangePositionPercent(double Value) { Changed(model_.SetColorChangePositionPercent(Value)); }
    int CapBrightness() const { return model_.CapBrightness(); }
    void SetCapBrightness(int Value) { Changed(model_.SetCapBrightness(Value)); }
    bool DrawInnerGlow() const { return model_.DrawInnerGlow(); }
    void SetDrawInnerGlow(bool Value) { Changed(model_.SetDrawInnerGlow(Value)); }
    bool DrawInnerDark() const { return model_.DrawInnerDark(); }
    void SetDrawInnerDark(bool Value) { Changed(model_.SetDrawInnerDark(Value)); }
    bool DrawOutline() const { return model_.DrawOutline(); }
    void SetDrawOutline(bool Value) { Changed(model_.SetDrawOutline(Value)); }
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool Value);
    // The hint appears as the tool tip while ShowHint is on.
    const QString& Hint() const { return hint_; }
    void SetHint(const QString& Value);

    // The owner calls this once its properties are set: until then the control renders and paints nothing.
    void Loaded();
    bool IsLoaded() const { return loaded_; }
    // The rendered picture (fully transparent until loaded, or when the control has no area).
    const QImage& Picture() const { return picture_; }

    QSize sizeHint() const override { return {205, 205}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Changed(bool Taken);
    void Render();

    TCylinderChartModel model_;
    QImage picture_;
    QString hint_;
    bool showHint_ = false;
    bool loaded_ = false;
};

#pragma once

#include "shell/ui/PaintThread.h"
#include "shell/ui/PictureCollection.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

// A stack of picture layers, each with its own position, rotation and opacity, composed into one 32-bit
// picture with alpha by a paint thread of its own; the finished picture reaches the control through a queued
// call on the user-interface thread, the only place where the work picture changes.
class TQvImage : public QWidget {
public:
    explicit TQvImage(QWidget* parent = nullptr);
    ~TQvImage() override;

    TPictureCollection& Pictures() { return pictures_; }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);
    bool Center() const { return center_; }
    void SetCenter(bool on);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool on);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on) { transparent_ = on; }
    bool IncrementalDisplay() const { return incrementalDisplay_; }
    void SetIncrementalDisplay(bool on) { incrementalDisplay_ = on; }
    // Layer changes recompose at once; switching it on recomposes.
    bool AutoUpdate() const { return autoUpdate_; }
    void SetAutoUpdate(bool on);
    std::function<void(TQvImage*)> OnProgress;   // kept for form compatibility, never raised

    // Call once the layers are set up: captures their pictures and composes the first time.
    void Loaded();
    // Takes the layers' current pictures as the ones the paint thread draws.
    void CaptureLayers();
    // Asks the paint thread for a composition of the layers as they are now.
    void UpdateImage();

    QImage WorkPicture() const { return work_; }
    QRect DestRect() const;
    // Compositions that reached the control so far.
    int Compositions() const { return compositions_; }

    QSize sizeHint() const override { return {105, 105}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Publish(const QImage& composition);

    TPictureCollection pictures_;
    bool stretch_ = false;
    bool center_ = false;
    bool proportional_ = false;
    bool transparent_ = false;
    bool incrementalDisplay_ = false;
    bool autoUpdate_ = true;
    QImage work_;
    std::vector<QImage> captured_;
    int compositions_ = 0;
    std::unique_ptr<TPaintThread> paintThread_;
};

#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <vector>

// What one composition needs, copied on the user-interface thread so that the paint thread never reads a
// control or a layer that the user-interface thread may be changing.
struct TComposeLayer {
    bool HasPicture = false;
    bool Visible = true;
    QSize PictureSize;
    int Rotation = 0;
    int Alpha = 255;
    int Position_x = 0;
    int Position_y = 0;
};

struct TComposeJob {
    QSize Size;
    std::vector<TComposeLayer> Layers;
    std::vector<QImage> CapturedLayers;   // one per layer as captured; shared, never written
};

// Composes the layers of a layered image on a thread of its own. Wake-ups only mark the latest job as
// wanted, so several changes in a row may give one composition; the last state is always composed.
class TPaintThread : public QThread {
public:
    // Called on the paint thread with each finished composition; it must hand the picture on to the
    // user-interface thread itself.
    explicit TPaintThread(std::function<void(QImage)> publish);
    ~TPaintThread() override;

    // Makes job the next composition and wakes the thread.
    void Request(TComposeJob job);
    bool Dirty();
    // Ends the loop and waits for it.
    void Shutdown();

    // One composition: a transparent picture of job.Size with every visible layer drawn over it in order,
    // rotated about its centre and blended with its opacity.
    static QImage Compose(const TComposeJob& job);

protected:
    void run() override;

private:
    std::function<void(QImage)> publish_;
    QMutex mutex_;
    QWaitCondition wake_;
    TComposeJob pending_;
    bool dirty_ = false;
    bool terminated_ = false;
};

#include "shell/ui/PaintThread.h"

#include <QMutexLocker>
#include <QPainter>

TPaintThread::TPaintThread(std::function<void(QImage)> publish) : publish_(std::move(publish)) {}

TPaintThread::~TPaintThread()
{
    Shutdown();
}

void TPaintThread::Request(TComposeJob job)
{
    QMutexLocker lock(&mutex_);
    pending_ = std::move(job);
    dirty_ = true;
    wake_.wakeOne();
}

bool TPaintThread::Dirty()
{
    QMutexLocker lock(&mutex_);
    return dirty_;
}

void TPaintThread::Shutdown()
{
    {
        QMutexLocker lock(&mutex_);
        terminated_ = true;
        wake_.wakeOne();
    }
    wait();
}

void TPaintThread::run()
{
    for (;;) {
        TComposeJob job;
        {
            QMutexLocker lock(&mutex_);
            while (!dirty_ && !terminated_)
                wake_.wait(&mutex_);
            if (terminated_)
                return;
            dirty_ = false;
            job = std::move(pending_);
            pending_ = {};
        }
        publish_(Compose(job));
    }
}

QImage TPaintThread::Compose(const TComposeJob& job)
{
    QImage composition(job.Size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    composition.fill(Qt::transparent);
    QPainter painter(&composition);
    for (size_t i = 0; i < job.Layers.size(); ++i) {
        const TComposeLayer& layer = job.Layers[i];
        // A layer that was never captured has nothing to show.
        if (!layer.HasPicture || !layer.Visible || layer.Alpha <= 0 || i >= job.CapturedLayers.size()
            || layer.PictureSize.isEmpty())
            continue;
        QImage bitmap(layer.PictureSize, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::transparent);
        {
            QPainter copy(&bitmap);
            copy.drawImage(0, 0, job.CapturedLayers[i]);
        }
        if (layer.Rotation != 0) {
            QImage rotated(bitmap.size(), QImage::Format_ARGB32_Premultiplied);
            rotated.fill(Qt::transparent);
            QPainter turn(&rotated);
            turn.setRenderHint(QPainter::SmoothPixmapTransform);
            turn.setRenderHint(QPainter::Antialiasing);
            const QPointF centre(bitmap.width() / 2.0, bitmap.height() / 2.0);
            turn.translate(centre);
            // Positive angles turn counter-clockwise on screen.
            turn.rotate(-layer.Rotation);
            turn.translate(-centre);
            turn.drawImage(0, 0, bitmap);
            turn.end();
            bitmap = rotated;
        }
        painter.setOpacity(layer.Alpha / 255.0);
        painter.drawImage(layer.Position_x, layer.Position_y, bitmap);
    }
    return composition;
}

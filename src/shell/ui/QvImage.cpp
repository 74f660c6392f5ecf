#include "shell/ui/QvImage.h"

#include "shell/QvImageGeometry.h"

#include <QMetaObject>
#include <QPainter>

TQvImage::TQvImage(QWidget* parent) : QWidget(parent), pictures_(this)
{
    resize(105, 105);
    work_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    work_.fill(Qt::transparent);
    paintThread_ = std::make_unique<TPaintThread>([this](QImage composition) {
        // Runs on the paint thread: the picture is only handed over, the control is not touched here.
        QMetaObject::invokeMethod(
            this, [this, composition] { Publish(composition); }, Qt::QueuedConnection);
    });
    paintThread_->start();
}

TQvImage::~TQvImage()
{
    // The thread goes before the control, so that no hand-over can outlive it.
    paintThread_->Shutdown();
    paintThread_.reset();
}

void TQvImage::SetStretch(bool on)
{
    stretch_ = on;
    update();
}

void TQvImage::SetCenter(bool on)
{
    center_ = on;
    update();
}

void TQvImage::SetProportional(bool on)
{
    proportional_ = on;
    update();
}

void TQvImage::SetAutoUpdate(bool on)
{
    autoUpdate_ = on;
    if (on)
        UpdateImage();
}

void TQvImage::Loaded()
{
    CaptureLayers();
    UpdateImage();
}

void TQvImage::CaptureLayers()
{
    captured_.clear();
    for (int i = 0; i < pictures_.Count(); ++i)
        captured_.push_back(pictures_.Items(i)->Picture().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TQvImage::UpdateImage()
{
    if (work_.size() != size()) {
        work_ = QImage(size().expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
        work_.fill(Qt::transparent);
    }
    TComposeJob job;
    job.Size = size();
    job.CapturedLayers = captured_;
    for (int i = 0; i < pictures_.Count(); ++i) {
        const TPictureItem& item = *pictures_.Items(i);
        job.Layers.push_back({!item.Picture().isNull(), item.Visible(), item.Picture().size(), item.Rotation(),
                              item.Alpha(), item.Position_x(), item.Position_y()});
    }
    paintThread_->Request(std::move(job));
}

void TQvImage::Publish(const QImage& composition)
{
    work_ = composition;
    ++compositions_;
    update();
}

QRect TQvImage::DestRect() const
{
    return TQvImageGeometry::DestRect(work_.size(), size(), stretch_, center_, proportional_);
}

void TQvImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(DestRect(), work_);
}

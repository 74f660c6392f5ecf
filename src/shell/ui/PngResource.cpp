#include "shell/ui/PngResource.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>

bool LoadPngResource(QLabel* Image, int ResourceNumber)
{
    if (!Image)
        return false;
    QFile resource(QStringLiteral(":/png/%1.png").arg(ResourceNumber));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    QImage picture;
    if (!picture.loadFromData(resource.readAll(), "PNG"))
        return false;
    Image->setPixmap(QPixmap::fromImage(picture));
    return true;
}

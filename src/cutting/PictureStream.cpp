/*
 * Stores the pictures of a list in a device and restores them, each as a BMP image behind its
 * length. Load works in two stages: it decodes everything into a local vector and touches the list
 * only when nothing can fail any more. Both work from the device's current position, so a caller
 * that saves and loads through one stream has to move it back in between.
 */
#include "cutting/PictureStream.h"

#include "cutting/CuttingImageList.h"
#include "platform/FailureText.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>
#include <QtEndian>

#include <vector>

namespace {

bool WriteInt32(QIODevice& Stream, qint32 Value)
{
    char bytes[4];
    qToLittleEndian<qint32>(Value, bytes);
    return Stream.write(bytes, 4) == 4;
}

bool ReadInt32(QIODevice& Stream, qint32& Value)
{
    char bytes[4];
    if (Stream.read(bytes, 4) != 4)
        return false;
    Value = qFromLittleEndian<qint32>(bytes);
    return true;
}

TFailure Fail(const QString& Text)
{
    return QtFailure(Text);
}

} // namespace

bool TPictureStream::Save(const TCuttingImageList& List, QIODevice& Stream)
{
    if (!WriteInt32(Stream, List.Count()))
        return false;
    for (int i = 0; i < List.Count(); ++i) {
        // Each image is encoded in memory first because its length has to precede it. A null
        // picture cannot be encoded and ends the save with false; what was written up to then
        // stays in the stream.
        QByteArray bitmap;
        QBuffer buffer(&bitmap);
        buffer.open(QIODevice::WriteOnly);
        if (!List.Picture(i).save(&buffer, "BMP"))
            return false;
        if (!WriteInt32(Stream, static_cast<qint32>(bitmap.size())) || Stream.write(bitmap) != bitmap.size())
            return false;
    }
    return true;
}

TOutcome<TPictureStream::TLoad> TPictureStream::Load(TCuttingImageList& List, QIODevice& Stream, int ExpectedCount)
{
    // A closed or exhausted stream counts as having no pictures, not as a failure.
    if (!Stream.isOpen() || Stream.bytesAvailable() <= 0)
        return TLoad::Empty;
    qint32 count = 0;
    if (!ReadInt32(Stream, count))
        return Fail(QStringLiteral("Stream read error: the picture count is cut short"));
    if (count < 0)
        return Fail(QStringLiteral("Stream read error: invalid picture count %1").arg(count));
    // Pictures saved for another cutting list would sit beside the wrong entries.
    if (ExpectedCount >= 0 && count != ExpectedCount)
        return TLoad::OtherCount;
    std::vector<QImage> pictures;
    for (qint32 i = 0; i < count; ++i) {
        qint32 size = 0;
        if (!ReadInt32(Stream, size))
            return Fail(QStringLiteral("Stream read error: the size of picture %1 is cut short").arg(i + 1));
        // Checked before the read, so a damaged length cannot ask for more than the stream holds.
        // A size of 0 passes here and fails at decoding.
        if (size < 0 || size > Stream.bytesAvailable())
            return Fail(QStringLiteral("Stream read error: picture %1 claims %2 bytes, %3 are left")
                            .arg(i + 1)
                            .arg(size)
                            .arg(Stream.bytesAvailable()));
        const QByteArray bitmap = Stream.read(size);
        QImage picture;
        if (bitmap.size() != size || !picture.loadFromData(bitmap, "BMP"))
            return Fail(QStringLiteral("Stream read error: picture %1 is no bitmap").arg(i + 1));
        pictures.push_back(picture);
    }
    // With 2 pictures in the list and 4 in the stream, 0 and 1 are replaced and 2 and 3 appended.
    // Pictures of a longer list beyond the stream's count stay.
    for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
        if (List.Has(i))
            List.Replace(i, pictures[static_cast<size_t>(i)]);
        else
            List.Append(pictures[static_cast<size_t>(i)]);
    }
    return TLoad::Loaded;
}

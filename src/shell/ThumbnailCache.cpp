#include "shell/ThumbnailCache.h"

#include "platform/FailureText.h"
#include "platform/OutputDevice.h"

#include <QFile>

namespace {

constexpr char ThumbnailMagic[] = "QVQP0001";
constexpr qsizetype MagicSize = 8;

void PutInt32(QByteArray& out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

// Reads forward through a byte block; every read checks the bytes left first.
class TCacheReader {
public:
    explicit TCacheReader(const QByteArray& bytes) : bytes_(bytes) {}
    qsizetype Left() const { return bytes_.size() - pos_; }
    bool Int32(int32_t& value)
    {
        if (Left() < 4)
            return false;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes_.constData() + pos_);
        value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        pos_ += 4;
        return true;
    }
    bool Block(qsizetype size, QByteArray& out)
    {
        if (size < 0 || Left() < size)
            return false;
        out = bytes_.mid(pos_, size);
        pos_ += size;
        return true;
    }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

} // namespace

QByteArray TThumbnailCache::Write(const TThumbnailCacheContent& content)
{
    QByteArray out;
    out.append(ThumbnailMagic, MagicSize);
    PutInt32(out, content.ColumnCount);
    PutInt32(out, content.RowCount);
    PutInt32(out, static_cast<int32_t>(content.Items.size()));
    for (const TThumbnailCacheItem& item : content.Items) {
        PutInt32(out, static_cast<int32_t>(item.Caption.size() * 2));
        for (QChar c : item.Caption) {
            const char16_t unit = c.unicode();
            const char bytes[2] = {char(unit & 0xFF), char(unit >> 8)};
            out.append(bytes, 2);
        }
        PutInt32(out, static_cast<int32_t>(item.Picture.size()));
        out.append(item.Picture);
    }
    return out;
}

TOutcome<TThumbnailCacheContent> TThumbnailCache::Read(const QByteArray& bytes)
{
    if (bytes.size() < MagicSize || bytes.left(MagicSize) != QByteArray(ThumbnailMagic, MagicSize))
        return QtFailure(QStringLiteral("Not a thumbnail cache (wrong magic)"));
    TCacheReader reader(bytes);
    QByteArray skipped;
    reader.Block(MagicSize, skipped);
    TThumbnailCacheContent parsed;
    int32_t count = 0;
    if (!reader.Int32(parsed.ColumnCount) || !reader.Int32(parsed.RowCount) || !reader.Int32(count))
        return QtFailure(QStringLiteral("Thumbnail cache cut short in its header"));
    // Each record takes at least its two length fields.
    if (parsed.ColumnCount < 0 || parsed.RowCount < 0 || count < 0 || count > reader.Left() / 8)
        return QtFailure(QStringLiteral("Thumbnail cache has impossible counts (%1 columns, %2 rows, %3 items in %4 bytes)")
                             .arg(parsed.ColumnCount).arg(parsed.RowCount).arg(count).arg(bytes.size()));
    parsed.Items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t captionLength = 0;
        int32_t pictureLength = 0;
        QByteArray caption;
        TThumbnailCacheItem item;
        const bool ok = reader.Int32(captionLength) && captionLength % 2 == 0 && reader.Block(captionLength, caption)
                        && reader.Int32(pictureLength) && reader.Block(pictureLength, item.Picture);
        if (!ok)
            return QtFailure(QStringLiteral("Thumbnail cache damaged in item %1 of %2").arg(i + 1).arg(count));
        const auto* units = reinterpret_cast<const uint8_t*>(caption.constData());
        item.Caption.reserve(captionLength / 2);
        for (int32_t k = 0; k + 1 < captionLength; k += 2)
            item.Caption.append(QChar(char16_t(units[k] | units[k + 1] << 8)));
        parsed.Items.push_back(std::move(item));
    }
    return parsed;
}

TOutcome<> TThumbnailCache::SaveToFile(const QString& fileName, const TThumbnailCacheContent& content)
{
    return TOutputDevice::SaveBytes(fileName, Write(content));
}

TOutcome<TThumbnailCacheContent> TThumbnailCache::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QtFailure(fileName, QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    return Read(file.readAll());
}

#pragma once

#include "toolkit/Failure.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TThumbnailCacheItem {
    QString Caption;
    QByteArray Picture;   // the graphic file's bytes; empty when the item has no picture
};

struct TThumbnailCacheContent {
    int32_t ColumnCount = 0;
    int32_t RowCount = 0;
    std::vector<TThumbnailCacheItem> Items;
};

// The thumbnail cache file "quick.pic": the magic "QVQP0001", column, row and item counts, then per item a
// length-prefixed UTF-16LE caption and a length-prefixed graphic file; little-endian 32-bit signed fields.
class TThumbnailCache {
public:
    static constexpr int HeaderSize = 20;

    static QByteArray Write(const TThumbnailCacheContent& content);
    // Parses a whole cache file. A wrong magic, a negative count or a count or length that does not fit the
    // bytes left rejects the file.
    static TOutcome<TThumbnailCacheContent> Read(const QByteArray& bytes);

    // Replaces fileName only once the whole file is written; fails on any file error.
    static TOutcome<> SaveToFile(const QString& fileName, const TThumbnailCacheContent& content);
    static TOutcome<TThumbnailCacheContent> LoadFromFile(const QString& fileName);
};

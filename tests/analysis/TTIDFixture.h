#pragma once

#include <QByteArray>
#include <QString>

#include <bzlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace analysistest {

// One channel record of a teletext channel database, as 144 bytes.
struct TChannelRecord {
    std::string Channel;
    std::string Provider;
    std::string TimeLayout = "HH.MM";
    std::string Country = "fra";
    uint8_t Column = 5;
    uint8_t Length = 8;
    uint8_t DateLayout = 2;
    int32_t ProgrammePage = 0;
    uint8_t FirstRow = 0;
    uint8_t FurtherRows = 0;
    uint8_t TitleEndColumn = 0;
};

inline void PutShortString(QByteArray& Record, int At, const std::string& Text)
{
    Record[At] = static_cast<char>(Text.size());
    for (size_t i = 0; i < Text.size(); ++i)
        Record[At + 1 + static_cast<int>(i)] = Text[i];
}

inline QByteArray RecordBytes(const TChannelRecord& R)
{
    QByteArray b(144, '\0');
    PutShortString(b, 0, R.Channel);
    PutShortString(b, 49, R.Provider);
    PutShortString(b, 98, R.TimeLayout);
    PutShortString(b, 107, R.Country);
    b[111] = static_cast<char>(R.Column);
    b[112] = static_cast<char>(R.Length);
    b[113] = static_cast<char>(R.DateLayout);
    for (int i = 0; i < 4; ++i)
        b[128 + i] = static_cast<char>((uint32_t(R.ProgrammePage) >> (8 * i)) & 0xFF);
    b[132] = static_cast<char>(R.FirstRow);
    b[133] = static_cast<char>(R.FurtherRows);
    b[140] = static_cast<char>(R.TitleEndColumn);
    return b;
}

inline QByteArray Bzip2(const QByteArray& Data)
{
    std::vector<char> out(static_cast<size_t>(Data.size()) * 2 + 600);
    unsigned length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(Data.constData()),
                                 static_cast<unsigned>(Data.size()), 9, 0, 0) != BZ_OK)
        return {};
    return QByteArray(out.data(), static_cast<qsizetype>(length));
}

// A database file: magic, Count (the number of records unless given), the bzip2 stream of the records.
inline QByteArray DatabaseBytes(const QByteArray& Records, int64_t Count = -1)
{
    const uint32_t n = Count < 0 ? static_cast<uint32_t>(Records.size() / 144) : static_cast<uint32_t>(Count);
    QByteArray file("\x9F\xCA\x55\xFA", 4);
    for (int i = 0; i < 4; ++i)
        file += static_cast<char>((n >> (8 * i)) & 0xFF);
    return file + Bzip2(Records);
}

} // namespace analysistest

/*
 * Builds the recording header in a 64 KiB buffer and keeps the index apart from it until WriteTo
 * encodes both. The type has to be set before the minute table is written, since a change of type
 * clears the buffer.
 */
#include "media/DVRHeader.h"

#include "platform/OutputDevice.h"


#include <cmath>

namespace {

constexpr unsigned char PackHeader[20] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01,
                                          0x02, 0x49, 0xF3, 0xF8, 0x00, 0x00, 0x01, 0xBF, 0xFF, 0xEC};
constexpr int ChecksumOffset = 1024;
constexpr int MinuteTableOffset = 1040;
constexpr int MinuteTableEntries = 48;
constexpr int IndexOffset = 1240;

} // namespace

void TDVRHeader::Reset()
{
    buffer_ = QByteArray(BufferSize, '\0');
    for (int i = 0; i < 20; ++i)
        buffer_[i] = char(PackHeader[i]);
    if (type_ == dvrTS) {
        buffer_[49'428] = 3;
        buffer_[49'434] = 1;
    }
}

void TDVRHeader::SetDVR_Recording_Type(TDVRRecordingType Value)
{
    if (Value == type_)
        return;
    type_ = Value;
    headerOffset_ = Value == dvrTS ? 0 : 65'536;
    Reset();
}

int TDVRHeader::AddIndexEntry(uint16_t Value, int64_t Position)
{
    if (index_.size() >= size_t(MaxIndexEntries))
        return -1;
    index_.push_back({Position, 1, Value});
    return int(index_.size()) - 1;
}

void TDVRHeader::WriteMinuteTable(int64_t Step, int64_t Limit)
{
    // Step 60 and Limit 150 give 0, 60 and 120; a Step below 1 writes nothing.
    for (int i = 0; i < MinuteTableEntries && Step > 0 && i * Step < Limit; ++i)
        TDvrBytes::PutLE(buffer_, MinuteTableOffset + 4 * i, uint64_t(i * Step), 4);
}

bool TDVRHeader::WriteTo(TOutputDevice& File)
{
    if (type_ == dvrStandard)
        TDvrBytes::PutLE(buffer_, 1038, uint64_t(IndexCount() - 1) & 0xFFFF, 2);
    const auto packetNumber = [this](const TIndexEntry& e) {
        return int64_t(std::llround(double(e.Position - int64_t(headerOffset_)) / 188.0));
    };
    const int stored = std::min(IndexCount(), StoredIndexEntries);
    for (int i = 0; i < stored; ++i) {
        const int at = IndexOffset + 8 * i;
        const int64_t v = packetNumber(index_[size_t(i)]);
        // Counts the 256-packet blocks from this entry's to the next one's, both included: packets
        // 500 and 1,000 lie in blocks 1 and 3, which gives 3. The last stored entry still looks at
        // a following one that is not stored.
        const uint64_t first = i + 1 < IndexCount() ? uint64_t((packetNumber(index_[size_t(i) + 1]) >> 8) - (v >> 8) + 1) & 0xFF
                                                    : 1;
        TDvrBytes::PutLE(buffer_, at, first, 1);
        TDvrBytes::PutLE(buffer_, at + 1, uint64_t(v), 3);
        TDvrBytes::PutLE(buffer_, at + 4, index_[size_t(i)].Value, 2);
        TDvrBytes::PutLE(buffer_, at + 6, 0, 2);
    }
    // Must come after every other write: the sum covers all bytes from 1,028 to the end, which
    // leaves out its own four at 1,024.
    TDvrBytes::PutBE32(buffer_, ChecksumOffset, TDvrBytes::Adler32(buffer_, 1028, BufferSize - 1028));
    return File.File().WriteAt(0, buffer_.constData(), static_cast<size_t>(buffer_.size()));
}

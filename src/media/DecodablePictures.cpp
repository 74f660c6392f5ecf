#include "media/DecodablePictures.h"

bool TDecodablePictures::AwaitingKey()
{
    std::lock_guard guard(lock_);
    return awaitingKey_ && !open_;
}

bool TDecodablePictures::Decodes(bool Key, std::optional<int64_t> Pts)
{
    std::lock_guard guard(lock_);
    if (open_ || !awaitingKey_)
        return true;
    if (Key) {
        awaitingKey_ = false;
        keyPts_ = Pts;
        if (!firstKeyPts_)
            firstKeyPts_ = Pts;
        heldBack_ = 0;
        return true;
    }
    if (++heldBack_ > MaxHeldBack) {
        open_ = true;
        return true;
    }
    return false;
}

bool TDecodablePictures::Shows(std::optional<int64_t> Pts)
{
    std::lock_guard guard(lock_);
    if (open_)
        return true;
    if (awaitingKey_)
        return false;
    if (!keyPts_ || !Pts)
        return true;
    if (*Pts < *keyPts_)
        return false;
    // Pictures come out in the order they are shown: from here on none leads the key picture, and a later
    // jump of the clock back in time must not hide anything.
    keyPts_.reset();
    return true;
}

void TDecodablePictures::Sought(int64_t SegmentStart)
{
    std::lock_guard guard(lock_);
    if (open_ || awaitingKey_ || !firstKeyPts_ || SegmentStart >= *firstKeyPts_ + ReachBack)
        return;
    awaitingKey_ = true;
    keyPts_.reset();
    heldBack_ = 0;
}

namespace {

bool IsParameterSet(uint8_t NalHeader)
{
    const int type = NalHeader & 0x1F;
    return type == 7 || type == 8 || type == 13 || type == 15;  // SPS, PPS, SPS extension, subset SPS
}

// Calls Each with the bytes of every NAL unit of an access unit (from its header byte on) and the bytes
// before it that frame it (length prefix or start code), until Each returns false.
template <typename TEach>
void ForEachUnit(const uint8_t* Data, size_t Size, size_t LengthPrefix, TEach Each)
{
    if (LengthPrefix > 0) {
        for (size_t at = 0; LengthPrefix < Size - at;) {
            size_t length = 0;
            for (size_t i = 0; i < LengthPrefix; ++i)
                length = (length << 8) | Data[at + i];
            if (length == 0 || length > Size - at - LengthPrefix)
                return;
            if (!Each(Data + at + LengthPrefix, length, Data + at, LengthPrefix))
                return;
            at += LengthPrefix + length;
        }
        return;
    }
    // Each unit runs from its start code to the next.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < Size; ++i)
        if (Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    static const uint8_t startCode[] = {0, 0, 0, 1};
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t begin = starts[k];
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : Size;
        // The zero byte before a four-byte start code belongs to that code.
        while (end > begin && Data[end - 1] == 0)
            --end;
        if (end > begin && !Each(Data + begin, end - begin, startCode, sizeof startCode))
            return;
    }
}

// Reads unsigned Exp-Golomb numbers from a slice header, stepping over emulation prevention bytes.
class TGolombReader {
public:
    TGolombReader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
    std::optional<uint32_t> Unsigned()
    {
        int zeros = 0;
        for (;;) {
            const std::optional<int> bit = Bit();
            if (!bit)
                return std::nullopt;
            if (*bit)
                break;
            if (++zeros > 31)
                return std::nullopt;
        }
        uint32_t value = 0;
        for (int i = 0; i < zeros; ++i) {
            const std::optional<int> bit = Bit();
            if (!bit)
                return std::nullopt;
            value = (value << 1) | uint32_t(*bit);
        }
        return (uint32_t(1) << zeros) - 1 + value;
    }

private:
    std::optional<int> Bit()
    {
        if (bit_ == 8) {
            if (++byte_ >= size_)
                return std::nullopt;
            if (byte_ >= 2 && data_[byte_] == 3 && data_[byte_ - 1] == 0 && data_[byte_ - 2] == 0 && ++byte_ >= size_)
                return std::nullopt;
            bit_ = 0;
        }
        return (data_[byte_] >> (7 - bit_++)) & 1;
    }

    const uint8_t* data_;
    size_t size_;
    size_t byte_ = 0;  // the NAL header, passed over by the first read
    int bit_ = 8;
};

} // namespace

std::vector<uint8_t> TDecodablePictures::H264ParameterSets(const uint8_t* Data, size_t Size, size_t LengthPrefix)
{
    std::vector<uint8_t> sets;
    ForEachUnit(Data, Size, LengthPrefix, [&sets](const uint8_t* Unit, size_t Length, const uint8_t* Frame, size_t FrameLength) {
        if (IsParameterSet(Unit[0])) {
            sets.insert(sets.end(), Frame, Frame + FrameLength);
            sets.insert(sets.end(), Unit, Unit + Length);
        }
        return true;
    });
    return sets;
}

bool TDecodablePictures::H264IsKeyPicture(const uint8_t* Data, size_t Size, size_t LengthPrefix)
{
    bool key = false;
    ForEachUnit(Data, Size, LengthPrefix, [&key](const uint8_t* Unit, size_t Length, const uint8_t*, size_t) {
        const int type = Unit[0] & 0x1F;
        if (type == 5)
            key = true;
        if (type != 1)
            return type != 5;
        TGolombReader header(Unit, Length);
        const std::optional<uint32_t> firstMacroblock = header.Unsigned();
        const std::optional<uint32_t> sliceType = firstMacroblock ? header.Unsigned() : std::nullopt;
        key = sliceType && (*sliceType % 5 == 2 || *sliceType % 5 == 4);
        return false;  // the first slice tells
    });
    return key;
}

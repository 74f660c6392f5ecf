#include "media/DecodablePictures.h"

void TDecodablePictures::Restart()
{
    std::lock_guard guard(lock_);
    awaitingKey_ = true;
    keyPts_.reset();
}

bool TDecodablePictures::Decodes(bool Key, std::optional<int64_t> Pts)
{
    std::lock_guard guard(lock_);
    if (open_ || !awaitingKey_)
        return true;
    // After a seek the parser marks the first picture it hands on as a key, time or not, where it carries
    // parameter sets; a key picture that starts a group carries its time.
    if (Key && Pts) {
        awaitingKey_ = false;
        keyPts_ = Pts;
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

namespace {

bool IsParameterSet(uint8_t NalHeader)
{
    const int type = NalHeader & 0x1F;
    return type == 7 || type == 8 || type == 13 || type == 15;  // SPS, PPS, SPS extension, subset SPS
}

} // namespace

std::vector<uint8_t> TDecodablePictures::H264ParameterSets(const uint8_t* Data, size_t Size, size_t LengthPrefix)
{
    std::vector<uint8_t> sets;
    if (LengthPrefix > 0) {
        for (size_t at = 0; LengthPrefix < Size - at;) {
            size_t length = 0;
            for (size_t i = 0; i < LengthPrefix; ++i)
                length = (length << 8) | Data[at + i];
            if (length == 0 || length > Size - at - LengthPrefix)
                break;
            if (IsParameterSet(Data[at + LengthPrefix]))
                sets.insert(sets.end(), Data + at, Data + at + LengthPrefix + length);
            at += LengthPrefix + length;
        }
        return sets;
    }
    // Each unit runs from its start code to the next.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < Size; ++i)
        if (Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t begin = starts[k];
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : Size;
        // The zero byte before a four-byte start code belongs to that code.
        while (end > begin && Data[end - 1] == 0)
            --end;
        if (end > begin && IsParameterSet(Data[begin])) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), Data + begin, Data + end);
        }
    }
    return sets;
}

#include "toolkit/BitReader.h"

TBitReader::TBitReader(const uint8_t* Data, int Length, int64_t StartBit)
    : data_(Data), end_(Data && Length > 0 ? static_cast<int64_t>(Length) * 8 : 0), pos_(StartBit)
{
    if (StartBit < 0 || StartBit > end_)
        failed_ = true;
}

uint32_t TBitReader::U(int n)
{
    if (failed_ || n < 0 || n > 32 || pos_ + n > end_) {
        failed_ = true;
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_)
        v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
    return v;
}

uint32_t TBitReader::UE()
{
    int zeros = 0;
    while (!failed_ && U(1) == 0) {
        if (++zeros > 31)
            failed_ = true;
    }
    if (failed_)
        return 0;
    if (zeros == 0)
        return 0;
    const uint64_t v = (uint64_t{1} << zeros) - 1 + U(zeros);
    if (failed_ || v > 0xFFFFFFFEu) {
        failed_ = true;
        return 0;
    }
    return static_cast<uint32_t>(v);
}

int32_t TBitReader::SE()
{
    const uint32_t k = UE();
    if (k & 1u)
        return static_cast<int32_t>((k + 1) / 2);
    return -static_cast<int32_t>(k / 2);
}

void TBitReader::Skip(int64_t n)
{
    if (failed_ || n < 0 || pos_ + n > end_) {
        failed_ = true;
        return;
    }
    pos_ += n;
}

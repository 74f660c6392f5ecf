#pragma once

#include <cstdint>

// Reads bits most significant first from a byte range that it never leaves. Any read that would run past
// the end fails, returns 0 and leaves the reader failed: every later read fails too, so a parse can read a
// whole structure and test Failed() once (ITU-T H.264 7.2, 9.1 for the Exp-Golomb codes).
class TBitReader {
public:
    TBitReader(const uint8_t* Data, int Length, int64_t StartBit = 0);

    bool Failed() const { return failed_; }
    // Bits read so far, counted from the first byte of the range.
    int64_t BitPosition() const { return pos_; }
    int64_t BitsLeft() const { return failed_ ? 0 : end_ - pos_; }

    // n = 0..32.
    uint32_t U(int n);
    bool Flag() { return U(1) != 0; }
    // ue(v); a code with more than 31 leading zero bits is treated as damage.
    uint32_t UE();
    // se(v).
    int32_t SE();
    void Skip(int64_t n);
    // Fails the reader as an overrun would: for a value read that its syntax does not allow.
    void Fail() { failed_ = true; }

private:
    const uint8_t* data_;
    int64_t end_;
    int64_t pos_;
    bool failed_ = false;
};

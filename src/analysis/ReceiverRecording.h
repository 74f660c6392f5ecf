#pragma once

#include <QString>

#include <cstdint>

class TRecordingState;

// Recordings of receivers built on ALi chips: an information file ("info.dvr" or "info3.dvr") and
// numbered part files, joined into the state's multi-file table. Format 3.0 ("info3.dvr") and 2.0 carry a
// header in each part; format 1.0 parts also overlap the next part, whose start is found again near the
// end of the previous one by the signature of its first packet.
class TReceiverRecording {
public:
    explicit TReceiverRecording(TRecordingState& State) : state_(State) {}

    static constexpr int64_t Format1PartStart = 65'536;
    static constexpr int64_t Format2FirstStart = 65'536;
    static constexpr int64_t Format2PartStart = 113'664;
    static constexpr int64_t Format3PartStart = 48'128;
    static constexpr int64_t Format1PartEnd = 968'978'432;
    static constexpr int64_t Format1FirstPartEnd = 969'026'560;
    static constexpr int64_t Format1LongPart = 1'000'000'000;
    static constexpr int64_t OverlapSearchSpan = 7'000'000;

    // Fills MultiFiles (at most 100 parts) with the parts of the recording and their packet numbers in the
    // joined stream; false when there are no parts or a part cannot be read (logged).
    bool OpenAliRecording(const QString& InfoFileName);
    static bool IsAliFormat1(const QString& InfoFileName);
    // High 32 bits: bytes 1-4 of the 188-byte packet at Position; low 32 bits: its CRC-32. 0 when the file
    // does not hold a whole packet there.
    static int64_t PacketSignatureAt(const QString& FileName, int64_t Position);
    static int64_t PacketSignature(const uint8_t* Packet);
    // Byte position of the packet with the signature in the last 7,000,000 bytes of the file (never
    // before StartOffset); 0 when there is none.
    static int64_t FindPacketOverlap(const QString& FileName, int64_t StartOffset, int64_t Signature);

private:
    TRecordingState& state_;
};

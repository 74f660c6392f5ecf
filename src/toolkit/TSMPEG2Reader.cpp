#include "toolkit/TSMPEG2Reader.h"

#include "toolkit/HexText.h"
#include "toolkit/StartCodes.h"

#include <cstring>

namespace {

bool IsPrefix(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 1; }

} // namespace

TTSMPEG2Reader::TTSMPEG2Reader() = default;

TTSMPEG2Reader::~TTSMPEG2Reader()
{
    SetActive(false);
}

void TTSMPEG2Reader::SetActive(bool Value)
{
    if (Value == active_)
        return;
    active_ = Value;
    if (Value) {
        info_.Clear();
        buffer_.assign(CollectBufferSize, 0);
    } else {
        std::vector<uint8_t>().swap(buffer_);
    }
    Reset();
}

void TTSMPEG2Reader::Reset()
{
    synched_ = false;
    scan_ = 0;
    head_ = 0;
    fill_ = 0;
    info_.SetSequenceHeader(0, 0, 0, 0);
}

void TTSMPEG2Reader::ProcessPES(const uint8_t* Data, int Length, int ESStart, int ESLength, int64_t, int64_t PacketIndex)
{
    if (!active_)
        return;
    if (!Data || ESStart < 0 || ESLength < 0 || static_cast<int64_t>(ESStart) + ESLength > Length) {
        if (OnMpeg2BufferError)
            OnMpeg2BufferError(*this, PacketIndex, Fill(), scan_);
        return;
    }
    const int end = ESStart + ESLength;
    if (!synched_ && !Synchronise(Data, ESStart, end))
        return;

    const int capacity = static_cast<int>(buffer_.size());
    if (capacity <= Fill() + ESLength) {
        if (OnMpeg2BufferOverflowError)
            OnMpeg2BufferOverflowError(*this, PacketIndex, Fill() + ESLength, capacity);
        // Keeping what was collected would leave a buffer that can never drain (a unit whose end never
        // comes): drop it and start again at the next picture start code, in this PES if it holds one.
        head_ = fill_ = 0;
        scan_ = 0;
        synched_ = false;
        if (ESLength >= capacity || !Synchronise(Data, ESStart, end))
            return;
    }
    if (head_ > 0 && fill_ + ESLength > capacity) {
        std::memmove(buffer_.data(), buffer_.data() + head_, static_cast<size_t>(fill_ - head_));
        fill_ -= head_;
        head_ = 0;
    }
    std::memcpy(buffer_.data() + fill_, Data + ESStart, static_cast<size_t>(ESLength));
    fill_ += ESLength;
    Split();
    if (head_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + head_, static_cast<size_t>(fill_ - head_));
        fill_ -= head_;
        head_ = 0;
    }
}

// Empties the collect buffer and looks for the first picture start code; the PES that holds it is
// collected whole, so a sequence header in front of the picture is kept.
bool TTSMPEG2Reader::Synchronise(const uint8_t* Data, int Start, int End)
{
    head_ = fill_ = 0;
    for (int pos = Start; pos <= End - 2; ++pos) {
        if (pos + 3 < End && IsPrefix(Data + pos) && Data[pos + 3] == 0x00) {
            synched_ = true;
            scan_ = 4;
            return true;
        }
        ++bytesBeforeSyncMark_;
    }
    return false;
}

void TTSMPEG2Reader::Split()
{
    const uint8_t* b = buffer_.data() + head_;
    int fill = Fill();
    const int first = FindStartCodePrefix(b, 0, fill - 4);
    if (first >= fill - 4) {
        head_ = fill_ = 0;
        scan_ = 0;
        return;
    }
    head_ += first;
    for (;;) {
        b = buffer_.data() + head_;
        fill = Fill();
        if (fill <= 7)
            return;
        if (scan_ > fill - 5) {
            scan_ = fill - 5;
            return;
        }
        // A unit holds at least its own start code and value byte.
        const int from = scan_ < 4 ? 4 : scan_;
        const int last = fill - 6 > scan_ ? fill - 6 : scan_;
        const int q = FindStartCodePrefix(b, from, last + 1);
        if (q > last) {
            scan_ = fill - 5;
            return;
        }
        HandleUnit(b, q);
        head_ += q;
        scan_ = 4;
    }
}

void TTSMPEG2Reader::HandleUnit(const uint8_t* u, int Length)
{
    const int value = u[3];
    if (value == 0xB3 && Length >= 8) {
        const int width = u[4] * 16 + (u[5] >> 4);
        const int height = (u[5] & 0x0F) * 256 + u[6];
        info_.SetSequenceHeader(width, height, u[7] >> 4, u[7] & 0x0F);
    } else if (value == 0xB5 && Length >= 6 && (u[4] >> 4) == 1) {
        info_.SetSequenceExtension(u[4] & 0x07, u[5] >> 4, (u[5] & 0x08) == 0);
    }
    if (OnNewSequence)
        OnNewSequence(*this, value, Length, StartCodeName(value));
}

std::string TTSMPEG2Reader::StartCodeName(int v)
{
    auto twoDigits = [](int x) { return HexText(x & 0xFF, 2); };
    if (v == 0x00)
        return "picture_start_code";
    if (v >= 0x01 && v <= 0xAF)
        return "slice_start_code_" + twoDigits(v);
    switch (v) {
    case 0xB0: case 0xB1: case 0xB6: return "reserved";
    case 0xB2: return "user_data_start_code";
    case 0xB3: return "sequence_header_code";
    case 0xB4: return "sequence_error_code";
    case 0xB5: return "extension_start_code";
    case 0xB7: return "sequence_end_code";
    case 0xB8: return "group_start_code";
    default: return "system_start_code_" + twoDigits(v - 0xB8);
    }
}

std::string TTSMPEG2Reader::ProfileLevelText() const
{
    const int profile = info_.Profile();
    const int level = info_.Level();
    if (profile == 0 || level == 0)
        return {};
    std::string t;
    switch (profile) {
    case 1: t = "High@"; break;
    case 2: t = "Spatially Scalable@"; break;
    case 3: t = "SNR Scalable@"; break;
    case 4: t = "Main@"; break;
    case 5: t = "Simple@"; break;
    default: t = "@"; break;
    }
    switch (level) {
    case 4: t += "High"; break;
    case 6: t += "High 1440"; break;
    case 8: t += "Main"; break;
    case 10: t += "Low"; break;
    default: break;
    }
    return t;
}

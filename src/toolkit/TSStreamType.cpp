#include "toolkit/TSStreamType.h"

#include "toolkit/HexText.h"
#include "toolkit/StandardIds.h"

#include <cstdio>

namespace {

bool InSet(int StreamID, std::initializer_list<int> Singles, bool AudioRange)
{
    if (StreamID == 0)
        return true;
    if (AudioRange && StreamIds::IsAudioStream(StreamID))
        return true;
    for (int s : Singles)
        if (s == StreamID)
            return true;
    return false;
}

// Second and third bytes of the MPEG audio headers taken as MPEG-1 audio, in the order they are tried.
// An MPEG-1 Layer II frame header (FF FC or FF FD) with a usable bit rate and sampling rate. Broadcasts use
// every such header: a fixed list of a few of them left MP2 streams at 256 or 384 kbit/s unnamed, and a
// stray 0B 77 inside their frames then named them AC-3.
bool IsMpegAudioHeader(const uint8_t* p)
{
    const int bitrateIndex = p[2] >> 4;
    const int samplingIndex = (p[2] >> 2) & 3;
    return (p[1] == 0xFC || p[1] == 0xFD) && bitrateIndex >= 1 && bitrateIndex <= 14 && samplingIndex != 3;
}

// The NAL unit header of an H.264 unit that a broadcast video PES begins with: slices, IDR slices, SEI,
// parameter sets, access unit delimiters, end of sequence or stream, filler, with the nal_ref_idc that
// ITU-T H.264 7.4.1 allows them (IDR and parameter sets referenced, the others not).
bool IsCommonH264NalHeader(uint8_t Header)
{
    if (Header & 0x80)
        return false;
    const bool referenced = (Header & 0x60) != 0;
    switch (Header & 0x1F) {
    case 1: return true;
    case 5: case 7: case 8: return referenced;
    case 6: case 9: case 10: case 11: case 12: return !referenced;
    default: return false;
    }
}

// The other H.264 units (data partitions, extensions): rare in broadcasts, and their headers are also
// those of common HEVC units, so they name H.264 only when the bytes are no HEVC header.
bool IsOtherH264NalHeader(uint8_t Header)
{
    if (Header & 0x80)
        return false;
    switch (Header & 0x1F) {
    case 2: case 3: case 4: case 13: case 14: case 15: case 19: case 20: case 21: return true;
    default: return false;
    }
}

// The two-byte NAL unit header of ITU-T H.265 7.3.1.2 of a unit that a video PES begins with: a random
// access picture (types 16 to 21) or a parameter set, delimiter, end or SEI unit (32 to 40), in the base
// layer (nuh_layer_id 0) with a temporal id (nuh_temporal_id_plus1 not 0). Trailing pictures (0 to 9) are
// left out: "00 00 00 01 00 xx" is also an MPEG-2 picture start code behind a zero byte.
bool IsHevcNalHeader(const uint8_t* p)
{
    if (p[0] & 0x80)
        return false;
    const int type = (p[0] >> 1) & 0x3F;
    const int layer = ((p[0] & 1) << 5) | (p[1] >> 3);
    return layer == 0 && (p[1] & 0x07) != 0 && ((type >= 16 && type <= 21) || (type >= 32 && type <= 40));
}

// A LOAS frame of LATM sound (HE-AAC of DVB broadcasts): the 11-bit sync word and a 13-bit length, followed
// by the next frame's sync word or by the end of the PES. The two fixed patterns above fit only frames of
// 256 to 511 bytes; others were scanned on into their coded data, where some bytes pass for an MPEG audio
// header, and the sound was named and written out as MPEG-1 audio.
bool IsLoasFrame(const uint8_t* p, const uint8_t* End)
{
    if (End - p < 3 || p[0] != 0x56 || (p[1] & 0xE0) != 0xE0)
        return false;
    const int length = (p[1] & 0x1F) << 8 | p[2];
    const auto after = End - p - 3;   // the bytes behind the header
    if (length == 0 || length > after)
        return false;
    const uint8_t* next = p + 3 + length;
    return length == after || (after - length >= 2 && next[0] == 0x56 && (next[1] & 0xE0) == 0xE0);
}

} // namespace

TTSStreamTypeReader::~TTSStreamTypeReader() = default;

void TTSStreamTypeReader::SetActive(bool Value)
{
    if (Value == active_)
        return;
    active_ = Value;
    ResetResult();
}

void TTSStreamTypeReader::TSPesReaderChanged()
{
    pid_ = TSPesReader() ? TSPesReader()->PID() : 0;
}

void TTSStreamTypeReader::ResetResult()
{
    type_ = estUnknown;
    scanned_ = 0;
    counts_.fill(0);
}

bool TTSStreamTypeReader::MatchAt(const uint8_t* p, const uint8_t* End, int StreamID, TEsStreamType& Type)
{
    const auto n = End - p;
    const bool video = StreamID == 0 || StreamIds::IsVideoStream(StreamID);
    if (video) {
        // A four-byte start code begins H.264 and HEVC alike, and MPEG-2 video often pads with zeros before its
        // start codes (00 00 00 00 01 00 ...): the unit header behind it tells them apart. Named H.264 by the
        // start code alone, an HEVC recording lost its stream type to H.264 in the rebuilt PMT.
        if (n >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
            const bool hevc = n >= 6 && IsHevcNalHeader(p + 4);
            if (IsCommonH264NalHeader(p[4]) || (!hevc && IsOtherH264NalHeader(p[4]))) {
                Type = estH264;
                return true;
            }
            if (hevc) {
                Type = estHEVC;
                return true;
            }
        }
        if (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
            Type = estMPEG2Video;
            return true;
        }
    }
    if (n >= 3 && p[0] == 0xFF && InSet(StreamID, {StreamIds::ProgramStreamMap, StreamIds::ExtendedStreamId}, true) && IsMpegAudioHeader(p)) {
        Type = estMPEG1Audio;
        return true;
    }
    if (n >= 5 && p[0] == 0x10 && p[2] == 0x2C &&
        ((p[1] == 0x02 && p[4] == 0xE4) || (p[1] == 0x03 && p[4] == 0xE4) || (p[1] == 0xFF && p[4] == 0xFF))) {
        Type = estTeletext;
        return true;
    }
    if (n >= 3 && p[0] == 0x20 && p[1] == 0x00 && p[2] == 0x0F) {
        Type = estSubTitles;
        return true;
    }
    if (InSet(StreamID, {StreamIds::ProgramStreamMap, StreamIds::SlPacketizedStream, StreamIds::ExtendedStreamId}, true)) {
        if ((n >= 4 && p[0] == 0x56 && p[1] == 0xE1 && (p[3] == 0xFF || p[3] == 0x20)) ||
            (n >= 3 && p[0] == 0xFF && p[1] == 0xF1 && (p[2] == 0x4C || p[2] == 0x58)) || IsLoasFrame(p, End)) {
            Type = estAAC;
            return true;
        }
    }
    if (InSet(StreamID, {StreamIds::ProgramStreamMap, StreamIds::PrivateStream1, StreamIds::ExtendedStreamId}, true)) {
        if (n >= 6 && p[0] == 0x0B && p[1] == 0x77) {
            Type = (p[5] >> 3) <= 10 ? estAC3 : estEAC3;
            return true;
        }
        if (n >= 3 && p[0] == 0x7F && p[1] == 0xFE && p[2] == 0x80) {
            Type = estDTS;
            return true;
        }
        if (n >= 3 && p[0] == 0xFF && p[1] == 0xFC && p[2] == 0x94) {
            Type = estAC3;
            return true;
        }
    }
    return false;
}

void TTSStreamTypeReader::ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t, int64_t)
{
    firstEightBytes_.clear();
    bool matched = false;
    const bool inRange = Buffer.Data && ESStart >= 0 && ESLength > 0 && ESStart <= Buffer.Length - ESLength;
    if (inRange) {
        const int streamId = TSPesReader() ? TSPesReader()->PESHeader().StreamID() : 0;
        const uint8_t* p = Buffer.Data + ESStart;
        // Signatures are matched inside this PES's bytes only, never against what lies behind them.
        const uint8_t* end = p + ESLength;
        for (; p < end && !matched; ++p)
            matched = MatchAt(p, end, streamId, type_);
    }
    ++scanned_;
    if (Counted(type_))
        ++counts_[type_];
    const bool wanted = matched ? static_cast<bool>(OnIdentified) : static_cast<bool>(OnNotIdentified);
    if (!wanted)
        return;
    if (inRange) {
        const int n = ESLength < 8 ? ESLength : 8;
        for (int i = 0; i < n; ++i)
            firstEightBytes_ += HexText(Buffer.Data[ESStart + i], 2) + ',';
    }
    if (matched)
        OnIdentified(*this, type_, firstEightBytes_);
    else
        OnNotIdentified(*this, firstEightBytes_);
}

TEsStreamType TTSStreamTypeReader::MostFrequentType() const
{
    int best = estUnknown;
    for (int t = estUnknown + 1; t <= estHEVC; ++t)
        if (Counted(static_cast<TEsStreamType>(t)) && counts_[static_cast<size_t>(t)] > counts_[static_cast<size_t>(best)])
            best = t;
    return static_cast<TEsStreamType>(best);
}

std::string TTSStreamTypeReader::StreamTypeName(TEsStreamType Type)
{
    switch (Type) {
    case estMPEG2Video: return "MPEG2 Video";
    case estMPEG1Audio: return "MPEG1 Audio";
    case estMPEG2Audio: return "MPEG2 Audio";
    case estMP3: return "MP3 Audio";
    case estAC3: return "AC3 Audio";
    case estDTS: return "DTS Audio";
    case estH264: return "H264 Video";
    case estVC1: return "VC1 Video";
    case astMPEG4: return "MPEG4 Video";
    case estAAC: return "AAC Audio";
    case estTeletext: return "Teletext";
    case estSubTitles: return "Subtitles";
    case estEAC3: return "E-AC3 Audio";
    case estHEVC: return "HEVC Video";
    case estUnknown:
    case estSrtSubTitles: break;
    }
    return "";
}

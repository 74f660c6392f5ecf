#pragma once

// Builders and independent readings for the video reader tests.

#include "support/TestSupport.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace videotest {

using testsupport::Bytes;

class BitWriter {
public:
    void U(int n, uint64_t v)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit((v >> i) & 1u);
    }
    void UE(uint64_t v)
    {
        const uint64_t x = v + 1;
        int bits = 0;
        while ((x >> bits) > 1)
            ++bits;
        U(bits, 0);
        U(bits + 1, x);
    }
    void SE(int64_t v) { UE(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v)); }
    void Trailing()
    {
        Bit(1);
        while (n_ % 8)
            Bit(0);
    }
    const Bytes& Data() const { return out_; }

private:
    void Bit(uint64_t b)
    {
        if (n_ % 8 == 0)
            out_.push_back(0);
        if (b)
            out_.back() = static_cast<uint8_t>(out_.back() | (0x80 >> (n_ % 8)));
        ++n_;
    }
    Bytes out_;
    int n_ = 0;
};

// Inserts emulation-prevention bytes (ITU-T H.264 7.4.1).
inline Bytes Escape(const Bytes& rbsp)
{
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

struct SpsSpec {
    int profile = 100;
    int level = 40;
    int chromaFormat = 1;
    int pocType = 0;
    std::vector<int64_t> refFrameOffsets; // pic_order_cnt_type 1
    int widthMbsMinus1 = 119;
    int heightMapUnitsMinus1 = 33;
    bool frameMbsOnly = false;
    bool mbaff = true;
    int cropBottom = -1; // -1: no cropping
    bool vui = true;
    int aspectIdc = 1;   // -1: no aspect information
    int sarWidth = 0, sarHeight = 0;
    bool videoSignal = false;
    bool fullRange = false;
    int colourPrimaries = -1; // -1: no colour description
    int transfer = 1, matrix = 1;
    bool timing = true;
    uint32_t unitsInTick = 1, timeScale = 50;
};

// The sequence parameter set NAL unit (header byte 0x67 first), as the H.264 reader stores it (not escaped).
inline Bytes BuildSpsRbsp(const SpsSpec& s)
{
    BitWriter w;
    w.U(8, 0x67);
    w.U(8, static_cast<uint64_t>(s.profile));
    w.U(8, 0);
    w.U(8, static_cast<uint64_t>(s.level));
    w.UE(0);
    if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 244) {
        w.UE(static_cast<uint64_t>(s.chromaFormat));
        if (s.chromaFormat == 3)
            w.U(1, 0);
        w.UE(0);
        w.UE(0);
        w.U(1, 0);
        w.U(1, 0);
    }
    w.UE(4);
    w.UE(static_cast<uint64_t>(s.pocType));
    if (s.pocType == 0) {
        w.UE(5);
    } else if (s.pocType == 1) {
        w.U(1, 0);
        w.SE(0);
        w.SE(0);
        w.UE(s.refFrameOffsets.size());
        for (int64_t o : s.refFrameOffsets)
            w.SE(o);
    }
    w.UE(4);
    w.U(1, 0);
    w.UE(static_cast<uint64_t>(s.widthMbsMinus1));
    w.UE(static_cast<uint64_t>(s.heightMapUnitsMinus1));
    w.U(1, s.frameMbsOnly);
    if (!s.frameMbsOnly)
        w.U(1, s.mbaff);
    w.U(1, 1);
    w.U(1, s.cropBottom >= 0);
    if (s.cropBottom >= 0) {
        w.UE(0);
        w.UE(0);
        w.UE(0);
        w.UE(static_cast<uint64_t>(s.cropBottom));
    }
    w.U(1, s.vui);
    if (s.vui) {
        w.U(1, s.aspectIdc >= 0);
        if (s.aspectIdc >= 0) {
            w.U(8, static_cast<uint64_t>(s.aspectIdc));
            if (s.aspectIdc == 255) {
                w.U(16, static_cast<uint64_t>(s.sarWidth));
                w.U(16, static_cast<uint64_t>(s.sarHeight));
            }
        }
        w.U(1, 0);
        w.U(1, s.videoSignal);
        if (s.videoSignal) {
            w.U(3, 5);
            w.U(1, s.fullRange);
            w.U(1, s.colourPrimaries >= 0);
            if (s.colourPrimaries >= 0) {
                w.U(8, static_cast<uint64_t>(s.colourPrimaries));
                w.U(8, static_cast<uint64_t>(s.transfer));
                w.U(8, static_cast<uint64_t>(s.matrix));
            }
        }
        w.U(1, 0);
        w.U(1, s.timing);
        if (s.timing) {
            w.U(32, s.unitsInTick);
            w.U(32, s.timeScale);
            w.U(1, 1);
        }
        w.U(1, 0);
        w.U(1, 0);
        w.U(1, 0);
        w.U(1, 0);
        w.U(1, 0);
    }
    w.Trailing();
    return w.Data();
}

// The same, escaped as it stands in a stream.
inline Bytes BuildSps(const SpsSpec& s) { return Escape(BuildSpsRbsp(s)); }

// A coded slice NAL unit: header byte, then first_mb_in_slice, slice_type, pic_parameter_set_id and, for
// the SPS of BuildSps (8-bit frame_num, field flags when not frame_mbs_only, poc lsb of 9 bits), the rest.
inline Bytes BuildSlice(int nalType, int firstMb, int sliceType, int frameNum = 0, int poc = 0)
{
    BitWriter w;
    w.U(8, static_cast<uint64_t>(nalType == 5 ? 0x65 : 0x41));
    w.UE(static_cast<uint64_t>(firstMb));
    w.UE(static_cast<uint64_t>(sliceType));
    w.UE(0);
    w.U(8, static_cast<uint64_t>(frameNum));
    w.U(1, 0); // field_pic_flag
    if (nalType == 5)
        w.UE(0);
    w.U(9, static_cast<uint64_t>(poc));
    w.U(8, 0xA5); // some slice data
    w.Trailing();
    return Escape(w.Data());
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Sc4(const Bytes& unit) { return Cat({{0, 0, 0, 1}, unit}); }
inline Bytes Sc3(const Bytes& unit) { return Cat({{0, 0, 1}, unit}); }

// The elements of one structure of ffmpeg's trace_headers output, in order.
using TraceSection = std::vector<std::pair<std::string, int64_t>>;

// Every structure called Title ("Sequence Parameter Set", "Slice Header", ...) in a trace_headers log.
inline std::vector<TraceSection> ReadTraceSections(const std::filesystem::path& log, const std::string& title)
{
    std::vector<TraceSection> sections;
    std::ifstream in(log);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        const size_t close = line.find("] ");
        if (line.rfind("[trace_headers", 0) != 0 || close == std::string::npos)
            continue;
        const std::string rest = line.substr(close + 2);
        const size_t eq = rest.rfind(" = ");
        if (eq == std::string::npos || rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) {
            inside = rest == title;
            if (inside)
                sections.emplace_back();
            continue;
        }
        if (!inside)
            continue;
        std::istringstream fields(rest);
        std::string position, name;
        fields >> position >> name;
        sections.back().emplace_back(name, std::stoll(rest.substr(eq + 3)));
    }
    return sections;
}

// The video of a capture as an Annex B elementary stream, demuxed by ffmpeg.
inline bool DemuxVideo(const std::filesystem::path& ts, const std::filesystem::path& out, const std::string& format)
{
    return testsupport::RunFfmpeg({"-i", ts.string(), "-map", "0:v", "-c", "copy", "-f", format, out.string()});
}

// Cuts an H.264 elementary stream into access units at each AUD behind a 4-byte start code.
inline std::vector<Bytes> CutAccessUnits(const Bytes& es)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 0 && es[i + 3] == 1 && (es[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
        units.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           es.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

} // namespace videotest

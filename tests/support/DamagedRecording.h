#pragma once

#include "support/TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

// A recording whose clock leads its pictures by ffmpeg's mux delay of 0.81 s (not a whole number of frames)
// and whose sound (AC-3 on PID 0x101, seven frames of 32 ms to a PES) begins 5 ms before its first picture
// (H.264 on PID 0x100, 25 fps, PTS 1.7 s). The sound PES whose PTS lies in one of the ranges (seconds) are
// damaged: the CRC of their frames fails. False when ffmpeg cannot make it.
inline bool MakeDamagedRecording(const std::filesystem::path& File, const std::vector<std::pair<double, double>>& Damaged)
{
    const std::filesystem::path clean = File.parent_path() / "clean.ts";
    if (!RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                    "-t", "6", "-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-muxdelay", "0.81",
                    "-f", "mpegts", clean.string()}))
        return false;
    Bytes b = ReadFileBytes(clean);
    bool damaging = false;
    for (size_t i = 0; i + 188 <= b.size(); i += 188) {
        uint8_t* p = &b[i];
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (pid != 0x101)
            continue;
        int payload = 4;
        if (p[3] & 0x20)
            payload += 1 + p[4];
        if (payload >= 188)
            continue;
        if (p[1] & 0x40) {
            const uint8_t* pes = p + payload;
            damaging = false;
            if (pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[7] & 0x80)) {
                const uint8_t* t = pes + 9;
                const int64_t pts = (int64_t(t[0] & 0x0E) << 29) | (int64_t(t[1]) << 22) | (int64_t(t[2] & 0xFE) << 14) |
                                    (int64_t(t[3]) << 7) | (t[4] >> 1);
                for (const auto& [from, to] : Damaged)
                    damaging = damaging || (pts >= int64_t(from * 90'000) && pts <= int64_t(to * 90'000));
                payload += 9 + pes[8];
            }
        }
        // Inside the frame's data, past its header: the CRC no longer fits.
        if (damaging)
            for (int k = std::max(payload + 16, 40); k < 188; k += 7)
                p[k] ^= 0x5A;
    }
    WriteFileBytes(File, b);
    std::filesystem::remove(clean);
    return true;
}

} // namespace testsupport

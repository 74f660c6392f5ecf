#pragma once

#include "analysis/RecordingState.h"
#include "analysis/ScanReaders.h"
#include "shell/HeadlessHost.h"
#include "toolkit/TSPacketReader.h"

#include "support/TestSupport.h"

#include <QHash>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A recording state with settings set by the test, the analysis packet reader and the scan readers.
struct TDetailFixture {
    QHash<QString, int> settings;
    THeadlessHost host{nullptr};
    TRecordingState state{host, [this](const QString& name) -> std::optional<int> {
                              if (!settings.contains(name))
                                  return std::nullopt;
                              return settings.value(name);
                          }};
    TTSPacketReader reader;
    TScanReaders readers{reader};

    bool Open(const std::filesystem::path& file)
    {
        reader.SetFileName(file.string());
        reader.SetActive(true);
        state.RecordingPacketCount = reader.PacketCount();
        return reader.Active();
    }
    bool Logged(const QString& line) const { return host.Log().Text().contains(line); }
};

// The stretches made by ffmpeg with the given AC-3 channel counts, 3 s each, joined into one recording
// with continuous timestamps; MPEG-2 video on PID 0x100, AC-3 on 0x101.
inline bool MakeAc3Recording(const testsupport::TempDir& dir, const std::vector<int>& channels,
                             const std::filesystem::path& out)
{
    std::string list;
    for (size_t i = 0; i < channels.size(); ++i) {
        const auto part = dir / ("part" + std::to_string(i) + ".ts");
        if (!testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", "mpeg2video", "-c:a",
                                     "ac3", "-ac", std::to_string(channels[i]), "-f", "mpegts", part.string()}))
            return false;
        list += "file '" + part.string() + "'\n";
    }
    const auto listFile = dir / "parts.txt";
    testsupport::WriteFileBytes(listFile, testsupport::Bytes(list.begin(), list.end()));
    return testsupport::RunFfmpeg({"-f", "concat", "-safe", "0", "-i", listFile.string(), "-c", "copy", "-f", "mpegts",
                                   out.string()});
}

#pragma once

// A recording opened with the analysis reader over a fresh per-recording state, for the tests of the scans.

#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"
#include "toolkit/TSPacketReader.h"

#include "support/TestSupport.h"

#include <QHash>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scans {

using testsupport::Bytes;

struct TScanFixture {
    QHash<QString, int> settings;
    THeadlessHost host{nullptr};
    std::unique_ptr<TRecordingState> state = std::make_unique<TRecordingState>(
        host, [this](const QString& name) -> std::optional<int> {
            if (!settings.contains(name))
                return std::nullopt;
            return settings.value(name);
        });
    TTSPacketReader reader;
    testsupport::TempDir dir;

    // Opens a file; false when the reader stays inactive.
    bool Open(const std::filesystem::path& File)
    {
        reader.SetFileName(File.string());
        reader.SetActive(true);
        return reader.Active();
    }
    // Writes the packets to a file of the test's own folder and opens it.
    bool OpenPackets(const std::vector<Bytes>& Packets, const std::string& Name = "fixture.ts")
    {
        Bytes all;
        for (const Bytes& p : Packets)
            all.insert(all.end(), p.begin(), p.end());
        testsupport::WriteFileBytes(dir / Name, all);
        return Open(dir / Name);
    }
    // A copy of a real capture with packets in front and behind, opened.
    bool OpenCorpusWith(const std::string& Name, const std::vector<Bytes>& Front, const std::vector<Bytes>& Back)
    {
        Bytes all;
        for (const Bytes& p : Front)
            all.insert(all.end(), p.begin(), p.end());
        const Bytes body = testsupport::ReadFileBytes(testsupport::CorpusFile(Name));
        all.insert(all.end(), body.begin(), body.end());
        for (const Bytes& p : Back)
            all.insert(all.end(), p.begin(), p.end());
        testsupport::WriteFileBytes(dir / ("copy-" + Name), all);
        return Open(dir / ("copy-" + Name));
    }
    QStringList Lines() const { return host.Log().Lines(); }
    void ClearLog() { host.ClearLog(); }
};

inline Bytes NullPacket()
{
    return testsupport::MakePacket({.pid = 0x1FFF});
}

// A packet of Pid with a PCR in its adaptation field (and payload behind it).
inline Bytes PcrPacket(int Pid, int64_t Pcr, int Cc = 0)
{
    testsupport::PacketSpec spec{.pid = Pid, .afc = 3, .cc = Cc, .afLength = 7, .afFlags = 0x10};
    Bytes p = testsupport::MakePacket(spec);
    testsupport::SetPacketPcr(p, Pcr);
    return p;
}

// A packet that starts a PES of Pid with a PTS (and a DTS when Dts >= 0).
inline Bytes PesPacket(int Pid, int64_t Pts, int64_t Dts = -1, int Cc = 0, uint8_t StreamId = 0xE0)
{
    return testsupport::MakePacket({.pid = Pid,
                                    .payloadStart = true,
                                    .cc = Cc,
                                    .payload = testsupport::PesHeaderWithTimestamps(Pts, Dts, StreamId)});
}

// A packet that continues a PES of Pid.
inline Bytes PayloadPacket(int Pid, int Cc = 0)
{
    return testsupport::MakePacket({.pid = Pid, .cc = Cc, .fill = 0x55});
}

} // namespace scans

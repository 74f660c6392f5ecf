#include "repair/APSCBuilder.h"

#include "toolkit/ClockFields.h"
#include "toolkit/OutputFile.h"

#include <filesystem>
#include <system_error>

namespace {

bool WriteWhole(const std::string& Name, const std::vector<uint8_t>& Bytes)
{
    TOutputFile file;
    return file.Create(Name) && file.Write(Bytes.data(), Bytes.size()) && file.Commit();
}

} // namespace

void TAPSCBuilder::Reset()
{
    packetCount_ = 0;
    accessPoints_.clear();
    structure_.clear();
}

void TAPSCBuilder::ProcessPacket(const TRawPacketBuffer& Packet)
{
    ++packetCount_;
    const int length = Packet.Length;
    if (length < TSPacketSize || length > static_cast<int>(sizeof Packet.Data))
        return;
    const uint8_t* d = Packet.Data;
    const uint64_t offset = uint64_t(packetCount_ - 1) * uint64_t(length);
    const int pid = ((d[1] & 0x1F) << 8) | d[2];
    const int afc = (d[3] >> 4) & 3;
    if (pid != pid_ || !(d[1] & 0x40) || afc == 2 || afc == 0)
        return;
    const int start = afc == 3 ? 5 + d[4] : 4;
    if (start >= TSPacketSize)
        return;
    const uint8_t* pes = d + start;
    const int pesBytes = TSPacketSize - start;
    // A PTS is taken only from a PES header that really has one: start code, PTS_DTS_flags, the bytes in
    // the packet.
    const bool hasPts = pesBytes >= 14 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[7] & 0x80) &&
                        pes[8] >= 5;
    const uint64_t pts = hasPts ? static_cast<uint64_t>(PesTimestamp(pes + 9)) : 0;
    bool accessPointAdded = false;
    auto byteAt = [d](int i) -> uint64_t { return i < TSPacketSize ? d[i] : 0; };
    for (int i = start; i + 3 < TSPacketSize; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t code = d[i + 3];
        if (mpegType_ == amt_MPEG2) {
            if (code != 0x00 && code != 0xB3 && code != 0xB8)
                continue;
            if (code == 0xB3 && hasPts && !accessPointAdded) {
                Append(accessPoints_, offset, pts);
                accessPointAdded = true;
            }
            Append(structure_, offset + uint64_t(i),
                   byteAt(i + 3) | (byteAt(i + 4) << 8) | (byteAt(i + 5) << 16) | (byteAt(i + 6) << 24));
        } else {
            if (code != 0x09)
                continue;
            if (byteAt(i + 4) < 32 && !accessPointAdded && hasPts) {
                Append(accessPoints_, offset, pts);
                accessPointAdded = true;
            }
            Append(structure_, offset + uint64_t(i), byteAt(i + 3) | (byteAt(i + 4) << 8));
        }
    }
}

bool TAPSCBuilder::SaveFiles() const
{
    bool ok = true;
    const std::pair<std::string, const std::vector<uint8_t>*> files[] = {
        {AccessPointFileName(), &accessPoints_}, {StructureFileName(), &structure_}};
    for (const auto& [name, bytes] : files) {
        std::error_code ec;
        std::filesystem::remove(name, ec);
        if (ec)
            ok = false;
        else if (!bytes->empty() && !WriteWhole(name, *bytes))
            ok = false;
    }
    return ok;
}

std::string TAPSCBuilder::IndexName(const char* Extension) const
{
    std::filesystem::path p(fileName_);
    p.replace_extension(Extension);
    return p.string();
}

void TAPSCBuilder::Append(std::vector<uint8_t>& Buffer, uint64_t First, uint64_t Second)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        Buffer.push_back(static_cast<uint8_t>(First >> shift));
    for (int shift = 56; shift >= 0; shift -= 8)
        Buffer.push_back(static_cast<uint8_t>(Second >> shift));
}

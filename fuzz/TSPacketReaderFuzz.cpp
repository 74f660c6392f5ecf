// The packet reader over any file: 188-byte packets, 192-byte units, 204-byte packets (which it reads as
// packets with 16 bytes of garbage each), garbage before, between and after them, lost sync bytes. It walks
// the file forwards as a run does and backwards as the end checks and the cut editor do.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "toolkit/TSPacketReader.h"

namespace fuzz_packet_reader {

int Run(const uint8_t* Data, size_t Size)
{
    const fuzzsupport::TInputFile input(Data, Size);
    TTSPacketReader reader;
    // A cache smaller than the file makes packets straddle the edges of its fills.
    if (Size % 2)
        reader.SetPacketBufferSize(4'096);
    reader.SetFileName(input.Path());
    reader.SetActive(true);
    if (!reader.Active())
        return 0;
    bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
    int64_t escr = 0, dts = 0, pts = 0;
    while (!reader.Eof()) {
        TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, reader.TSPacketHeader(), scrambled, escrValid, dtsValid,
                                           ptsValid, escr, dts, pts);
        reader.NextPacket();
    }
    reader.FindLastValidPacket();
    reader.GotoLastPacket();
    for (int k = 0; k < 64 && reader.PacketIndex() > 0; ++k)
        reader.PreviousPacket();
    reader.GotoFirstValidPacket();
    std::string errors;
    TTSPacketHeader header;
    reader.CheckPacket(errors, header);
    reader.PacketCrc32();
    reader.CountSpacedByteValues(188, 8'192);
    return 0;
}

} // namespace fuzz_packet_reader

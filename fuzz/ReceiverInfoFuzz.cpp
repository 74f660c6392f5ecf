// A receiver recording as the program opens one: the information file ("info.dvr" of the old format,
// "info3.dvr" of the new one) with its title and format marks, and the numbered part files beside it, joined
// into one stream whose parts are then read by the packet reader.
//
// The first byte chooses the information file's name (bit 0) and the number of parts (bits 1-2, up to three).
// Then a two-byte length and that many bytes of the information file, padded with zeros to the 32,768 bytes
// such files have when bit 3 is set. Then for each part a byte that puts that many KiB of zeros in front of
// it (the receivers' part headers, behind which the packets begin), a two-byte length and its bytes.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "analysis/PartFiles.h"
#include "analysis/ReceiverRecording.h"
#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"
#include "toolkit/TSPacketReader.h"

#include <cstdio>
#include <string>

namespace fuzz_receiver_info {

int Run(const uint8_t* Data, size_t Size)
{
    const auto folder = fuzzsupport::FreshFolder();
    fuzzsupport::TInputFields fields(Data, Size);
    const uint8_t mode = fields.Byte();
    const bool info3 = mode & 1;
    const int parts = (mode >> 1) & 3;
    std::string info(fields.Take(fields.U16()));
    if ((mode & 8) && info.size() < 32'768)
        info.resize(32'768, '\0');
    const auto infoFile = folder / (info3 ? "info3.dvr" : "info.dvr");
    fuzzsupport::WriteFile(infoFile, info);
    for (int i = 0; i < parts; ++i) {
        std::string part(static_cast<size_t>(fields.Byte()) * 1'024, '\0');
        part += fields.Take(fields.U16());
        char name[16];
        std::snprintf(name, sizeof name, info3 ? "%03d.ts" : "%03d.dvr", i);
        fuzzsupport::WriteFile(folder / name, part);
    }

    const QString folderName = QString::fromStdString(folder.string());
    const QString found = TPartFiles::FindReceiverInfoFile(folderName);
    if (found.isEmpty())
        return 0;
    TPartFiles::ReadReceiverRecordingTitle(found);
    static std::FILE* const quiet = std::fopen("/dev/null", "w");
    THeadlessHost host(quiet);
    TRecordingState state(host, [](const QString&) -> std::optional<int> { return std::nullopt; });
    TReceiverRecording recording(state);
    if (!recording.OpenAliRecording(found))
        return 0;

    TTSPacketReader packets;
    for (int i = 0; i < state.MultiFiles.Count(); ++i) {
        const TMultiFile& part = state.MultiFiles[i];
        packets.AddListFile(part.FileName.toStdString(), part.StartByte, part.EndByte);
    }
    fuzzsupport::ReadEveryPacket(packets);
    return 0;
}

} // namespace fuzz_receiver_info

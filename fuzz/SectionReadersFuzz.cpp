// The table readers as the analysis wires them: the PAT on PID 0, the PMT of each programme the PAT names,
// the EIT on PID 0x12, with the packet reader in front. A PMT that was read is rebuilt as the fix run
// rebuilds it, and what it rebuilds must read back as the same streams, else the output's table would
// differ from the one the run decided on.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "toolkit/TSEitReader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <cstring>

namespace fuzz_sections {

namespace {

void CheckRebuiltPmt(TTSPmtReader& Read)
{
    if (!Read.BuildPMTPackets())
        return;
    TTSPmtReader again;
    again.SetPID(Read.PID());
    again.SetActive(true);
    bool received = false;
    again.OnPmtReceived = [&](TTSPmtReader&) { received = true; };
    for (int i = 0; i < Read.RebuiltPacketCount() && !received; ++i) {
        TRawPacketBuffer packet = Read.RebuiltPackets[static_cast<size_t>(i)];
        again.ProcessPacket(packet, i);
    }
    if (!received)
        fuzzsupport::Broken("a rebuilt PMT does not read back");
    if (again.PMTEntryCount() != Read.PMTEntryCount() || again.PcrPid() != Read.PcrPid())
        fuzzsupport::Broken("a rebuilt PMT reads back with other streams or another PCR PID");
    for (int i = 0; i < Read.PMTEntryCount(); ++i) {
        const TTSPmtEntry& a = Read.PMTEntries(i);
        const TTSPmtEntry& b = again.PMTEntries(i);
        if (a.PID != b.PID || a.StreamType != b.StreamType || a.ESInfoLength != b.ESInfoLength ||
            std::memcmp(a.ESInfo.data(), b.ESInfo.data(), a.ESInfoLength) != 0)
            fuzzsupport::Broken("a stream of a rebuilt PMT reads back otherwise");
    }
}

} // namespace

int Run(const uint8_t* Data, size_t Size)
{
    const fuzzsupport::TInputFile input(Data, Size);
    TTSPacketReader packets;
    TTSPatReader pat;
    pat.SetPID(0);
    pat.SetActive(true);
    pat.SetTSPacketReader(&packets);
    TTSPmtReader pmt;
    pmt.SetActive(true);
    pmt.SetTSPacketReader(&packets);
    TTSEitReader eit;
    eit.SetPID(0x12);
    eit.SetActive(true);
    eit.SetTSPacketReader(&packets);

    size_t touched = 0;
    pat.OnPatChange = [&](TTSPatReader& Sender) {
        Sender.GetReportText();
        Sender.BuildPATPacket();
        // The first programme with a map PID, as the analysis takes it.
        for (int i = 0; i < Sender.PATEntryCount(); ++i)
            if (Sender.Programs[static_cast<size_t>(i)].ProgramNumber != 0) {
                pmt.SetPID(Sender.Programs[static_cast<size_t>(i)].MapPID);
                break;
            }
    };
    // What the analysis does with a PMT it has not seen before (every repeat of it is the same table).
    pmt.OnPmtChange = [&](TTSPmtReader& Sender) {
        touched += Sender.GetReportText().size();
        for (int i = 0; i < Sender.PMTEntryCount(); ++i) {
            TTeletextDescriptorItem item;
            for (int d = 0; d < 4; ++d)
                Sender.GetTeletextDescriptorItem(i, d, item, 0);
            touched += Sender.TeletextPageLanguage(100 + i).size();
        }
        CheckRebuiltPmt(Sender);
    };
    eit.OnShortEventDescriptor = [&](TTSEitReader&, const TShortEventDescriptor& D) { touched += D.EventName.size() + D.Text.size(); };
    eit.OnExtendedEventDescriptor = [&](TTSEitReader&, const TExtendedEventDescriptor& D) { touched += D.Text.size(); };
    eit.OnSectionReceived = [&](TTSEitReader&, PEITSection Section) {
        if (Section->EventCount < 0 || Section->EventCount > EitMaxEvents)
            fuzzsupport::Broken("an EIT section holds more events than it keeps");
        for (int i = 0; i < Section->EventCount; ++i)
            touched += TTSEitReader::StartTimeText(Section->Events[static_cast<size_t>(i)].StartTime).size();
    };

    packets.SetFileName(input.Path());
    fuzzsupport::ReadEveryPacket(packets);
    return touched == SIZE_MAX;
}

} // namespace fuzz_sections

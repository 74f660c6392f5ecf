// The PES assembler and the elementary-stream readers behind it, as the scans attach them: for each of the
// first PIDs that start a PES, a PES reader with the stream-type, AC-3/E-AC-3, H.264, MPEG-2 and teletext
// readers (every reader sees every stream, whatever it holds), and the frame-type reader on the first PID,
// with the packet reader in front.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSFrameTypeReader.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSMPEG2Reader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TSStreamType.h"
#include "toolkit/TSTeletextReader.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace fuzz_pes {

namespace {

struct TStreamReaders {
    TTSPesReader Pes;
    TTSStreamTypeReader StreamType;
    TTSAC3Reader AC3;
    TTSH264Reader H264;
    TTSMPEG2Reader MPEG2;
    TTSTeletextReader Teletext;
    size_t Touched = 0;

    TStreamReaders(TTSPacketReader& Packets, int Pid, bool HeadsOnly)
    {
        Pes.SetPID(Pid);
        Pes.SetActive(true);
        Pes.SetTSPacketReader(&Packets);
        H264.SetKeepUnitHeadsOnly(HeadsOnly);
        StreamType.SetActive(true);
        AC3.SetActive(true);
        H264.SetActive(true);
        MPEG2.SetActive(true);
        Teletext.SetActive(true);
        for (TTSPesConsumer* reader : std::initializer_list<TTSPesConsumer*>{&StreamType, &AC3, &H264, &MPEG2, &Teletext})
            reader->SetTSPesReader(&Pes);
        // The events hand over each row decoded as text in its page's character set.
        auto header = [this](TTSTeletextReader&, int, int64_t, PEBU_Packet, const std::string& Text, int, TEBU_Language) {
            Touched += Text.size();
        };
        auto row = [this](TTSTeletextReader&, int, int, int, int64_t, PEBU_Packet, const std::string& Text, int) {
            Touched += Text.size();
        };
        Teletext.OnTeletextPageHeaderEvent = header;
        Teletext.OnSubtitlePageHeaderEvent = header;
        Teletext.OnTeletextPageEvent = row;
        Teletext.OnSubtitlePageEvent = row;
        StreamType.OnIdentified = [this](TTSStreamTypeReader&, TEsStreamType, const std::string& First) { Touched += First.size(); };
    }
};

// The PIDs of the first packets, on the 188-byte grid from the start, that begin a PES.
std::vector<int> PesPids(const uint8_t* Data, size_t Size)
{
    std::vector<int> pids;
    for (size_t at = 0; at + 188 <= Size && pids.size() < 3; at += 188) {
        const uint8_t* p = Data + at;
        const int pid = (p[1] & 0x1F) << 8 | p[2];
        if (p[0] == 0x47 && (p[1] & 0x40) && pid >= 0x20 && pid < 0x1FFF && std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    return pids;
}

} // namespace

int Run(const uint8_t* Data, size_t Size)
{
    const std::vector<int> pids = PesPids(Data, Size);
    if (pids.empty())
        return 0;
    const fuzzsupport::TInputFile input(Data, Size);
    TTSPacketReader packets;
    std::vector<std::unique_ptr<TStreamReaders>> streams;
    for (int pid : pids)
        streams.push_back(std::make_unique<TStreamReaders>(packets, pid, Size % 2 == 0));
    TTSFrameTypeReader frames;
    frames.SetPID(pids.front());
    frames.SetMpegMode(Size % 3 == 0 ? mmMpeg2 : mmH264);
    frames.SetActive(true);
    frames.SetTSPacketReader(&packets);
    TTSH264Reader& h264 = streams.front()->H264;
    h264.OnSequenceParameterSet = [&](TTSH264Reader& Sender, int64_t) { frames.LoadSPSParameters(Sender.SPSParameters()); };

    packets.SetFileName(input.Path());
    if (!fuzzsupport::ReadEveryPacket(packets))
        return 0;
    for (auto& s : streams)
        s->Pes.Flush();
    // The search for the next I picture, as the cut editor makes it from the start.
    packets.GotoFirstPacket();
    int64_t iPts = 0, lowestPts = 0;
    frames.FindNextIFrame(2'000, iPts, lowestPts);
    return 0;
}

} // namespace fuzz_pes

#include "media/PictureTimes.h"

#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

namespace {

// The tail read first, and how far the search widens (packets): a picture comes every few hundred packets,
// a PCR at least every 0.1 s.
constexpr int64_t FirstTail = 20'000;
constexpr int64_t LongestTail = 1'280'000;
// The head: the pictures among which the earliest is the first shown (more than reordering holds back), and
// how far they are looked for.
constexpr int StartPictures = 16;
constexpr int64_t LongestHead = 400'000;
constexpr double MostPlausibleLead = 10.0;

bool IsList(const std::string& FileName)
{
    std::string extension = std::filesystem::path(FileName).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".lst";
}

std::unique_ptr<TTSPacketReader> OpenReader(const std::string& FileName)
{
    auto reader = std::make_unique<TTSPacketReader>();
    reader->SetReadOnly(true);
    reader->SetAutoResync(true);
    reader->SetNoStartByteCheck(true);
    if (IsList(FileName)) {
        if (!reader->LoadFileList(FileName))
            return nullptr;
    } else {
        reader->SetFileName(FileName);
    }
    reader->SetActive(true);
    if (!reader->Active() || reader->PacketCount() <= 0)
        return nullptr;
    return reader;
}

int64_t Ticks90k(int64_t Pcr)
{
    return Pcr / 300;
}

// A picture lies a little ahead of the clock, never 13 hours: across a wrap of either clock.
int64_t LeadOver(int64_t Pts, int64_t Pcr)
{
    int64_t lead = ((Pts - Ticks90k(Pcr)) % PtsModulus + PtsModulus) % PtsModulus;
    return lead > PtsModulus / 2 ? lead - PtsModulus : lead;
}

// The PTS of a video picture's PES header in the reader's packet; nothing for any other packet.
std::optional<int64_t> PicturePts(TTSPacketReader& Reader, int VideoPid)
{
    const TTSPacketHeader& header = Reader.TSPacketHeader();
    if (header.PID() != VideoPid || !header.PayloadStart())
        return std::nullopt;
    bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
    int64_t escr = 0, dts = 0, pts = 0;
    if (!TTSPacketReader::ReadPESTimestamps(Reader.CurrentPacket, header, scrambled, escrValid, dtsValid, ptsValid, escr, dts, pts) ||
        !ptsValid)
        return std::nullopt;
    return pts;
}

std::optional<int64_t> PacketPcr(const TTSPacketReader& Reader)
{
    const TTSPacketHeader& header = Reader.TSPacketHeader();
    if (header.AdaptationField().FieldLength() > 0 && header.AdaptationField().PCRFlag())
        return header.AdaptationField().PCR().PCR();
    return std::nullopt;
}

std::optional<double> Plausible(int64_t Lead90k)
{
    const double seconds = double(Lead90k) / 90'000;
    if (seconds < 0 || seconds > MostPlausibleLead)
        return std::nullopt;
    return seconds;
}

} // namespace

std::optional<double> TPictureTimes::StartLead(const std::string& FileName, int VideoPid, int64_t StartByte)
{
    if (VideoPid < 0)
        return std::nullopt;
    const std::unique_ptr<TTSPacketReader> reader = OpenReader(FileName);
    if (!reader)
        return std::nullopt;
    const int64_t count = reader->PacketCount();
    const int64_t from = std::clamp<int64_t>(StartByte / std::max(1, reader->FilePacketSize()), 0, count);
    std::optional<int64_t> firstPcr, earliest;
    int pictures = 0;
    for (reader->SetPacketIndex(from);
         !reader->Eof() && reader->PacketIndex() < std::min(count, from + LongestHead) && (pictures < StartPictures || !firstPcr);
         reader->NextPacket()) {
        if (!reader->TSPacketHeader().Synch())
            continue;
        if (!firstPcr)
            firstPcr = PacketPcr(*reader);
        // The pictures before the first PCR count too: they are the recording's start for every other
        // part of the program, though the demuxer drops them.
        if (const std::optional<int64_t> pts = PicturePts(*reader, VideoPid)) {
            ++pictures;
            if (!earliest || ((*pts - *earliest) % PtsModulus + PtsModulus) % PtsModulus > PtsModulus / 2)
                earliest = *pts;
        }
    }
    if (!firstPcr || !earliest)
        return std::nullopt;
    return Plausible(LeadOver(*earliest, *firstPcr));
}

std::optional<double> TPictureTimes::EndLead(const std::string& FileName, int VideoPid)
{
    if (VideoPid < 0)
        return std::nullopt;
    const std::unique_ptr<TTSPacketReader> reader = OpenReader(FileName);
    if (!reader)
        return std::nullopt;
    const int64_t count = reader->PacketCount();
    for (int64_t tail = FirstTail;; tail *= 4) {
        const int64_t from = std::max<int64_t>(0, count - tail);
        // The latest presentation time seen, as a distance from the last PCR read so far (90 kHz): the
        // pictures come in decoding order, the one shown last is not the last one read.
        std::optional<int64_t> ahead;
        std::optional<int64_t> lastPcr;
        int64_t lastPcrPacket = -1, stepPackets = 0, stepTicks = 0;  // the last clock step, for the rate
        for (reader->SetPacketIndex(from); !reader->Eof() && reader->PacketIndex() < count; reader->NextPacket()) {
            if (!reader->TSPacketHeader().Synch())
                continue;
            if (const std::optional<int64_t> pcr = PacketPcr(*reader)) {
                const int64_t step = lastPcr ? Ticks90k(((*pcr - *lastPcr) % PcrModulus + PcrModulus) % PcrModulus) : 0;
                if (ahead)
                    *ahead -= step;
                if (step > 0) {
                    stepPackets = reader->PacketIndex() - lastPcrPacket;
                    stepTicks = step;
                }
                lastPcr = pcr;
                lastPcrPacket = reader->PacketIndex();
            }
            if (!lastPcr)
                continue;
            if (const std::optional<int64_t> pts = PicturePts(*reader, VideoPid)) {
                const int64_t lead = LeadOver(*pts, *lastPcr);
                ahead = ahead ? std::max(*ahead, lead) : lead;
            }
        }
        if (ahead) {
            // The demuxer's clock runs on past the last PCR to the end of the file, at the rate of the last
            // step: the lead is told from there.
            if (stepPackets > 0 && stepTicks > 0)
                *ahead -= (count - lastPcrPacket) * stepTicks / stepPackets;
            return Plausible(*ahead);
        }
        if (from == 0 || tail >= LongestTail)
            return std::nullopt;
    }
}

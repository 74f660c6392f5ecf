#include "toolkit/TSFrameTypeReader.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSPacketReader.h"

#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <map>
#include <set>

using namespace videotest;
using testsupport::CorpusFile;
using testsupport::MakePacket;
using testsupport::PacketSpec;
using testsupport::TempDir;

namespace {

constexpr int VideoPid = 0x200;
constexpr int PcrPid = 0x100;

TH264SPSParameters DefaultSps()
{
    const Bytes unit = Sc4(BuildSpsRbsp({}));
    TH264SPSParameters sps{};
    int64_t bit = 0;
    EXPECT_TRUE(ParseH264SPS(unit.data(), static_cast<int>(unit.size()), sps, bit));
    return sps;
}

std::string Classify(TTSFrameTypeReader& r, const Bytes& es)
{
    EXPECT_TRUE(r.SetCollectedData(es.data(), static_cast<int>(es.size())));
    std::string text;
    r.ClassifyH264Slices(0, text);
    return text;
}

// The packets of one PES of the video PID: a PES header with PTS, then the data, 184 bytes a packet.
std::vector<Bytes> PesPackets(int64_t pts, const Bytes& es, int& cc)
{
    const Bytes all = Cat({testsupport::PesHeaderWithTimestamps(pts), es});
    std::vector<Bytes> packets;
    for (size_t at = 0; at < all.size(); at += 184) {
        const size_t n = std::min<size_t>(184, all.size() - at);
        PacketSpec spec{.pid = VideoPid, .payloadStart = at == 0, .cc = cc++ & 15};
        if (n < 184) { // stuffing in the adaptation field
            spec.afc = 3;
            spec.afLength = static_cast<int>(183 - n);
        }
        spec.payload.assign(all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(at + n));
        packets.push_back(MakePacket(spec));
    }
    return packets;
}

Bytes PcrPacket(int64_t pcr, int cc)
{
    Bytes p = MakePacket({.pid = PcrPid, .afc = 2, .cc = cc, .afLength = 183, .afFlags = 0x10});
    const int64_t base = pcr / 300, ext = pcr % 300;
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<uint8_t>(ext & 0xFF);
    return p;
}

Bytes AccessUnit(int sliceType, bool idr = false)
{
    return Cat({Sc4({0x09, 0xF0}), Sc4(BuildSlice(idr ? 5 : 1, 0, sliceType))});
}

std::string WriteTs(const TempDir& dir, const std::vector<Bytes>& packets, const Bytes& tail = {})
{
    Bytes file;
    for (const Bytes& p : packets)
        file.insert(file.end(), p.begin(), p.end());
    file.insert(file.end(), tail.begin(), tail.end());
    const auto path = dir / "f.ts";
    testsupport::WriteFileBytes(path, file);
    return path.string();
}

} // namespace

TEST(FrameTypeReader, PicturesOfSeveralSlicesCountOnce)
{
    TTSFrameTypeReader r;
    r.LoadSPSParameters(DefaultSps());
    struct Case {
        const char* name;
        Bytes es;
        const char* text;
    };
    const Case cases[] = {
        {"four I slices", Cat({Sc4(BuildSlice(1, 0, 7)), Sc3(BuildSlice(1, 30, 7)), Sc3(BuildSlice(1, 60, 7)),
                               Sc3(BuildSlice(1, 90, 7))}),
         "I"},
        {"I and P slices", Cat({Sc4(BuildSlice(1, 0, 7)), Sc3(BuildSlice(1, 60, 5))}), "P"},
        {"P and B slices", Cat({Sc4(BuildSlice(1, 0, 0)), Sc3(BuildSlice(1, 60, 1))}), "B"},
        {"two pictures", Cat({Sc4(BuildSlice(1, 0, 7)), Sc3(BuildSlice(1, 60, 7)), Sc4(BuildSlice(1, 0, 1, 1, 2)),
                              Sc3(BuildSlice(1, 60, 1, 1, 2))}),
         "IB"},
        {"new frame_num without first slice", Cat({Sc4(BuildSlice(1, 0, 5, 1)), Sc3(BuildSlice(1, 60, 5, 2))}), "PP"},
        {"IDR", Cat({Sc4(BuildSlice(5, 0, 7)), Sc3(BuildSlice(5, 60, 7))}), "I"},
        {"IDR header cut short", Bytes{0, 0, 0, 1, 0x65, 0x00, 0x00, 0x00}, "I"},
        {"no slices", Cat({Sc4({0x09, 0xF0}), Sc4(BuildSps({}))}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Classify(r, c.es), c.text) << c.name;
    // One entry per picture in the frame list.
    EXPECT_EQ(r.FrameListIndex(), 9);
}

TEST(FrameTypeReader, Mpeg2GopTakesTemporalReferences)
{
    TTSFrameTypeReader r;
    r.SetFPS(0); // ignored
    EXPECT_DOUBLE_EQ(r.FPS(), 25.0);
    r.SetPTS(90'000);
    // I (temporal_reference 2), B (0), B (1)
    const Bytes es = {0, 0, 1, 0, 0x00, 0x88, 0xFF, 0, 0, 1, 0, 0x00, 0x18, 0xFF, 0, 0, 1, 0, 0x00, 0x58, 0xFF};
    ASSERT_TRUE(r.SetCollectedData(es.data(), static_cast<int>(es.size())));
    std::vector<int> refs;
    r.OnMPEG2FrameEvent = [&](TTSFrameTypeReader&, TTSVideoFrameType, int tr, int64_t, int64_t, int64_t, int64_t) {
        refs.push_back(tr);
    };
    std::string text;
    r.ClassifyMPEG2Pictures(text);
    EXPECT_EQ(text, "IBB");
    EXPECT_EQ(refs, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(r.FrameList(0).PTS, 82'800);
    EXPECT_EQ(r.FrameList(0).FrameType, vft_I);
    EXPECT_EQ(r.FrameList(2).PTS, 90'000 - 3'600);
}

TEST(FrameTypeReader, FrameListIsARing)
{
    TTSFrameTypeReader r;
    r.SetFrameListSize(3);
    for (int i = 0; i < 5; ++i)
        r.AddFrame({.PTS = i});
    EXPECT_EQ(r.FrameList(0).PTS, 3);
    EXPECT_EQ(r.FrameList(1).PTS, 4);
    EXPECT_EQ(r.FrameList(2).PTS, 2);
    EXPECT_EQ(r.FrameListIndex(), 2);
}

// PCR rides on adaptation-only packets of its own PID; the reader must take it from them too.
TEST(FrameTypeReader, TakesPcrFromAdaptationOnlyPackets)
{
    TempDir dir;
    int cc = 0;
    std::vector<Bytes> packets;
    // A continuation of the video PID before any PES start is not gathered.
    packets.push_back(MakePacket({.pid = VideoPid, .payload = AccessUnit(7)}));
    packets.push_back(PcrPacket(27'000'000, 0));
    for (auto& p : PesPackets(1000, AccessUnit(0), cc))
        packets.push_back(p);
    packets.push_back(PcrPacket(54'000'000, 1));
    for (auto& p : PesPackets(4600, AccessUnit(1), cc))
        packets.push_back(p);

    TTSPacketReader reader;
    TTSFrameTypeReader frames;
    frames.SetTSPacketReader(&reader);
    frames.SetPID(VideoPid);
    frames.LoadSPSParameters(DefaultSps());
    frames.SetActive(true);
    std::vector<int64_t> pcrs;
    std::vector<std::pair<TTSVideoFrameType, int64_t>> seen;
    frames.OnPayloadStart = [&](TTSFrameTypeReader&, int64_t pcr, int64_t, int64_t, int64_t) { pcrs.push_back(pcr); };
    frames.OnH264FrameEvent = [&](TTSFrameTypeReader&, TTSVideoFrameType t, TH264NALUnitType, int, int, bool, int64_t,
                                  int64_t pts, int64_t, int64_t) { seen.emplace_back(t, pts); };
    reader.SetFileName(WriteTs(dir, packets));
    reader.SetActive(true);
    while (!reader.Eof())
        reader.NextPacket();
    EXPECT_EQ(pcrs, (std::vector<int64_t>{27'000'000, 54'000'000}));
    // The last PES is never completed; the continuation before the first start is not a frame.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(vft_P, int64_t{1000}));
}

// More than the collect buffer's 2,000,000 bytes in one PES: the rest is dropped, nothing written beyond.
TEST(FrameTypeReader, OversizedPesStaysInsideTheBuffer)
{
    TTSFrameTypeReader r;
    r.SetPID(VideoPid);
    r.LoadSPSParameters(DefaultSps());
    r.SetActive(true);
    int cc = 0;
    int64_t index = 0;
    auto feed = [&](Bytes p) {
        TRawPacketBuffer b{};
        b.Length = 188;
        std::copy(p.begin(), p.end(), b.Data);
        TTSPacketHeader h;
        ParsePacketHeader(b, h, bcs_DVB);
        r.ProcessPacket(b, h.PID(), h.Payload().PayloadStartByte(), index++, 0, h.PayloadStart());
    };
    for (auto& p : PesPackets(1000, AccessUnit(7), cc))
        feed(p);
    const Bytes filler(184, 0xFF);
    for (int i = 0; i < 11'000; ++i)
        feed(MakePacket({.pid = VideoPid, .cc = cc++ & 15, .payload = filler}));
    EXPECT_EQ(r.CollectedLength(), TTSFrameTypeReader::CollectBufferSize);
    for (auto& p : PesPackets(5000, AccessUnit(0), cc))
        feed(p);
    EXPECT_EQ(r.FrameListIndex(), 1);
    EXPECT_EQ(r.FrameList(0).FrameType, vft_I);
    EXPECT_EQ(r.FrameList(0).PTS, 1000);
}

TEST(FrameTypeReader, FindNextIFrameStopsAtTheEndOfTheFile)
{
    TempDir dir;
    int cc = 0;
    std::vector<Bytes> packets;
    for (int64_t pts : {9000, 5400, 7200})
        for (auto& p : PesPackets(pts, AccessUnit(pts == 9000 ? 0 : 1), cc))
            packets.push_back(p);
    for (auto& p : PesPackets(12600, AccessUnit(7, true), cc))
        packets.push_back(p);
    for (auto& p : PesPackets(16200, AccessUnit(0), cc))
        packets.push_back(p);
    const std::string file = WriteTs(dir, packets);

    TTSPacketReader reader, other; // outlive the frame-type reader that is registered with them
    TTSFrameTypeReader frames;
    frames.SetTSPacketReader(&reader);
    frames.SetPID(VideoPid);
    frames.LoadSPSParameters(DefaultSps());
    frames.SetActive(true);
    reader.SetFileName(file);
    int64_t iPts = 0, lowest = 0;
    // The packet reader is off: the search opens it and closes it again.
    EXPECT_TRUE(frames.FindNextIFrame(1000, iPts, lowest));
    EXPECT_EQ(iPts, 12600);
    EXPECT_EQ(lowest, 5400);
    EXPECT_FALSE(reader.Active());

    // Behind the I picture there is none: false at the end, and the reader stays on.
    frames.SetActive(false);
    frames.SetActive(true);
    reader.SetActive(true);
    reader.SetPacketIndex(static_cast<int64_t>(packets.size()) - 1);
    EXPECT_FALSE(frames.FindNextIFrame(1'000'000, iPts, lowest));
    EXPECT_TRUE(reader.Active());

    // Without the I picture, with garbage in the middle that moves the packets and a cut-off end.
    packets.erase(packets.begin() + 3);
    Bytes damaged;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i == 2)
            damaged.insert(damaged.end(), 100, 0x00);
        damaged.insert(damaged.end(), packets[i].begin(), packets[i].end());
    }
    damaged.resize(damaged.size() - 150);
    testsupport::WriteFileBytes(dir / "d.ts", damaged);
    frames.SetTSPacketReader(&other);
    other.SetFileName((dir / "d.ts").string());
    other.SetActive(true);
    EXPECT_FALSE(frames.FindNextIFrame(1'000'000, iPts, lowest)) << iPts << " " << other.PacketIndex();
}

// Picture types and positions against ffprobe's decoding of the captures.
TEST(FrameTypeReader, CorpusPicturesMatchFfprobe)
{
    struct Capture {
        const char* file;
        int pid;
        TTSMPEGMode mode;
    };
    for (const Capture& c : {Capture{"mpeg2-mp2-576i.ts", 0x1000, mmMpeg2}, Capture{"h264-ac3-dvbsub-1080i.ts", 0x3f2, mmH264},
                             Capture{"h264-eac3-dvbsub-1080i.ts", 0x78, mmH264}, Capture{"h264-mp2-1080p.ts", 0x100, mmH264}}) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const auto ts = CorpusFile(c.file);
        ASSERT_TRUE(testsupport::RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "v", "-show_frames",
                                                   "-show_entries", "frame=pkt_pos,pict_type", "-of", "csv=p=0",
                                                   ts.string()},
                                                  dir / "frames.csv"));
        std::vector<std::pair<int64_t, char>> probe;
        std::ifstream in(dir / "frames.csv");
        for (std::string line; std::getline(in, line);) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos || comma + 1 >= line.size() || !std::isdigit(static_cast<unsigned char>(line[0])))
                continue;
            probe.emplace_back(std::stoll(line.substr(0, comma)), line[comma + 1]);
        }
        ASSERT_FALSE(probe.empty());

        TTSPacketReader reader;
        TTSFrameTypeReader frames;
        frames.SetTSPacketReader(&reader);
        frames.SetPID(c.pid);
        frames.SetMpegMode(c.mode);
        frames.SetFrameListSize(20'000);
        if (c.mode == mmH264) {
            ASSERT_TRUE(DemuxVideo(ts, dir / "v.264", "h264"));
            TTSH264Reader h264;
            h264.SetActive(true);
            bool loaded = false;
            h264.OnSequenceParameterSet = [&](TTSH264Reader& s, int64_t) {
                if (!loaded)
                    frames.LoadSPSParameters(s.SPSParameters());
                loaded = true;
            };
            for (const Bytes& au : CutAccessUnits(testsupport::ReadFileBytes(dir / "v.264")))
                h264.ProcessPES(au.data(), static_cast<int>(au.size()), 0, static_cast<int>(au.size()), 0);
            ASSERT_TRUE(loaded);
        }
        frames.SetActive(true);
        reader.SetFileName(ts.string());
        reader.SetActive(true);
        ASSERT_EQ(reader.PacketSize(), 188);
        while (!reader.Eof())
            reader.NextPacket();

        // ffprobe's frames by the position of their PES; a PES may carry two access units.
        std::map<int64_t, std::multiset<char>> ours, theirs;
        for (int i = 0; i < frames.FrameListIndex(); ++i) {
            const TTSVideoFrameType t = frames.FrameList(i).FrameType;
            ours[frames.FrameList(i).PacketIndex].insert(t == vft_I ? 'I' : t == vft_P ? 'P' : t == vft_B ? 'B' : '?');
        }
        for (const auto& [pos, type] : probe)
            theirs[(pos - reader.GarbageOffset()) / 188].insert(type);
        size_t matched = 0;
        for (const auto& [index, types] : theirs) {
            auto it = ours.find(index);
            if (it == ours.end())
                continue; // the last PES, never completed
            ++matched;
            EXPECT_TRUE(std::includes(it->second.begin(), it->second.end(), types.begin(), types.end()))
                << "PES at packet " << index;
        }
        EXPECT_GE(matched + 1, theirs.size());
        // One entry per access unit (ffprobe's packets), however many slices a picture has.
        ASSERT_TRUE(testsupport::RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "v", "-count_packets",
                                                   "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                                   ts.string()},
                                                  dir / "count.csv"));
        std::ifstream countIn(dir / "count.csv");
        int accessUnits = 0;
        for (std::string line; std::getline(countIn, line) && accessUnits == 0;)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                accessUnits = std::stoi(line);
        EXPECT_LE(frames.FrameListIndex(), accessUnits);
        EXPECT_GE(frames.FrameListIndex() + 2, accessUnits);
    }
}

TEST(FrameTypeReaderRegistration, ThePacketReaderMayGoFirst)
{
    TTSFrameTypeReader frames;
    {
        TTSPacketReader packets;
        frames.SetTSPacketReader(&packets);
        EXPECT_EQ(frames.TSPacketReader(), &packets);
    }
    EXPECT_EQ(frames.TSPacketReader(), nullptr);
    int64_t pts = 0, lowest = 0;
    frames.SetActive(true);
    EXPECT_FALSE(frames.FindNextIFrame(10, pts, lowest)); // no reader: nothing to read, nothing dangling
}

#include "toolkit/TSH264Reader.h"

#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace videotest;
using testsupport::CorpusFile;
using testsupport::TempDir;

namespace {

const Bytes Aud = {0x09, 0xF0};
const Bytes Pps0 = {0x68, 0xCE, 0x38, 0x80};

struct H264Recorder {
    std::vector<std::pair<TH264NALUnitType, int64_t>> units;
    std::vector<std::string> sequences;
    std::vector<std::string> events;
    std::vector<TH264ErrorType> errors;
    std::vector<std::pair<int, int>> videoChanges;

    void Attach(TTSH264Reader& r)
    {
        r.OnSliceReceived = [this](TTSH264Reader&, int64_t pts, int64_t, int, TH264NALUnitType t) {
            units.emplace_back(t, pts);
        };
        r.OnSlicesSequence = [this](TTSH264Reader&, int64_t, int, const std::string& s) { sequences.push_back(s); };
        r.OnChangedAUD = [this](TTSH264Reader&, int64_t) { events.push_back("AUD"); };
        r.OnChangedSeqParameter = [this](TTSH264Reader&, int64_t) { events.push_back("SPSChange"); };
        r.OnChangedPicParameter = [this](TTSH264Reader&, int64_t) { events.push_back("PPS"); };
        r.OnSequenceParameterSet = [this](TTSH264Reader&, int64_t) { events.push_back("SPS"); };
        r.OnPESNotStartingWithSynchBytes = [this](TTSH264Reader&, int64_t) { events.push_back("NoSynch"); };
        r.OnH264Error = [this](TTSH264Reader&, int64_t, TH264ErrorType e, int64_t, int64_t, int64_t) {
            errors.push_back(e);
        };
        r.OnVideoInfoChange = [this](TTSH264Reader&, int64_t, const TTSH264VideoInfo& o, const TTSH264VideoInfo& n) {
            videoChanges.emplace_back(o.Resolution_H(), n.Resolution_H());
        };
    }
};

void FeedH264(TTSH264Reader& r, const Bytes& es, int64_t pts = 900)
{
    r.ProcessPES(es.data(), static_cast<int>(es.size()), 0, static_cast<int>(es.size()), pts);
}

} // namespace

TEST(H264Reader, SplitsAccessUnitIntoTypedUnits)
{
    TTSH264Reader r;
    r.SetActive(true);
    H264Recorder rec;
    rec.Attach(r);
    FeedH264(r, Cat({Sc4(Aud), Sc4(BuildSps({})), Sc4(Pps0), Sc3(BuildSlice(5, 0, 7)), Sc3(BuildSlice(1, 0, 7))}));
    ASSERT_EQ(rec.sequences.size(), 1u);
    EXPECT_EQ(rec.sequences[0], "AUD|SPS|PPS|IDR|I-SLICE|");
    ASSERT_EQ(rec.units.size(), 5u);
    EXPECT_EQ(rec.units[0].second, 900);
    for (size_t i = 1; i < rec.units.size(); ++i)
        EXPECT_EQ(rec.units[i].second, -1);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"AUD", "SPS", "PPS"}));
    EXPECT_TRUE(r.Synched());
    EXPECT_EQ(r.H264SliceCount(), 5);
    EXPECT_EQ(r.H264VideoInfo().Resolution_H(), 1920);
}

TEST(H264Reader, ReportsChangesOnlyWhenTheSetsChange)
{
    TTSH264Reader r;
    r.SetActive(true);
    H264Recorder rec;
    rec.Attach(r);
    SpsSpec sd;
    sd.widthMbsMinus1 = 44, sd.heightMapUnitsMinus1 = 17;
    FeedH264(r, Cat({Sc4(Aud), Sc4(BuildSps({})), Sc4(Pps0)}));
    FeedH264(r, Cat({Sc4(Aud), Sc4(BuildSps({})), Sc4(Pps0)}));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"AUD", "SPS", "PPS", "SPS"}));
    EXPECT_TRUE(rec.videoChanges.empty());
    rec.events.clear();
    FeedH264(r, Cat({Sc4(Aud), Sc4(BuildSps(sd))}));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"SPS", "SPSChange"}));
    ASSERT_EQ(rec.videoChanges.size(), 1u);
    EXPECT_EQ(rec.videoChanges[0], std::make_pair(1920, 720));

    // A PPS with id 12 has no slot.
    BitWriter w;
    w.U(8, 0x68);
    w.UE(12);
    w.Trailing();
    FeedH264(r, Cat({Sc4(Aud), Sc4(w.Data())}));
    EXPECT_EQ(rec.errors, (std::vector<TH264ErrorType>{her_PicParameterSetBufferOverflow}));
}

TEST(H264Reader, RemovesEmulationPreventionAndRecordsIt)
{
    TTSH264Reader r;
    r.SetActive(true);
    std::vector<uint8_t> stored;
    std::vector<int> positions;
    r.OnSliceReceived = [&](TTSH264Reader& s, int64_t, int64_t, int, TH264NALUnitType) {
        const TTSH264Slice& u = s.H264Slice();
        stored.assign(u.Data(), u.Data() + u.Length());
        for (int i = 0; i < u.EmulationCount(); ++i)
            positions.push_back(u.EmulationPosition(i));
    };
    const Bytes es = {0, 0, 0, 1, 0x06, 0x05, 0x00, 0x00, 0x03, 0x01, 0x80};
    FeedH264(r, es);
    EXPECT_EQ(stored, (std::vector<uint8_t>{0, 0, 0, 1, 0x06, 0x05, 0x00, 0x00, 0x01, 0x80}));
    EXPECT_EQ(positions, (std::vector<int>{8}));
}

TEST(H264Reader, PassesOverDataBeforeTheFirstFourByteStartCode)
{
    TTSH264Reader r;
    r.SetActive(true);
    H264Recorder rec;
    rec.Attach(r);
    FeedH264(r, Cat({Sc3(Aud), Sc4(BuildSps({}))}));
    EXPECT_EQ(rec.events.front(), "NoSynch");
    ASSERT_FALSE(rec.units.empty());
    EXPECT_EQ(rec.units[0].first, frt_SeqParameterSet);
    EXPECT_EQ(r.BytesBeforeSliceStart(), 5);
}

TEST(H264Reader, ElementaryRangeOutsideTheBufferIsNotRead)
{
    TTSH264Reader r;
    r.SetActive(true);
    H264Recorder rec;
    rec.Attach(r);
    const Bytes es = Sc4(Aud);
    r.ProcessPES(es.data(), static_cast<int>(es.size()), 2, static_cast<int>(es.size()), 0);
    r.ProcessPES(es.data(), static_cast<int>(es.size()), -1, 3, 0);
    EXPECT_TRUE(rec.units.empty());
    EXPECT_FALSE(r.Synched());
}

// The repair run patches video_full_range_flag at the bit the reader names; 0x03 bytes taken out in front
// of the flag must be counted, including those that lie past the flag's place in the unescaped set.
TEST(H264Reader, FullRangeBitInThePesCountsEmulationBytes)
{
    SpsSpec spec;
    spec.profile = 77;
    spec.pocType = 1;
    spec.refFrameOffsets.assign(6, 1 << 20); // long runs of zero bits: several 00 00 0x pairs to escape
    spec.videoSignal = true, spec.fullRange = true, spec.colourPrimaries = 1;
    const Bytes sps = BuildSps(spec);
    const Bytes header = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
    const Bytes pes = Cat({header, Sc4(Aud), Sc4(sps)});
    TTSH264Reader r;
    r.SetActive(true);
    int emulation = 0;
    r.OnSequenceParameterSet = [&](TTSH264Reader& s, int64_t) { emulation = s.H264Slice().EmulationCount(); };
    r.ProcessPES(pes.data(), static_cast<int>(pes.size()), static_cast<int>(header.size()),
                 static_cast<int>(pes.size() - header.size()), 0);
    ASSERT_GE(emulation, 2);
    ASSERT_TRUE(r.VideoFullRangeFlag());
    const int64_t bit = r.VideoFullRangeFlagPesBit();
    ASSERT_GT(bit, 0);
    Bytes patched = pes;
    patched[static_cast<size_t>(bit / 8)] = static_cast<uint8_t>(patched[static_cast<size_t>(bit / 8)] ^ (0x80 >> (bit % 8)));
    TTSH264Reader again;
    again.SetActive(true);
    again.ProcessPES(patched.data(), static_cast<int>(patched.size()), static_cast<int>(header.size()),
                     static_cast<int>(patched.size() - header.size()), 0);
    EXPECT_FALSE(again.VideoFullRangeFlag());
    EXPECT_EQ(again.SPSParameters().colour_primaries, 1);
    EXPECT_EQ(again.SPSParameters().offset_for_ref_frame[5], 1 << 20);
}

TEST(H264Reader, OverlongParameterSetsAreReportedNotStored)
{
    TTSH264Reader r;
    r.SetActive(true);
    H264Recorder rec;
    rec.Attach(r);
    Bytes big = BuildSps({});
    big.resize(400, 0x55);
    FeedH264(r, Cat({Sc4(Aud), Sc4(big)}));
    EXPECT_EQ(rec.errors, (std::vector<TH264ErrorType>{her_SeqParameterSetBufferOverflow}));
    EXPECT_EQ(r.SPSLength(), 0);
}

// Unit counts and video properties of the captures against ffmpeg's reading of the same streams.
TEST(H264Reader, CorpusAccessUnitsMatchFfmpegTrace)
{
    for (const char* name : {"h264-ac3-dvbsub-1080i.ts", "h264-eac3-dvbsub-1080i.ts", "h264-mp2-1080p.ts"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        ASSERT_TRUE(DemuxVideo(CorpusFile(name), dir / "v.264", "h264"));
        ASSERT_TRUE(testsupport::RunProgramToFile({"ffmpeg", "-hide_banner", "-nostdin", "-i", (dir / "v.264").string(),
                                                   "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"},
                                                  dir / "trace.txt"));
        const auto sps = ReadTraceSections(dir / "trace.txt", "Sequence Parameter Set");
        const auto slices = ReadTraceSections(dir / "trace.txt", "Slice Header");
        const auto auds = ReadTraceSections(dir / "trace.txt", "Access Unit Delimiter");
        ASSERT_FALSE(sps.empty());
        std::map<std::string, int64_t> s;
        for (const auto& [k, v] : sps.front())
            s.emplace(k, v);

        TTSH264Reader r;
        r.SetActive(true);
        std::map<TH264NALUnitType, int> counts;
        int changes = 0;
        r.OnSliceReceived = [&](TTSH264Reader&, int64_t, int64_t, int, TH264NALUnitType t) { ++counts[t]; };
        r.OnVideoInfoChange = [&](TTSH264Reader&, int64_t, const TTSH264VideoInfo&, const TTSH264VideoInfo&) {
            ++changes;
        };
        for (const Bytes& au : CutAccessUnits(testsupport::ReadFileBytes(dir / "v.264")))
            FeedH264(r, au);

        const int codedSlices = counts[frt_I_Slice] + counts[frt_P_Slice] + counts[frt_B_Slice] +
                                counts[frt_IDR_picture] + counts[frt_SP_Slice] + counts[frt_SI_Slice];
        // The trace shows the extradata's set once more.
        EXPECT_GE(static_cast<int>(sps.size()), counts[frt_SeqParameterSet]);
        EXPECT_LE(static_cast<int>(sps.size()), counts[frt_SeqParameterSet] + 1);
        EXPECT_EQ(codedSlices, static_cast<int>(slices.size()));
        EXPECT_EQ(counts[frt_AUD], static_cast<int>(auds.size()));
        EXPECT_EQ(counts[frt_Error], 0);
        EXPECT_EQ(changes, 0);

        const TTSH264VideoInfo& v = r.H264VideoInfo();
        const bool frameMbsOnly = s.at("frame_mbs_only_flag") != 0;
        EXPECT_EQ(v.Resolution_H(), (s.at("pic_width_in_mbs_minus1") + 1) * 16);
        EXPECT_EQ(v.Resolution_V(), (s.at("pic_height_in_map_units_minus1") + 1) * (frameMbsOnly ? 16 : 32));
        EXPECT_EQ(v.Interlaced(), !frameMbsOnly);
        EXPECT_DOUBLE_EQ(v.FramesPerSecond(),
                         static_cast<double>(s.at("time_scale")) / static_cast<double>(s.at("num_units_in_tick")) / 2);
        EXPECT_DOUBLE_EQ(v.Level(), s.at("level_idc") / 10.0);
        EXPECT_EQ(r.VideoFullRangeFlag(), s.count("video_full_range_flag") && s.at("video_full_range_flag") != 0);
    }
}

namespace {

struct UnitTrace {
    std::vector<uint8_t> Bytes;
    int Start, End;
    std::vector<int> Emulation;
    bool operator==(const UnitTrace&) const = default;
};

// Where each unit of a PES begins and ends and what is left of it, by the plain definition: a unit runs
// from its start code up to the next 00 00 00 01 or 00 00 01 (not within the last four bytes, not the
// tail of its own start code), and each 00 00 03 gives up its 03.
std::vector<UnitTrace> SplitByDefinition(const Bytes& d)
{
    const int end = static_cast<int>(d.size());
    auto kind = [&](int p) {
        if (p + 3 < end && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 0 && d[p + 3] == 1)
            return 1;
        return p + 2 < end && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1 ? 2 : 0;
    };
    int p = 0;
    while (p < end - 4 && kind(p) != 1)
        ++p;
    if (p >= end - 4)
        p = end;
    std::vector<UnitTrace> units;
    while (p < end) {
        const int k = kind(p);
        if (k == 0 || p + (k == 1 ? 4 : 3) >= end)
            break;
        UnitTrace u{{}, p, 0, {}};
        int i = p;
        while (i < end) {
            if (i + 2 < end && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 3) {
                u.Bytes.insert(u.Bytes.end(), {0, 0});
                i += 3;
                u.Emulation.push_back(i - 1);
            } else {
                u.Bytes.push_back(d[static_cast<size_t>(i++)]);
            }
            if (i < end - 4 && (kind(i) == 1 || (kind(i) == 2 && i > p + 2)))
                break;
        }
        u.End = i - 1;
        units.push_back(u);
        p = i;
    }
    return units;
}

} // namespace

// Start codes, emulation prevention and their overlaps anywhere in a PES, near its ends as well: the units
// the reader finds are those of the definition, byte for byte.
TEST(H264Reader, UnitsOfZeroRichDataAreSplitAsDefined)
{
    std::mt19937 random(36);
    // Mostly the bytes that make start codes and escapes, a few others between them.
    const uint8_t alphabet[] = {0, 0, 0, 0, 1, 3, 0x65, 0x41, 0x09, 0xFF};
    // Each PES is split by itself: one reader serves every round.
    TTSH264Reader r;
    r.SetActive(true);
    std::vector<UnitTrace> found;
    r.OnSliceReceived = [&](TTSH264Reader& s, int64_t, int64_t, int, TH264NALUnitType) {
        const TTSH264Slice& u = s.H264Slice();
        UnitTrace t{{u.Data(), u.Data() + u.Length()}, u.UnitStart(), u.UnitEnd(), {}};
        for (int i = 0; i < u.EmulationCount(); ++i)
            t.Emulation.push_back(u.EmulationPosition(i));
        found.push_back(t);
    };
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        Bytes es = {0, 0, 0, 1, 0x0C};
        const int length = static_cast<int>(random() % 64);
        for (int i = 0; i < length; ++i)
            es.push_back(alphabet[random() % sizeof alphabet]);
        found.clear();
        FeedH264(r, es);
        ASSERT_EQ(found, SplitByDefinition(es));
    }
}

// Data before the first 00 00 00 01 is counted byte by byte, over as many PES as it takes.
TEST(H264Reader, CountsEveryByteBeforeTheFirstStartCode)
{
    struct Case {
        Bytes Lead;
        bool Synched;
        int64_t Before;
    };
    const Case cases[] = {
        {Bytes(1000, 0x00), false, 997},
        {Bytes(1000, 0xFF), false, 997},
        {Cat({Bytes(997, 0x00), {0x01}}), true, 994},
    };
    for (const Case& c : cases) {
        TTSH264Reader r;
        r.SetActive(true);
        FeedH264(r, c.Lead);
        EXPECT_EQ(r.Synched(), c.Synched);
        EXPECT_EQ(r.BytesBeforeSliceStart(), c.Before);
        if (c.Synched)
            continue;
        FeedH264(r, Cat({Bytes(10, 0x00), Sc4(Aud)}));
        EXPECT_TRUE(r.Synched());
        EXPECT_EQ(r.BytesBeforeSliceStart(), c.Before + 10);
    }
}

// A reader that keeps only the heads of the units reports what one that keeps them whole does: the same
// units, kinds, sizes, escapes and parameter-set events, and the same first bytes of every unit, also for
// pictures far longer than the head with escapes behind it.
TEST(H264Reader, KeepingUnitHeadsOnlyReportsTheSameUnits)
{
    struct Trace {
        std::vector<std::string> Units;
        H264Recorder Recorder;
    };
    const auto picture = [](int nalType, int sliceType, int frameNum, int size) {
        Bytes unit = BuildSlice(nalType, 0, sliceType, frameNum, frameNum * 2);
        unit.pop_back();
        // Coded data with escapes and zero runs all along, as a picture has them.
        for (int i = 0; static_cast<int>(unit.size()) < size; ++i) {
            const Bytes part = i % 7 == 0 ? Bytes{0x22, 0, 0, 3, 1} : Bytes{static_cast<uint8_t>(0x11 + i % 200), 0};
            unit.insert(unit.end(), part.begin(), part.end());
        }
        unit.push_back(0x80);
        return unit;
    };
    SpsSpec wide;
    wide.widthMbsMinus1 = 89;
    const std::vector<Bytes> pes = {
        Cat({Sc4(Aud), Sc4(BuildSps({})), Sc4(Pps0), Sc3(picture(5, 7, 0, 40'000)), Sc3(picture(1, 5, 1, 900))}),
        Cat({Sc4(Aud), Sc3(picture(1, 5, 2, 1025)), Sc3(picture(1, 6, 3, 70'000))}),
        Cat({Sc4(Aud), Sc4(BuildSps(wide)), Sc4(Pps0), Sc3(picture(5, 7, 4, 5000))}),
    };
    const auto run = [&](bool HeadsOnly) {
        Trace t;
        TTSH264Reader r;
        r.SetKeepUnitHeadsOnly(HeadsOnly);
        r.SetActive(true);
        EXPECT_EQ(r.KeepUnitHeadsOnly(), HeadsOnly);
        t.Recorder.Attach(r);
        const auto units = r.OnSliceReceived;
        r.OnSliceReceived = [&](TTSH264Reader& s, int64_t Pts, int64_t Previous, int Size, TH264NALUnitType Type) {
            units(s, Pts, Previous, Size, Type);
            const TTSH264Slice& u = s.H264Slice();
            std::string line = std::to_string(Size) + " " + std::to_string(u.Length()) + " " +
                               std::to_string(u.UnitStart()) + "-" + std::to_string(u.UnitEnd()) + " " +
                               std::to_string(u.FrameNum()) + "/" + std::to_string(u.PicOrderCntLsb()) + " e";
            for (int i = 0; i < u.EmulationCount(); ++i)
                line += " " + std::to_string(u.EmulationPosition(i));
            line += " |";
            for (int i = 0; i < std::min(u.Length(), TTSH264Reader::UnitHeadSize); ++i)
                line += " " + std::to_string(u.Data()[i]);
            t.Units.push_back(line);
        };
        int64_t pts = 900;
        for (const Bytes& p : pes)
            FeedH264(r, p, pts += 3600);
        return t;
    };
    const Trace whole = run(false);
    const Trace heads = run(true);
    ASSERT_EQ(whole.Units.size(), 12u);
    EXPECT_EQ(heads.Units, whole.Units);
    EXPECT_EQ(heads.Recorder.units, whole.Recorder.units);
    EXPECT_EQ(heads.Recorder.sequences, whole.Recorder.sequences);
    EXPECT_EQ(heads.Recorder.events, whole.Recorder.events);
    EXPECT_EQ(heads.Recorder.errors, whole.Recorder.errors);
    EXPECT_EQ(heads.Recorder.videoChanges, whole.Recorder.videoChanges);
    EXPECT_EQ(whole.Recorder.videoChanges.size(), 1u);
}

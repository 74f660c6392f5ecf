/*
 * Builds sequence parameter sets from field descriptions, reads them with ParseH264SPS and
 * compares the parsed fields and the video properties derived from them with known values. The
 * lower tests hand a unit straight to the parser, the others pass it through TTSH264Reader as PES
 * data and look at its text, its parameters and its callback. Damaged input is covered by sets cut
 * short and by sizes out of range. Two tests take ffmpeg as the reference: one compares the
 * reader's text with ffmpeg's header trace of corpus files, the other reads sets that x264 has
 * just encoded.
 */
#include "toolkit/H264SPSParameters.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSH264VideoInfo.h"

#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace videotest;
using testsupport::CorpusFile;
using testsupport::TempDir;

namespace {

// A failed parse is reported but does not stop the test, so the properties are then derived from
// whatever the parser left in the zeroed structure. The 1234 is the time stamp that the caller
// expects back from PTS().
TTSH264VideoInfo InfoOf(const SpsSpec& spec)
{
    const Bytes unit = Sc4(BuildSpsRbsp(spec));
    TH264SPSParameters sps{};
    int64_t bit = 0;
    EXPECT_TRUE(ParseH264SPS(unit.data(), static_cast<int>(unit.size()), sps, bit));
    TTSH264VideoInfo info;
    info.Derive(sps, 1234);
    return info;
}

} // namespace

// The cases start from one 1080i set and change a few fields each, so a new default in SpsSpec
// shifts the expected values of all of them.
TEST(H264SPS, VideoPropertiesOfTypicalSets)
{
    struct Case {
        const char* name;
        SpsSpec spec;
        int width, height;
        bool interlaced;
        double aspect;
        double fps;
        const char* profile;
        const char* colorimetry;
    };
    SpsSpec hd; // 1080i High profile, aspect_ratio_idc 1, 50 / 1
    SpsSpec sd169 = hd;
    // Sizes are coded in macroblocks of 16 pixels, less one: (44 + 1) * 16 = 720 wide. In an
    // interlaced set a map unit covers two macroblock rows, so (17 + 1) * 16 * 2 = 576 high.
    sd169.widthMbsMinus1 = 44, sd169.heightMapUnitsMinus1 = 17, sd169.aspectIdc = 4;
    SpsSpec sd43 = sd169;
    sd43.aspectIdc = 2;
    SpsSpec sdSquare = sd169;
    sdSquare.aspectIdc = 1;
    SpsSpec sar = hd;
    // An aspect_ratio_idc of 255 means that the sample aspect ratio is written out as two numbers.
    // With 64:45 samples on 1440 x 1088 the picture is 64 / 45 * 1440 / 1088, about 1.88, and the
    // expected value is computed the same way.
    sar.widthMbsMinus1 = 89, sar.aspectIdc = 255, sar.sarWidth = 64, sar.sarHeight = 45;
    SpsSpec hd720 = hd;
    // With frames only, the height is not doubled: (44 + 1) * 16 = 720.
    hd720.profile = 77, hd720.widthMbsMinus1 = 79, hd720.heightMapUnitsMinus1 = 44, hd720.frameMbsOnly = true;
    // A frame lasts two ticks, so the rate is 100 / (2 * 1) = 50; the 50 / 1 of the other cases
    // gives 25.
    hd720.timeScale = 100;
    SpsSpec colour = hd;
    // The expected text names primaries 1 as BT.709 and transfer 6 as 170M and has no entry for
    // matrix 9.
    colour.videoSignal = true, colour.colourPrimaries = 1, colour.transfer = 6, colour.matrix = 9;
    const Case cases[] = {
        {"1080i", hd, 1920, 1088, true, 1.78, 25.0, "High", "Assumed BT.709 but unspecified"},
        {"576i 16:9", sd169, 720, 576, true, 1.78, 25.0, "High", "Assumed BT.601 but unspecified"},
        {"576i 4:3", sd43, 720, 576, true, 1.33, 25.0, "High", "Assumed BT.601 but unspecified"},
        {"576i square", sdSquare, 720, 576, true, 720.0 / 576.0, 25.0, "High", "Assumed BT.601 but unspecified"},
        {"SAR 64:45", sar, 1440, 1088, true, 64.0 / 45.0 * 1440.0 / 1088.0, 25.0, "High",
         "Assumed BT.709 but unspecified"},
        {"720p Main", hd720, 1280, 720, false, 1.78, 50.0, "Main", "Assumed BT.709 but unspecified"},
        {"colour", colour, 1920, 1088, true, 1.78, 25.0, "High",
         "ColourPrimaries=BT.709, TransferCharacteristics=170M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTSH264VideoInfo info = InfoOf(c.spec);
        EXPECT_EQ(info.Resolution_H(), c.width);
        EXPECT_EQ(info.Resolution_V(), c.height);
        EXPECT_EQ(info.Interlaced(), c.interlaced);
        // The tolerance is tight on purpose of the table's constants: a coded 16:9 must come out
        // as 1.78 and 4:3 as 1.33, and an unrounded 16 / 9 = 1.7777... would fail here.
        EXPECT_NEAR(info.AspectRatio(), c.aspect, 1e-9);
        EXPECT_DOUBLE_EQ(info.FramesPerSecond(), c.fps);
        EXPECT_EQ(info.Profile(), c.profile);
        EXPECT_EQ(info.Colorimetry(), c.colorimetry);
        EXPECT_EQ(info.PTS(), 1234);
    }
}

// The bit position handed back counts from the start of the buffer, start code included, because a
// caller uses it to find the full range flag in the bytes it passed in.
TEST(H264SPS, ParsesBehindThreeAndFourByteStartCodes)
{
    SpsSpec spec;
    // Full range is switched on so that the flag's bit is a 1 and can be recognised in the raw
    // bytes below.
    spec.videoSignal = true, spec.fullRange = true, spec.colourPrimaries = 1;
    const Bytes nal = BuildSpsRbsp(spec);
    TH264SPSParameters a{}, b{};
    int64_t bitA = 0, bitB = 0;
    const Bytes four = Sc4(nal), three = Sc3(nal);
    ASSERT_TRUE(ParseH264SPS(four.data(), static_cast<int>(four.size()), a, bitA));
    ASSERT_TRUE(ParseH264SPS(three.data(), static_cast<int>(three.size()), b, bitB));
    EXPECT_EQ(a.profile_idc, 100);
    EXPECT_EQ(b.profile_idc, 100);
    EXPECT_EQ(b.pic_width_in_mbs_minus1, 119);
    EXPECT_TRUE(b.video_full_range_flag);
    EXPECT_EQ(b.colour_primaries, 1);
    // The two buffers differ by one leading zero byte, so the same flag lies exactly 8 bits later
    // behind the longer start code.
    EXPECT_EQ(bitA, bitB + 8);
    // Bits are numbered from the most significant one of each byte: bit 10 would be in byte 1,
    // reached by a shift of 7 - 2 = 5.
    EXPECT_EQ((four[static_cast<size_t>(bitA / 8)] >> (7 - bitA % 8)) & 1, 1);
    EXPECT_EQ((three[static_cast<size_t>(bitB / 8)] >> (7 - bitB % 8)) & 1, 1);
}

TEST(H264SPS, EveryCutShortSetFailsWithoutReadingBeyondIt)
{
    SpsSpec spec;
    spec.videoSignal = true, spec.colourPrimaries = 1;
    const Bytes unit = Sc4(BuildSpsRbsp(spec));
    // The cuts run from an empty buffer up to two bytes short of the whole unit; a set that lacks
    // just its last byte is not tried.
    for (size_t n = 0; n + 1 < unit.size(); ++n) {
        // A copy of exactly n bytes: the sanitizer sees any read past them.
        std::vector<uint8_t> cut(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(n));
        TH264SPSParameters sps{};
        // The position starts at a value other than 0, so the check below shows that a failing
        // parse resets it.
        int64_t bit = 7;
        EXPECT_FALSE(ParseH264SPS(cut.data(), static_cast<int>(cut.size()), sps, bit)) << n;
        EXPECT_EQ(bit, 0);
    }
}

// Sizes beyond what the syntax and the largest level allow are damage: the set is refused before any
// arithmetic on it (the picture size in pixels overflowed 32 bits).
TEST(H264SPS, OutOfRangeSizesAreRefused)
{
    struct Case {
        const char* name;
        int widthMinus1, heightMinus1;
        bool frameMbsOnly, valid;
    };
    // The limits count macroblocks. 1055 * 132 = 139260 just fits the 139264 of level 6.2, while
    // 1055 * 1055 = 1113025 does not, although each side alone is allowed. A coded width of 2^28
    // stands for 2^28 + 1 macroblocks, or 2^32 + 16 pixels, which no longer fits 32 bits.
    const Case cases[] = {
        {"1920 x 1088 interlaced", 119, 33, false, true},
        {"the largest side of level 6.2", 1'054, 131, true, true},
        {"width of 2^28 macroblocks", 268'435'456, 33, true, false},
        {"height of 2^28 map units", 119, 268'435'456, false, false},
        {"each side allowed, the frame too large", 1'054, 1'054, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpsSpec spec;
        spec.widthMbsMinus1 = c.widthMinus1;
        spec.heightMapUnitsMinus1 = c.heightMinus1;
        spec.frameMbsOnly = c.frameMbsOnly;
        const Bytes unit = Sc4(BuildSpsRbsp(spec));
        TH264SPSParameters sps{};
        int64_t bit = 0;
        EXPECT_EQ(ParseH264SPS(unit.data(), static_cast<int>(unit.size()), sps, bit), c.valid);
        // The reader gets the same unit without any expectation on its result: it has to get
        // through the refused sets as well, which a crash or a sanitizer report would disprove.
        TTSH264Reader reader;
        reader.SetActive(true);
        reader.ProcessPES(unit.data(), static_cast<int>(unit.size()), 0, static_cast<int>(unit.size()), 0);
    }
}

// A tick of zero units gives no frame rate, as 50 / (2 * 0) has no value. The rate of the set
// before it stays, which is why both sets go through the same info object.
TEST(H264SPS, ZeroTickKeepsTheFrameRate)
{
    SpsSpec good, zero;
    zero.unitsInTick = 0;
    const Bytes a = Sc4(BuildSpsRbsp(good)), b = Sc4(BuildSpsRbsp(zero));
    TH264SPSParameters sps{};
    int64_t bit = 0;
    TTSH264VideoInfo info;
    ASSERT_TRUE(ParseH264SPS(a.data(), static_cast<int>(a.size()), sps, bit));
    info.Derive(sps, 0);
    ASSERT_TRUE(ParseH264SPS(b.data(), static_cast<int>(b.size()), sps, bit));
    // The parser accepts the zero and hands it on unchanged, so it is Derive that has to guard the
    // division.
    EXPECT_EQ(sps.num_units_in_tick, 0u);
    info.Derive(sps, 0);
    EXPECT_DOUBLE_EQ(info.FramesPerSecond(), 25.0);
}

// The text describes the last set alone, while the parameter structure keeps fields that a later
// set does not carry. Both sets must therefore pass through one reader, High profile first.
TEST(H264SPS, TextListsWhatWasReadAndKeepsEarlierFields)
{
    TTSH264Reader reader;
    reader.SetActive(true);
    SpsSpec high;
    high.chromaFormat = 2;
    SpsSpec main;
    main.profile = 77;
    // The list of frame offsets is part of a set only with picture order count type 1.
    main.pocType = 1;
    // 300 offsets are more than the reader stores: the count is kept as read, but the stored and
    // listed entries end at index 255.
    main.refFrameOffsets.assign(300, -3);
    const Bytes pes1 = Sc4(BuildSps(high)), pes2 = Sc4(BuildSps(main));
    reader.ProcessPES(pes1.data(), static_cast<int>(pes1.size()), 0, static_cast<int>(pes1.size()), 0);
    EXPECT_NE(reader.GetSPSText().find("chroma_format_idc                      : 2\r\n"), std::string::npos);
    reader.ProcessPES(pes2.data(), static_cast<int>(pes2.size()), 0, static_cast<int>(pes2.size()), 0);
    const std::string text = reader.GetSPSText();
    // Searching backwards from position 0 can match only at the very start, so this shows that the
    // text begins anew with the second set.
    EXPECT_EQ(text.rfind("profile_idc                            : 77\r\n", 0), 0u);
    EXPECT_EQ(text.find("chroma_format_idc"), std::string::npos);
    // Main profile has no chroma_format_idc, so the 2 still comes from the High set although the
    // text above no longer lists it.
    EXPECT_EQ(reader.SPSParameters().chroma_format_idc, 2);
    EXPECT_EQ(reader.SPSParameters().num_ref_frames_in_pic_order_cnt_cycle, 300);
    EXPECT_EQ(reader.SPSParameters().offset_for_ref_frame[255], -3);
    size_t offsets = 0;
    for (size_t at = text.find("offset_for_ref_frame_"); at != std::string::npos;
         at = text.find("offset_for_ref_frame_", at + 1))
        ++offsets;
    EXPECT_EQ(offsets, 256u);
    EXPECT_NE(text.find("offset_for_ref_frame_255                : -3\r\n"), std::string::npos);
    EXPECT_NE(text.find("num_ref_frames                         : 4\r\n"), std::string::npos);
}

// The reader's SPS text against ffmpeg's own reading of the same sets.
TEST(H264SPS, CorpusSetsMatchFfmpegTrace)
{
    // The keys are the labels as the reader's text spells them, the values the names in ffmpeg's
    // trace. A label changed in the reader has to be changed here too.
    const std::map<std::string, std::string> renamed = {
        {"constrained_set0_flag", "constraint_set0_flag"}, {"constrained_set1_flag", "constraint_set1_flag"},
        {"constrained_set2_flag", "constraint_set2_flag"}, {"constrained_set3_flag", "constraint_set3_flag"},
        {"aspect_ratio_idv", "aspect_ratio_idc"},          {"num_ref_frames", "max_num_ref_frames"},
        {"gaps_in_frame_num_value_allowed_flag", "gaps_in_frame_num_allowed_flag"},
        {"residual_colour_transform_flag", "separate_colour_plane_flag"},
    };
    for (const char* name : {"h264-ac3-dvbsub-1080i.ts", "h264-eac3-dvbsub-1080i.ts", "h264-mp2-1080p.ts"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        ASSERT_TRUE(DemuxVideo(CorpusFile(name), dir / "v.264", "h264"));
        ASSERT_TRUE(testsupport::RunProgramToFile({"ffmpeg", "-hide_banner", "-nostdin", "-i", CorpusFile(name).string(),
                                                   "-map", "0:v", "-c", "copy", "-bsf:v", "trace_headers", "-f",
                                                   "null", "-"},
                                                  dir / "trace.txt"));
        const auto trace = ReadTraceSections(dir / "trace.txt", "Sequence Parameter Set");
        ASSERT_FALSE(trace.empty());

        TTSH264Reader reader;
        reader.SetActive(true);
        std::string text;
        // The callback runs for later sets as well; keeping the first text matches it with
        // trace.front(), which is also the first set of the file.
        reader.OnSequenceParameterSet = [&](TTSH264Reader& r, int64_t) {
            if (text.empty())
                text = r.GetSPSText();
        };
        const Bytes es = testsupport::ReadFileBytes(dir / "v.264");
        for (const Bytes& au : CutAccessUnits(es))
            reader.ProcessPES(au.data(), static_cast<int>(au.size()), 0, static_cast<int>(au.size()), 0);
        ASSERT_FALSE(text.empty());

        // Each line of ours must appear, in order and with the same value, among ffmpeg's elements.
        const TraceSection& expected = trace.front();
        // The index into ffmpeg's elements moves forward only. Elements that the reader does not
        // list are skipped, but a line that is missing or out of order runs the index to the end
        // and fails.
        size_t next = 0;
        int compared = 0;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t colon = line.find(": ");
            ASSERT_NE(colon, std::string::npos) << line;
            // Labels are padded with blanks before the colon, so the name ends at the first blank
            // or colon.
            std::string label = line.substr(0, line.find_first_of(" :"));
            const int64_t value = std::stoll(line.substr(colon + 2));
            // Newer editions of the standard split these four bits into further flags, so there is
            // no single element to compare with.
            if (label == "reserved_zero_4bits")
                continue;
            if (auto it = renamed.find(label); it != renamed.end())
                label = it->second;
            // The reader joins an index with an underscore and ffmpeg puts it in brackets:
            // offset_for_ref_frame_0 becomes offset_for_ref_frame[0].
            for (const char* indexed : {"seq_scaling_list_present_flag_", "offset_for_ref_frame_",
                                        "bit_rate_value_minus1_", "cpb_size_value_minus1_", "cbr_flag_"}) {
                const std::string prefix = indexed;
                // A digit must follow the prefix, so a longer name that merely begins alike is
                // left as it is.
                if (label.rfind(prefix, 0) == 0 && label.size() > prefix.size() &&
                    std::isdigit(static_cast<unsigned char>(label[prefix.size()])))
                    label = prefix.substr(0, prefix.size() - 1) + "[" + label.substr(prefix.size()) + "]";
            }
            while (next < expected.size() && expected[next].first != label)
                ++next;
            ASSERT_LT(next, expected.size()) << "not in ffmpeg's reading: " << line;
            EXPECT_EQ(value, expected[next].second) << label;
            ++next;
            ++compared;
        }
        // Without a minimum, a text cut down to a few matching lines would pass.
        EXPECT_GT(compared, 25);
    }
}

// A set made by x264 with full range: the flag and its place in the stream.
TEST(H264SPS, FullRangeSetFromEncoder)
{
    TempDir dir;
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.2", "-c:v",
                                        "libx264", "-pix_fmt", "yuvj420p", "-color_range", "pc", "-f", "h264",
                                        (dir / "full.264").string()}));
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.2", "-c:v",
                                        "libx264", "-pix_fmt", "yuv420p", "-f", "h264", (dir / "limited.264").string()}));
    for (const auto& [file, full] : {std::pair{"full.264", true}, std::pair{"limited.264", false}}) {
        SCOPED_TRACE(file);
        Bytes es = testsupport::ReadFileBytes(dir / file);
        // The encoder writes no AUD: hand the stream over as one PES behind a 9-byte PES header.
        Bytes pes = Cat({{0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0}, es});
        TTSH264Reader reader;
        reader.SetActive(true);
        int sets = 0;
        reader.OnSequenceParameterSet = [&](TTSH264Reader&, int64_t) { ++sets; };
        reader.ProcessPES(pes.data(), static_cast<int>(pes.size()), 9, static_cast<int>(es.size()), 0);
        // Everything below relies on the flag and its position coming from one set, so a second
        // set ends the test.
        ASSERT_EQ(sets, 1);
        EXPECT_EQ(reader.VideoFullRangeFlag(), full);
        EXPECT_EQ(reader.H264VideoInfo().Resolution_H(), 320);
        // In the limited file there is no set bit to clear.
        if (!full)
            continue;
        const int64_t bit = reader.VideoFullRangeFlagPesBit();
        // The position counts from the start of the PES, so it must lie behind the 9 header bytes,
        // which are 72 bits.
        ASSERT_GT(bit, 9 * 8);
        EXPECT_EQ((pes[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1, 1);
        // Clearing that bit in the stream is what the repair run does; the set then reads limited range.
        pes[static_cast<size_t>(bit / 8)] = static_cast<uint8_t>(pes[static_cast<size_t>(bit / 8)] & ~(0x80 >> (bit % 8)));
        // A fresh reader has no flag left from the first pass, so its answer can come only from
        // the changed bytes. The width shows that the rest of the set still reads as before.
        TTSH264Reader again;
        again.SetActive(true);
        again.ProcessPES(pes.data(), static_cast<int>(pes.size()), 9, static_cast<int>(es.size()), 0);
        EXPECT_FALSE(again.VideoFullRangeFlag());
        EXPECT_EQ(again.H264VideoInfo().Resolution_H(), 320);
    }
}

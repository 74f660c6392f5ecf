#include "media/DecodablePictures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One step of a decoder's life: a coded picture going in ('K' key, 'd' delta) with whether it is decoded,
// a decoded one coming out ('o') with whether it is shown, or a seek's segment starting at Pts ('s').
struct TStep {
    char What;
    std::optional<int64_t> Pts;
    bool Passes = true;
};

struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
};

class DecodablePictures : public ::testing::TestWithParam<TCase> {};

TEST_P(DecodablePictures, DecodesAndShowsOnlyWhatFollowsTheKeyPicture)
{
    TDecodablePictures pictures;
    int index = 0;
    for (const TStep& step : GetParam().Steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.What == 'K' || step.What == 'd')
            EXPECT_EQ(pictures.Decodes(step.What == 'K', step.Pts), step.Passes);
        else if (step.What == 's')
            pictures.Sought(*step.Pts);
        else
            EXPECT_EQ(pictures.Shows(step.Pts), step.Passes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodablePictures,
    ::testing::Values(
        // A capture that begins inside a group: its stragglers are not decoded; a field without a time
        // goes with its picture.
        TCase{"StragglersBeforeTheFirstKey",
              {{'d', 100, false}, {'d', std::nullopt, false}, {'d', 140, false}, {'K', 180}, {'d', std::nullopt}, {'o', 180}, {'d', 220}, {'o', 220}}},
        // An open group: the B pictures decoded after the I picture are shown before it, and are not shown.
        TCase{"LeadingPicturesOfAnOpenGroup",
              {{'K', 400}, {'d', 280}, {'d', 320}, {'o', 280, false}, {'o', 320, false}, {'o', 400}, {'d', 360}, {'o', 360}}},
        // A key picture without a time opens the gate but can tell no leading picture.
        TCase{"AKeyWithoutATime", {{'d', 900, false}, {'K', std::nullopt}, {'d', 960}, {'o', 960}, {'o', 1000}}},
        // Pictures without a time pass once the key picture is known.
        TCase{"PicturesWithoutATime", {{'K', 0}, {'o', std::nullopt}, {'o', 40}}},
        // After the key picture a clock that jumps back (a PCR discontinuity) hides nothing.
        TCase{"ALaterJumpBackHidesNothing", {{'K', 5000}, {'o', 5000}, {'d', 10}, {'o', 10}}},
        // A seek to the first key picture: the demuxer starts before it, at the stragglers and leading
        // pictures again.
        TCase{"ASeekToTheStartClosesTheGateAgain",
              {{'K', 1'000'000'000}, {'o', 1'000'000'000}, {'d', 1'040'000'000}, {'o', 1'040'000'000}, {'s', 1'000'100'000},
               {'d', 100'000'000, false}, {'K', 1'000'000'000}, {'d', 960'000'000}, {'o', 960'000'000, false}, {'o', 1'000'000'000}}},
        // A seek further on starts at a key picture, or past the last one near the end: the gate stays open.
        TCase{"ASeekFurtherOnLeavesTheGateOpen",
              {{'K', 1'000'000'000}, {'o', 1'000'000'000}, {'s', 4'000'000'000}, {'d', 3'800'000'000}, {'o', 3'800'000'000}}},
        // Before any key picture a segment changes nothing.
        TCase{"ASegmentBeforeAnyKey", {{'s', 0}, {'d', 100, false}, {'K', 140}, {'o', 140}}}),
    [](const ::testing::TestParamInfo<TCase>& Info) { return std::string(Info.param.Name); });

// A stream that marks no key pictures (periodic intra refresh) is decoded and shown after a while, for good.
TEST(DecodablePicturesLimit, AStreamWithoutKeysIsShownAfterTheLimit)
{
    TDecodablePictures pictures;
    for (int i = 0; i < TDecodablePictures::MaxHeldBack; ++i)
        ASSERT_FALSE(pictures.Decodes(false, i * 40)) << i;
    EXPECT_TRUE(pictures.Decodes(false, TDecodablePictures::MaxHeldBack * 40));
    EXPECT_TRUE(pictures.Shows(TDecodablePictures::MaxHeldBack * 40));
    EXPECT_TRUE(pictures.Decodes(false, 0));
}

// A straggler's access unit: delimiter, SPS, PPS, SEI and a slice; only SPS and PPS are kept, framed as
// given. Lengths that run past the data end the walk rather than read beyond it.
TEST(DecodablePicturesParameterSets, KeepsSpsAndPpsOfAnAccessUnit)
{
    using Bytes = std::vector<uint8_t>;
    const Bytes aud{0x09, 0xF0}, sps{0x67, 0x64, 0x00, 0x28}, pps{0x68, 0xEE, 0x3C, 0x80}, sei{0x06, 0x05, 0x80},
        slice{0x01, 0x9A, 0x00, 0x00, 0x00};  // a slice may end in zero words
    const auto lengthPrefixed = [](std::initializer_list<Bytes> Units) {
        Bytes out;
        for (const Bytes& u : Units) {
            out.insert(out.end(), {0, 0, uint8_t(u.size() >> 8), uint8_t(u.size())});
            out.insert(out.end(), u.begin(), u.end());
        }
        return out;
    };
    const Bytes avc = lengthPrefixed({aud, sps, pps, sei, slice});
    EXPECT_EQ(TDecodablePictures::H264ParameterSets(avc.data(), avc.size(), 4), lengthPrefixed({sps, pps}));

    Bytes byteStream;
    for (const Bytes* u : {&aud, &sps, &pps, &sei, &slice}) {
        byteStream.insert(byteStream.end(), {0, 0, 0, 1});
        byteStream.insert(byteStream.end(), u->begin(), u->end());
    }
    Bytes expected{0, 0, 0, 1};
    expected.insert(expected.end(), sps.begin(), sps.end());
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), pps.begin(), pps.end());
    EXPECT_EQ(TDecodablePictures::H264ParameterSets(byteStream.data(), byteStream.size(), 0), expected);

    // The first slice tells whether it is a key picture: IDR, I (types 2 and 7) or SI, not P or B; here with
    // an emulation prevention byte inside the slice header.
    const Bytes idr{0x65, 0x88}, iSlice{0x01, 0x88}, iSliceAll{0x01, 0xB8}, pSlice{0x01, 0x9A}, bSlice{0x01, 0xA8},
        // a first_mb_in_slice of 2^23 - 1 needs two of them; slice type 2 (I) comes after
        iSliceBehindPrevention{0x01, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0xC0};
    for (const auto& [units, key] : std::vector<std::pair<std::vector<Bytes>, bool>>{
             {{aud, sps, pps, idr}, true}, {{aud, iSlice}, true}, {{iSliceAll}, true}, {{aud, sps, pps, sei, pSlice}, false},
             {{bSlice}, false}, {{aud, sps, pps}, false}, {{iSliceBehindPrevention}, true}}) {
        Bytes unit;
        for (const Bytes& u : units) {
            unit.insert(unit.end(), {0, 0, uint8_t(u.size() >> 8), uint8_t(u.size())});
            unit.insert(unit.end(), u.begin(), u.end());
        }
        EXPECT_EQ(TDecodablePictures::H264IsKeyPicture(unit.data(), unit.size(), 4), key) << units.size() << " units";
    }

    const Bytes onlySlice = lengthPrefixed({slice});
    EXPECT_TRUE(TDecodablePictures::H264ParameterSets(onlySlice.data(), onlySlice.size(), 4).empty());
    Bytes cutShort = lengthPrefixed({sps, pps});
    cutShort.resize(cutShort.size() - 2);
    EXPECT_EQ(TDecodablePictures::H264ParameterSets(cutShort.data(), cutShort.size(), 4), lengthPrefixed({sps}));
}

} // namespace

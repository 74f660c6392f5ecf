#include "media/DecodablePictures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One step of a decoder's life: a coded picture going in ('K' key, 'd' delta), a decoded one coming out
// ('o', with whether it is shown), or a flush ('f').
struct TStep {
    char What;
    std::optional<int64_t> Pts;
    bool Shown = true;
};

struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
};

class DecodablePictures : public ::testing::TestWithParam<TCase> {};

TEST_P(DecodablePictures, ShowsOnlyWhatFollowsTheKeyPicture)
{
    TDecodablePictures pictures;
    int index = 0;
    for (const TStep& step : GetParam().Steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.What == 'f')
            pictures.Restart();
        else if (step.What == 'K' || step.What == 'd')
            pictures.Coded(step.What == 'K', step.Pts);
        else
            EXPECT_EQ(pictures.Shows(step.Pts), step.Shown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodablePictures,
    ::testing::Values(
        // A capture that begins inside a group: its stragglers decode to blocks.
        TCase{"StragglersBeforeTheFirstKey",
              {{'d', 100}, {'o', 100, false}, {'d', 140}, {'o', 140, false}, {'K', 180}, {'o', 180, true}, {'d', 220}, {'o', 220, true}}},
        // An open group: the B pictures decoded after the I picture are shown before it.
        TCase{"LeadingPicturesOfAnOpenGroup",
              {{'K', 400}, {'d', 280}, {'d', 320}, {'o', 280, false}, {'o', 320, false}, {'o', 400, true}, {'d', 360}, {'o', 360, true}}},
        // A seek starts the decoder again: leading pictures of the group it lands in are held back again.
        TCase{"AFlushWaitsForTheNextKey",
              {{'K', 0}, {'o', 0, true}, {'f', std::nullopt}, {'d', 900}, {'o', 900, false}, {'K', 1000}, {'d', 960},
               {'o', 960, false}, {'o', 1000, true}}},
        // After a seek the parser marks its first piece as a key even where it is a straggler without a time.
        TCase{"AKeyWithoutATimeIsNoKey", {{'K', std::nullopt}, {'d', 900}, {'o', 900, false}, {'K', 1000}, {'o', 1000, true}}},
        // Second fields and pictures without a time pass once the key picture is known.
        TCase{"PicturesWithoutATime", {{'K', 0}, {'o', std::nullopt, true}, {'o', 40, true}}},
        // After the key picture a clock that jumps back (a PCR discontinuity) hides nothing.
        TCase{"ALaterJumpBackHidesNothing", {{'K', 5000}, {'o', 5000, true}, {'d', 10}, {'o', 10, true}}}),
    [](const ::testing::TestParamInfo<TCase>& Info) { return std::string(Info.param.Name); });

// A stream that marks no key pictures (periodic intra refresh) is shown after a while, for good.
TEST(DecodablePicturesLimit, AStreamWithoutKeysIsShownAfterTheLimit)
{
    TDecodablePictures pictures;
    for (int i = 0; i < TDecodablePictures::MaxHeldBack; ++i) {
        pictures.Coded(false, i * 40);
        ASSERT_FALSE(pictures.Shows(i * 40)) << i;
    }
    EXPECT_TRUE(pictures.Shows(TDecodablePictures::MaxHeldBack * 40));
    pictures.Restart();
    pictures.Coded(false, 0);
    EXPECT_TRUE(pictures.Shows(0));
}

} // namespace

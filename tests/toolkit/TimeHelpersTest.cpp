#include "toolkit/DvbCrc32.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

TEST(DvbCrc32, CheckValueOfTheStandard)
{
    const char* digits = "123456789";
    EXPECT_EQ(DvbCrc32(reinterpret_cast<const uint8_t*>(digits), 0xFFFFFFFFu, 9), 0x0376E6E7u);
}

TEST(DvbCrc32, SectionWithItsCrcGivesZero)
{
    // A PAT section of one programme, CRC appended high byte first.
    uint8_t section[16] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00};
    uint32_t crc = DvbCrc32(section, 0xFFFFFFFFu, 12);
    for (int i = 0; i < 4; ++i)
        section[12 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_EQ(DvbCrc32(section, 0xFFFFFFFFu, 16), 0u);
    EXPECT_EQ(DvbCrc32(section, 0x12345678u, 0), 0x12345678u);
}

TEST(TimeHelpers, TimeTexts)
{
    struct Case {
        int64_t value;
        bool pcr;
        const char* text;
    } cases[] = {
        {27'000'000, true, "00:00:01.000"},
        {-27'000'000, true, "-00:00:01.000"},
        {0, true, "00:00:00.000"},
        {int64_t(90'000) * 3600 * 100, false, "99:00:00.000"},  // capped at 99 hours
        {int64_t(90'000) * (25 * 3600 + 61) + 45, false, "25:01:01.000"}, // 0.5 ms rounds to even
        {90'000 * 2 + 135, false, "00:00:02.002"},             // 1.5 ms rounds to even
        {-90'000 * 61 - 90, false, "-00:01:01.001"},
        {27'000 * 1'234, true, "00:00:01.234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pcr ? PcrToTimeText(c.value) : PtsToTimeText(c.value), c.text) << c.value;
    EXPECT_EQ(PcrToTimeTextNoSign(-27'000'000), "00:00:01.000");
    EXPECT_EQ(DateTimeToTimeText(-1.0 / 86'400, true), "-00:00:01.000");
    EXPECT_EQ(DateTimeToTimeText(-1.0 / 86'400, false), "00:00:01.000");
}

TEST(TimeHelpers, ClockConversions)
{
    EXPECT_EQ(PtsToMs(45), 0);
    EXPECT_EQ(PtsToMs(135), 2);
    EXPECT_EQ(PtsToMs(-135), -2);
    EXPECT_EQ(PtsToMs(91), 1);
    EXPECT_EQ(PcrToMs(40'500), 2);
    EXPECT_EQ(PcrToMs(13'500), 0);
    EXPECT_EQ(MsToPts(50'000'000), 4'500'000'000);
    EXPECT_EQ(MsToPcr(4'000'000'000u), int64_t(4'000'000'000) * 27'000);
    EXPECT_DOUBLE_EQ(PtsToDateTime(int64_t(90000) * 86400), 1.0);
    EXPECT_EQ(WrapClock(-27'000'000, PcrModulus), PcrModulus - 27'000'000);
    EXPECT_EQ(WrapClock(PtsModulus + 5, PtsModulus), 5);
    // Differences of time stamps across the wrap, and the one half way round, which counts as behind.
    EXPECT_EQ(PtsDifference(100, PtsModulus - 100), 200);
    EXPECT_EQ(PtsDifference(PtsModulus - 100, 100), -200);
    EXPECT_EQ(PtsDifference(5 * 90'000, 2 * 90'000), 3 * 90'000);
    EXPECT_EQ(PtsDifference(PtsModulus / 2, 0), -PtsModulus / 2);
}

TEST(TimeHelpers, TimeTextParsing)
{
    EXPECT_EQ(TimeTextToPcr("-00:00:01.500"), -40'500'000);
    EXPECT_EQ(TimeTextToPcr("00:00:01"), 0);
    EXPECT_EQ(TimeTextToPcr("01:02:03.004"), (3'723'004LL) * 27'000);
    EXPECT_EQ(TimeTextToPcr("0a:00:01.000"), 0);
    EXPECT_EQ(TimeTextToPts("01:02:03.004"), 335'070'360);
    EXPECT_EQ(TimeTextToPts("00:00:01.000"), 90'000);
    EXPECT_EQ(TimeTextToPts("1:02:03.004"), 0);
    EXPECT_FALSE(IsValidTimeText("00:60:00.000"));
    EXPECT_FALSE(IsValidTimeText("00:00:60.000"));
    EXPECT_TRUE(IsValidTimeText("00x00x00x000"));
    EXPECT_TRUE(IsValidTimeText("99:59:59.999"));
    EXPECT_FALSE(IsValidTimeText("00:00:00.00"));
    EXPECT_FALSE(IsValidTimeText("00:0 :00.000"));
}

TEST(TimeHelpers, AspectRatioText)
{
    EXPECT_EQ(AspectRatioText(1.333), "4:3");
    EXPECT_EQ(AspectRatioText(1.3), "4:3");
    EXPECT_EQ(AspectRatioText(16.0 / 9.0), "16:9");
    EXPECT_EQ(AspectRatioText(1.85), "1:1");
}

TEST(TimeHelpers, FolderFilesCountsAndDeletesFilesOnly)
{
    testsupport::TempDir dir;
    for (const char* n : {"a.ts", "b.tmp", ".hidden"})
        std::ofstream(dir / n) << "x";
    std::filesystem::create_directory(dir / "sub");
    const std::string folder = dir.Path().string() + "/";
    EXPECT_EQ(CountFolderFiles(folder), 3);
    EXPECT_EQ(DeleteFolderFiles(folder), 3);
    EXPECT_EQ(CountFolderFiles(folder), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "sub"));
    EXPECT_EQ(CountFolderFiles(folder + "missing/"), 0);
}

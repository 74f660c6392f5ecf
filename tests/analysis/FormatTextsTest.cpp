#include "analysis/FormatTexts.h"

#include <gtest/gtest.h>

namespace {

struct VideoTextCase {
    int width, height;
    const char* profile;
    double aspect, level, fps;
    bool interlaced;
    const char* expected;
};

TEST(FormatTexts, VideoFormatTextLines)
{
    const VideoTextCase cases[] = {
        {1920, 1088, "High", 1.78, 4.0, 25, true, "High@4.0\r25 FPS interlaced\r1920 x 1088 (16:9)"},
        {720, 576, "Main@Main", 16.0 / 9.0, 0, 25, true, "Main@Main\r25 FPS interlaced\r720 x 576 (16:9)"},
        {720, 576, "", 4.0 / 3.0, 0, 29.97, false, "29.970 FPS progressive\r720 x 576 (4:3)"},
        {0, 0, "", 1.0, 3.1, 0, false, "3.1\rProgessiv"},
        {352, 288, "Main", 1.0, 0, 0, true, "Main\rInterlaced\r352 x 288"},
    };
    for (const VideoTextCase& c : cases) {
        QString text;
        TFormatTexts::VideoFormatText(c.width, c.height, text, QString::fromLatin1(c.profile), c.aspect, c.level, c.fps,
                                      c.interlaced);
        EXPECT_EQ(text, QString::fromLatin1(c.expected)) << c.expected;
    }
}

TEST(FormatTexts, SampleRateText)
{
    const std::pair<int, const char*> cases[] = {
        {48000, "48kHz"}, {44100, "44.1kHz"}, {32000, "32kHz"}, {22050, "22kHz"}, {22150, "22.2kHz"},
        // Tenths that round up to ten are the next kHz, not "47.10kHz".
        {47950, "48kHz"}, {0, "0kHz"},
    };
    for (const auto& [hz, expected] : cases) {
        QString text;
        TFormatTexts::SampleRateText(hz, text);
        EXPECT_EQ(text, QString::fromLatin1(expected)) << hz;
    }
}

TEST(FormatTexts, CompactNumberText)
{
    QString text;
    TFormatTexts::CompactNumberText(text, 25);
    EXPECT_EQ(text, QStringLiteral("25"));
    TFormatTexts::CompactNumberText(text, 23.976);
    EXPECT_EQ(text, QStringLiteral("23.976"));
    TFormatTexts::CompactNumberText(text, 50.0);
    EXPECT_EQ(text, QStringLiteral("50"));
}

} // namespace

/*
 * Checks the text form of a cut list in both directions: a header and slices go out through
 * Format, and text comes back through Parse as either a header with slices or an error message.
 * Parse also takes the length of the time line, which limits where an area may end. The table of
 * refusals runs its cases against one 300 second limit and expects a failed parse to hand back no
 * slices. CanSave is tested apart from the text, on bare PIDs.
 */
#include "cutting/CutsFile.h"

#include "timeline/sTimeLine.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

namespace {

// Slice times count 27 MHz ticks, so one millisecond of the file's text is 27,000 of them. The
// 64-bit type matters: 180 * OneSecond is 4,860,000,000, more than 32 bits hold.
constexpr int64_t OneSecond = 27'000'000;

TEST(CutsFileTest, WritesTheHeaderAndOneLinePerArea)
{
    TsTimeLine timeLine;
    timeLine.SetMaxPCR(600 * OneSecond);
    timeLine.Slices().AddSlice(QStringLiteral("1"), 10 * OneSecond, 60 * OneSecond);
    timeLine.Slices().AddSlice(QStringLiteral("2"), 120 * OneSecond, 180 * OneSecond);
    EXPECT_EQ(TCutsFile::Format({0x64, 0, 0}, timeLine.Slices()),
              QByteArray("0064,0000000000000000,0000000000000000\r\n"
                         "00:00:10.000 - 00:01:00.000\r\n"
                         "00:02:00.000 - 00:03:00.000\r\n"));
    // Large and negative header values fill their sixteen digits.
    const QByteArray header = TCutsFile::Format({0x1FFF, 0x1234ABCDEF, -1}, TSliceCollection()).left(38);
    // The 38 characters are 4 + 1 + 16 + 1 + 16, which leaves off the line break. The -1 appears
    // as its 64-bit two's complement, sixteen F digits.
    EXPECT_EQ(header, QByteArray("1FFF,0000001234ABCDEF,FFFFFFFFFFFFFFFF"));
}

TEST(CutsFileTest, ASavedListReadsBackWithItsHeader)
{
    TsTimeLine timeLine;
    timeLine.SetMaxPCR(600 * OneSecond);
    timeLine.Slices().AddSlice(QStringLiteral("1"), 10 * OneSecond, 60 * OneSecond);
    timeLine.Slices().AddSlice(QStringLiteral("2"), 120 * OneSecond, 180 * OneSecond);
    // 27'000'123 ticks are no whole number of milliseconds, yet they survive because the header is
    // written in hexadecimal. Slice times pass through text with three decimals, so whole seconds
    // are used here to get them back exactly.
    const TCutsFile::TParsed parsed =
        TCutsFile::Parse(TCutsFile::Format({0x1FF, 27'000'123, 90'004}, timeLine.Slices()), timeLine.MaxPCR());
    ASSERT_TRUE(parsed.Ok) << parsed.Error.toStdString();
    EXPECT_EQ(parsed.Header.VideoPid, 0x1FF);
    EXPECT_EQ(parsed.Header.FirstPcr, 27'000'123);
    EXPECT_EQ(parsed.Header.StartPts, 90'004);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{270'000'000, 1'620'000'000},
                                                               {3'240'000'000, 4'860'000'000}};
    EXPECT_EQ(parsed.Slices, expected);
}

// A list of Count areas of one second each, a second apart.
QByteArray AreasFile(const char* Header, int Count)
{
    QByteArray content = QByteArray(Header) + "\r\n";
    // Area i runs from 2i to 2i + 1 seconds. The 101st ends at 201 s, inside the 300 s the table
    // allows, so its number and not its end gets it refused.
    for (int i = 0; i < Count; ++i)
        content += QByteArray::fromStdString(PcrToTimeTextNoSign(2 * i * OneSecond) + " - " +
                                             PcrToTimeTextNoSign((2 * i + 1) * OneSecond) + "\r\n");
    return content;
}

TEST(CutsFileTest, RefusesFilesThatWouldSpoilTheList)
{
    const char* header = "0064,0000000000000000,0000000000000000";
    const struct {
        const char* Name;
        QByteArray Content;
        bool Ok;
        const char* Error;  // the start of the message
        size_t Slices;
    } cases[] = {
        {"trimmed header", QByteArray("  ") + header + "  \r\n00:00:01.000 - 00:00:02.000\r\n", true, "", 1},
        {"header only", QByteArray(header) + "\r\n", true, "", 0},
        {"no line break at the end", QByteArray(header) + "\r\n00:00:01.000 - 00:00:02.000", true, "", 1},
        {"37 characters", QByteArray(header).left(37) + "\r\n", false, "Format error!", 0},
        {"39 characters", QByteArray(header) + "0\r\n", false, "Format error!", 0},
        {"PID above 0xFFFF", QByteArray("10000,0000000000000000,0000000000000000\r\n"), false, "Format error!", 0},
        {"empty file", QByteArray(), false, "Format error!", 0},
        {"not hexadecimal", QByteArray("00G4,0000000000000000,0000000000000000\r\n"), false, "'$00G4' is not a valid", 0},
        {"backwards", QByteArray(header) + "\r\n00:00:05.000 - 00:00:02.000\r\n", false, "Format error!\rLine 2", 0},
        {"overlap", QByteArray(header) + "\r\n00:00:01.000 - 00:00:05.000\r\n00:00:04.000 - 00:00:09.000\r\n", false,
         "Format error!\rLine 3", 0},
        {"out of order", QByteArray(header) + "\r\n00:00:06.000 - 00:00:08.000\r\n00:00:01.000 - 00:00:02.000\r\n", false,
         "Format error!\rLine 3", 0},
        {"behind the end", QByteArray(header) + "\r\n00:00:01.000 - 00:05:00.001\r\n", false, "Format error!\rLine 2", 0},
        // An empty line is an area of 0 to 0, which can only stand first.
        {"empty line first", QByteArray(header) + "\r\n\r\n00:00:01.000 - 00:00:02.000\r\n", true, "", 2},
        {"empty line later", QByteArray(header) + "\r\n00:00:01.000 - 00:00:02.000\r\n\r\n00:00:03.000 - 00:00:04.000\r\n",
         false, "Format error!\rLine 3", 0},
        {"blank lines at the end", QByteArray(header) + "\r\n00:00:01.000 - 00:00:02.000\r\n\r\n \r\n", true, "", 1},
        // A run cuts by 100 areas at most.
        {"100 areas", AreasFile(header, 100), true, "", 100},
        {"101 areas", AreasFile(header, 101), false, "Format error!\rLine 102", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCutsFile::TParsed parsed = TCutsFile::Parse(c.Content, 300 * OneSecond);
        EXPECT_EQ(parsed.Ok, c.Ok);
        if (c.Ok)
            EXPECT_TRUE(parsed.Error.isEmpty()) << parsed.Error.toStdString();
        else
            EXPECT_TRUE(parsed.Error.startsWith(QString::fromLatin1(c.Error))) << parsed.Error.toStdString();
        EXPECT_EQ(parsed.Slices.size(), c.Slices);
    }
}

TEST(CutsFileTest, OnlyTransportStreamPidsAreSaved)
{
    // A transport stream PID has 13 bits, which makes 0x1FFF the highest, although the header's
    // four digits could hold more.
    EXPECT_TRUE(TCutsFile::CanSave(0));
    EXPECT_TRUE(TCutsFile::CanSave(0x1FFF));
    EXPECT_FALSE(TCutsFile::CanSave(0x2000));
    EXPECT_FALSE(TCutsFile::CanSave(-1));
}

} // namespace

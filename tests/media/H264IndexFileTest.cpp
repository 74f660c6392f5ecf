/*
 * Tests the reading of H.264 index files, in which each line gives a unit's offset, length and
 * time in hexadecimal, and the search for the index that belongs to a stream. Load also gets the
 * size of the stream, against which the units are checked, and Failure names the line that was
 * refused.
 */
#include "media/H264IndexFile.h"

#include "platform/FailureText.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Writes the bytes as they are, so the CR LF line ends reach the file unchanged.
void WriteText(const fs::path& File, const std::string& Text)
{
    WriteFileBytes(File, Bytes(Text.begin(), Text.end()));
}

} // namespace

TEST(H264IndexFile, ReadsUnitsBackToBack)
{
    TempDir dir;
    // Each unit starts where the one before it ends: 0x10 + 0x100 = 0x110, then 0x310, and the
    // last ends at 0x390, the size given to Load.
    WriteText(dir / "v.264.idx", "0000000000000010;00000100;0000000000010E10\r\n"
                                 "0000000000000110;00000200;0000000000010000\r\n"
                                 "0000000000000310;00000080;0000000000011C20\r\n");
    TH264IndexFile index;
    ASSERT_TRUE(index.Load(Q(dir / "v.264.idx"), 0x390)) << FailureText(index.Failure()).toStdString();
    ASSERT_EQ(index.Units().size(), 3u);
    EXPECT_EQ(index.Units()[1].Offset, 0x110);
    EXPECT_EQ(index.Units()[1].Length, 0x200);
    // A leading B picture is shown first: it is time 0.
    EXPECT_EQ(index.LowestPTS(), 0x10000);
}

// Any line that does not fit the file refuses the whole index: a unit read from a wrong place would be
// muxed as a picture.
TEST(H264IndexFile, RefusesMalformedLines)
{
    // The first line is always good, so a refusal must also drop the unit already read. With a
    // size of 0x1000 only the case "past the end" runs over: 0x110 + 0x1000 = 0x1110.
    const struct {
        const char* Name;
        const char* Second;
    } cases[] = {
        {"not hexadecimal", "0000000000000110;0000020X;0000000000010000"},
        {"short line", "0000000000000110;00000200;00000000000100"},
        {"gap", "0000000000000120;00000200;0000000000010000"},
        {"empty unit", "0000000000000110;00000000;0000000000010000"},
        {"past the end", "0000000000000110;00001000;0000000000010000"},
        {"wrong separator", "0000000000000110,00000200;0000000000010000"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteText(dir / "v.idx", std::string("0000000000000010;00000100;0000000000010E10\r\n") + c.Second + "\r\n");
        TH264IndexFile index;
        EXPECT_FALSE(index.Load(Q(dir / "v.idx"), 0x1000)) << c.Name;
        EXPECT_EQ(FailureText(index.Failure()), QStringLiteral("Malformed line 2 in ") + Q(dir / "v.idx")) << c.Name;
        EXPECT_TRUE(index.Units().empty()) << c.Name;
    }
}

TEST(H264IndexFile, IsFoundBesideItsStream)
{
    TempDir dir;
    WriteText(dir / "a.264", "x");
    WriteText(dir / "a.264.idx", "");
    WriteText(dir / "b.h264", "x");
    WriteText(dir / "b.idx", "");
    // Two ways of naming are found: .idx added to the full name, or put in place of the extension.
    // Without either file the answer is empty.
    EXPECT_EQ(TH264IndexFile::IndexFileFor(Q(dir / "a.264")), Q(dir / "a.264.idx"));
    EXPECT_EQ(TH264IndexFile::IndexFileFor(Q(dir / "b.h264")), Q(dir / "b.idx"));
    EXPECT_TRUE(TH264IndexFile::IndexFileFor(Q(dir / "c.264")).isEmpty());
}

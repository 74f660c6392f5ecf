/*
 * Feeds files that lack the needed structure to the three header-mending functions of
 * TMuxedFileHeaders and compares the reason each one gives. The calls run one after another on the
 * same open file, and its bytes and size are compared at the end, so a stray write by one of them
 * is caught.
 */
#include "media/MuxedFileHeaders.h"
#include "toolkit/OutputFile.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace {

// A muxed file whose headers cannot be mended says why, and its bytes stay as the muxer wrote them.
TEST(MuxedFileHeaders, AFileWithoutTheBoxesFailsWithItsReasonAndStaysAsItWas)
{
    // An EBML header alone (no Segment), and a Segment whose Info has no Duration.
    const std::vector<uint8_t> ebmlOnly{0x1A, 0x45, 0xDF, 0xA3, 0x80};
    const std::vector<uint8_t> noDuration{0x1A, 0x45, 0xDF, 0xA3, 0x80, 0x18, 0x53, 0x80, 0x67, 0x89,
                                          0x15, 0x49, 0xA9, 0x66, 0x84, 0x2A, 0xD7, 0xB1, 0x80};
    const std::vector<uint8_t> text{'n', 'o', ' ', 'b', 'o', 'x', 'e', 's', ' ', 'h', 'e', 'r', 'e', '!', '!', '!'};
    // An empty text in tags means that the call is expected to succeed.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string duration, tags, tracks;
    } cases[] = {
        {"no segment", ebmlOnly, "no Matroska segment", "the Matroska segment cannot be followed",
         "no readable moov box in the MP4 file"},
        {"no duration", noDuration, "no duration in the Matroska segment information", "",
         "no readable moov box in the MP4 file"},
        {"plain text", text, "no Matroska segment", "the Matroska segment cannot be followed",
         "no readable moov box in the MP4 file"},
    };
    // Each case has its own folder; the file is declared after it and so is destroyed first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        TOutputFile file;
        ASSERT_TRUE(file.Create((dir / "out.mkv").string()));
        ASSERT_TRUE(file.Write(c.bytes.data(), c.bytes.size()));
        ASSERT_TRUE(file.Flush());

        const TOutcome<> duration = TMuxedFileHeaders::SetMatroskaDuration(file, 12.5);
        EXPECT_FALSE(duration.Ok());
        EXPECT_EQ(duration.Failure().Why, c.duration);
        const TOutcome<int> tags = TMuxedFileHeaders::UnquoteMatroskaTagStrings(file);
        // A segment without tags has nothing to mend.
        EXPECT_EQ(tags.Ok(), c.tags.empty());
        // Read after a success too, where the reason has to be empty.
        EXPECT_EQ(tags.Failure().Why, c.tags);
        if (tags.Ok()) {
            EXPECT_EQ(tags.Value(), 0);
        }
        // Every case expects this to fail, since no input has a moov box.
        const TOutcome<> tracks = TMuxedFileHeaders::SetMp4TracksEnabled(file, {true, false});
        EXPECT_FALSE(tracks.Ok());
        EXPECT_EQ(tracks.Failure().Why, c.tracks);

        std::vector<uint8_t> now(c.bytes.size());
        ASSERT_TRUE(file.ReadAt(0, now.data(), now.size()));
        EXPECT_EQ(now, c.bytes);
        // The read above covers only the original length; the size reveals anything appended
        // behind it.
        EXPECT_EQ(file.Size(), static_cast<int64_t>(c.bytes.size()));
        file.Discard();
    }
}

} // namespace

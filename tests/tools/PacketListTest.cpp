/*
 * Loads packet lists, text files whose first line names a stream file and whose other lines are
 * packet numbers in it, and checks which lines survive. Loading needs the stream itself, because
 * the numbers are held against its packet count. The tests therefore copy a capture first and
 * write the list around its path.
 */
#include "tools/PacketList.h"

#include "tools/ToolFixture.h"

namespace {

class PacketListTest : public ToolFixture {};

TEST_F(PacketListTest, OnlyPacketsOfTheFileAreListed)
{
    const QString stream = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    const int64_t count = TPacketList::FilePacketCount(stream);
    // Keeps 5, 31 and 7 inside the file and apart from its last packet, count - 1.
    ASSERT_GT(count, 100);
    // Packets count from 0, so count is one too far and count - 1 is the last. The skipped five
    // are the words, -3, count, the blank line and the number too large for 64 bits; $1F is read
    // as hex 31 and the spaces around 7 are ignored.
    const std::string text = stream.toStdString() + "\r\n5\r\n$1F\r\nnot a number\r\n-3\r\n" + std::to_string(count) + "\r\n" +
                             std::to_string(count - 1) + "\r\n\r\n 7 \n99999999999999999999\n";
    const QString list = WriteFile("rec.packetlist", testsupport::Bytes(text.begin(), text.end()));
    TPacketList packets;
    ASSERT_TRUE(packets.Load(list));
    EXPECT_EQ(packets.StreamFileName(), stream);
    // The order of the list is kept, not sorted: 7 stays behind count - 1.
    EXPECT_EQ(packets.Packets(), (std::vector<int64_t>{5, 31, count - 1, 7}));
    EXPECT_EQ(packets.SkippedLines(), 5);
    EXPECT_TRUE(TPacketList::IsPacketListFile(QStringLiteral("/r/A.PacketList")));
    EXPECT_FALSE(TPacketList::IsPacketListFile(stream));
}

TEST_F(PacketListTest, TheListHoldsNoMoreEntriesThanTheFileHasPackets)
{
    const QString stream = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    std::string text = stream.toStdString() + "\n";
    for (int i = 0; i < 10; ++i)
        text += "1\n";
    TPacketList packets;
    // With a limit of 4, six of the ten lines are dropped. Repeated numbers are kept and each
    // takes a place.
    ASSERT_TRUE(packets.Load(WriteFile("a.packetlist", testsupport::Bytes(text.begin(), text.end())), 4));
    EXPECT_EQ(packets.Packets(), (std::vector<int64_t>{1, 1, 1, 1}));
}

TEST_F(PacketListTest, AListWithoutPacketsOrWithoutItsFileIsNotOpened)
{
    const QString stream = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    const std::string oneLine = stream.toStdString() + "\n";
    const std::string missing = Path("gone.ts").toStdString() + "\n1\n";
    std::string windows = stream.toStdString() + "\r\n2\r\n";
    std::replace(windows.begin(), windows.end(), '/', '\\');
    TPacketList packets;
    EXPECT_FALSE(packets.Load(WriteFile("a.packetlist", testsupport::Bytes(oneLine.begin(), oneLine.end()))));
    EXPECT_FALSE(packets.Load(WriteFile("b.packetlist", testsupport::Bytes(missing.begin(), missing.end()))));
    EXPECT_FALSE(packets.Load(Path("none.packetlist")));
    EXPECT_TRUE(packets.StreamFileName().isEmpty());
    // Names written with backslashes are read as well.
    ASSERT_TRUE(packets.Load(WriteFile("c.packetlist", testsupport::Bytes(windows.begin(), windows.end()))));
    EXPECT_EQ(packets.StreamFileName(), stream);
    EXPECT_EQ(packets.Packets(), std::vector<int64_t>{2});
}

} // namespace

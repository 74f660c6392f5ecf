/*
 * Cuts packet ranges out of a file and splits a file into numbered parts, then compares the pieces
 * with the bytes of the source. CopyRange takes source, target, first and last packet, a byte
 * offset where packet 0 begins and the packet size; RawSplitFile takes the packet size and the
 * packets per part. Both check the range and the target before writing, ask through the host and
 * report there, so the tests prepare Host.Answers beforehand and read the recorded messages
 * afterwards. The static helpers for names, sizes and presets are tested without any file.
 */
#include "tools/RawCutter.h"

#include "tools/ToolFixture.h"

#include <filesystem>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

class RawCutterTest : public ToolFixture {
protected:
    TRawCutter Cutter{State, {}};
    void SetUp() override { Wire(Cutter); }
    // Strings the parts together in the order given, so the result equals the source only when no
    // byte is lost, doubled or moved between them.
    Bytes Joined(const std::vector<std::string>& Parts) const
    {
        Bytes all;
        for (const std::string& p : Parts) {
            const Bytes b = testsupport::ReadFileBytes(Dir / p);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
};

TEST_F(RawCutterTest, ACutOfPacketsIsWhatDdCopies)
{
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    // Both ends are included: 100 to 199 is 100 packets, which dd takes with skip=100 and
    // count=100.
    ASSERT_TRUE(Cutter.CopyRange(source, Path("rec_cutted.ts"), 100, 199, 0, 188));
    ASSERT_TRUE(testsupport::RunProgram({"dd", "if=" + (Dir / "rec.ts").string(), "of=" + (Dir / "dd.ts").string(), "bs=188",
                                         "skip=100", "count=100", "status=none"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec_cutted.ts"), testsupport::ReadFileBytes(Dir / "dd.ts"));
    EXPECT_EQ(fs::file_size(Dir / "rec_cutted.ts"), 100u * 188u);
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("DONE")});
    // The notice gives the file's name without its folder.
    EXPECT_EQ(Host.Informations, std::vector<QString>{QStringLiteral("Raw packet copy finished:\rrec_cutted.ts holds 100 packets.")});
}

TEST_F(RawCutterTest, TheOffsetMovesTheRangeAndTheEndStopsAtTheFile)
{
    // Packet 0 begins at byte 100, behind bytes that belong to no packet. The single byte added at
    // the end makes a tail shorter than a packet.
    Bytes bytes(100, 0xAA);
    const Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts"));
    bytes.insert(bytes.end(), capture.begin(), capture.end());
    bytes.push_back(0x55);
    const QString source = WriteFile("rec.ts", bytes);
    // The offset is taken off before dividing, and the odd last byte does not count as a packet.
    const int64_t total = TRawCutter::TotalPacketsFor(static_cast<int64_t>(bytes.size()), 100, 188);
    EXPECT_EQ(total, static_cast<int64_t>(capture.size() / 188));
    // "From the end" ends at TotalPackets: the copy runs to the end of the file.
    ASSERT_TRUE(Cutter.CopyRange(source, Path("tail.ts"), total - 2, total, 100, 188));
    // Two packets and the odd last byte, 2 * 188 + 1 = 377 bytes: an end equal to total takes the
    // tail along.
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "tail.ts"), Bytes(bytes.end() - 2 * 188 - 1, bytes.end()));
    // From 0 to 0 is one packet, the bytes 100 to 287 of the source.
    ASSERT_TRUE(Cutter.CopyRange(source, Path("head.ts"), 0, 0, 100, 188));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "head.ts"), Bytes(capture.begin(), capture.begin() + 188));
}

TEST_F(RawCutterTest, OnlyARangeOfTheFileIsCopied)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    const int64_t total = static_cast<int64_t>(fs::file_size(Dir / "rec.ts") / 188);
    // In turn: a start far behind its end, a negative start, an end before its start, a start at
    // the end of the file, and two ends past it. An end equal to total is allowed, a start equal
    // to it is not.
    const std::pair<int64_t, int64_t> refused[] = {{4294967295LL, 10}, {-1, 10}, {10, 9}, {total, total}, {0, total + 1},
                                                   {0, 4294967295LL}};
    for (const auto& [from, to] : refused) {
        EXPECT_FALSE(TRawCutter::IsValidRange(from, to, total)) << from << ".." << to;
        EXPECT_FALSE(Cutter.CopyRange(source, Path("out.ts"), from, to, 0, 188)) << from << ".." << to;
    }
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
    // Each refused range gives one error, no more.
    EXPECT_EQ(Host.Errors.size(), std::size(refused));
    EXPECT_TRUE(TRawCutter::IsValidRange(0, total - 1, total));
    // An empty file has no valid range, not even an empty one.
    EXPECT_FALSE(TRawCutter::IsValidRange(0, -1, 0));
}

TEST_F(RawCutterTest, TheSourceIsNeverReplaced)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    const Bytes before = testsupport::ReadFileBytes(Dir / "rec.ts");
    // Yes is ready for any question, so the refusals cannot come from a No. That no question was
    // recorded shows that the check comes before asking.
    Host.Answers = {TModalResult::mrYes, TModalResult::mrYes};
    EXPECT_FALSE(Cutter.CopyRange(source, source, 0, 9, 0, 188));
    // A split whose part would be the source is refused before any part is written.
    fs::rename(Dir / "rec.ts", Dir / "rec_split_001.ts");
    const QString renamed = Path("rec_split_001.ts");
    // Part 1 of this split would be named rec_split_001.ts, which is the source itself. Not even
    // part 0 may be left in the folder.
    EXPECT_FALSE(Cutter.RawSplitFile(renamed, Path("rec_split.ts"), 188, 1000));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec_split_001.ts"), before);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec_split_001.ts"});
    ASSERT_EQ(Host.Errors.size(), 2u);
    EXPECT_TRUE(Host.Questions.empty());
}

TEST_F(RawCutterTest, AnExistingTargetIsReplacedOnlyWhenThePersonSaysSo)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    // Three bytes that no packet copy could give, so an untouched target is easy to tell.
    testsupport::WriteFileBytes(Dir / "out.ts", Bytes(3, 1));
    Host.Answers = {TModalResult::mrNo};
    EXPECT_FALSE(Cutter.CopyRange(source, Path("out.ts"), 0, 9, 0, 188));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "out.ts"), Bytes(3, 1));
    ASSERT_EQ(Host.Questions.size(), 1u);
    EXPECT_EQ(Host.Questions[0], QStringLiteral("File already exists!\rDo you want to overwrite?"));
    Host.Answers = {TModalResult::mrYes};
    ASSERT_TRUE(Cutter.CopyRange(source, Path("out.ts"), 0, 9, 0, 188));
    // Packets 0 to 9 are 10 * 188 = 1880 bytes.
    EXPECT_EQ(fs::file_size(Dir / "out.ts"), 1880u);
}

TEST_F(RawCutterTest, SplitPartsJoinBackToTheWholeFile)
{
    const Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    // The split counts from byte 0 of the file and does not look for packets, so leading garbage
    // only shifts what each part holds.
    for (const size_t garbage : {size_t(0), size_t(100)}) {
        Bytes bytes(garbage, 0x00);
        bytes.insert(bytes.end(), capture.begin(), capture.end());
        bytes.insert(bytes.end(), 77, 0x47); // a broken last packet
        const QString source = WriteFile("rec.ts", bytes);
        Host.Informations.clear();
        ASSERT_TRUE(Cutter.RawSplitFile(source, Path("rec_split.ts"), 188, 2000)) << garbage;
        EXPECT_EQ(Host.Informations,
                  std::vector<QString>{QStringLiteral("Raw packet splitting finished:\r5 parts, rec_split_000.ts to rec_split_004.ts.")});
        // The broken packet at the end belongs to the last part; the count is rounded up rather
        // than dropping a remainder.
        const int64_t parts = TRawCutter::PartCount(static_cast<int64_t>(bytes.size()), 188, 2000);
        EXPECT_EQ(parts, 5);
        std::vector<std::string> names;
        for (int64_t k = 0; k < parts; ++k)
            names.push_back("rec_split_00" + std::to_string(k) + ".ts");
        EXPECT_EQ(Joined(names), bytes) << garbage;
        // A part that is not the last is full: 2000 * 188 = 376,000 bytes, with garbage or
        // without.
        EXPECT_EQ(fs::file_size(Dir / names[0]), 2000u * 188u);
        std::vector<std::string> expected = names;
        expected.push_back("rec.ts");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(), expected);
        // The parts are removed so that the second round meets no existing targets and has nothing
        // to ask.
        for (const std::string& n : names)
            fs::remove(Dir / n);
        fs::remove(Dir / "rec.ts");
    }
    // Nothing was asked: the notices of success are all.
    EXPECT_EQ(Host.Questions.size(), 2u);
}

TEST_F(RawCutterTest, PartNamesCountOnPastNineHundredNinetyNine)
{
    // The number is padded to three digits and grows wider from 1000 on, so no name is used twice.
    EXPECT_EQ(TRawCutter::PartName(QStringLiteral("/r/rec_split.ts"), 0), QStringLiteral("/r/rec_split_000.ts"));
    EXPECT_EQ(TRawCutter::PartName(QStringLiteral("/r/rec_split.ts"), 42), QStringLiteral("/r/rec_split_042.ts"));
    EXPECT_EQ(TRawCutter::PartName(QStringLiteral("/r/rec_split.ts"), 999), QStringLiteral("/r/rec_split_999.ts"));
    EXPECT_EQ(TRawCutter::PartName(QStringLiteral("/r/rec_split.ts"), 1000), QStringLiteral("/r/rec_split_1000.ts"));
    EXPECT_EQ(TRawCutter::CuttedName(QStringLiteral("/r/rec.ts")), QStringLiteral("/r/rec_cutted.ts"));
    // The extension of the source is kept, .m2ts included.
    EXPECT_EQ(TRawCutter::SplitName(QStringLiteral("/r/rec.m2ts")), QStringLiteral("/r/rec_split.m2ts"));
}

TEST_F(RawCutterTest, QuickSelectAndSizesFollowTheTable)
{
    // 10 MiB from the end of 100,000 packets.
    TRawCutPreset p = TRawCutter::QuickSelect(3, 5, 6, 100'000, 188);
    // 10 MiB are 10,485,760 bytes, or 55,775 whole packets of 188, and 100,000 - 55,775 = 44,225.
    EXPECT_EQ(p.From, 44'225);
    EXPECT_EQ(p.To, 100'000);
    // 1 GiB splitting of 3.5 GiB of 188-byte packets: four parts, the last of 2,855,698 packets.
    p = TRawCutter::QuickSelect(5, 5, 6, 19'989'874, 188);
    // 1,073,741,824 / 188 rounded down, so a part never exceeds 1 GiB.
    EXPECT_EQ(p.SplitPackets, 5'711'392);
    EXPECT_TRUE(p.ReadOnly);
    EXPECT_EQ(TRawCutter::PartCount(19'989'874LL * 188, 188, p.SplitPackets), 4);
    EXPECT_EQ(19'989'874 - 3 * p.SplitPackets, 2'855'698);
    // The same rounding with 192-byte packets: 4 GiB give 22,369,621 packets.
    EXPECT_EQ(TRawCutter::QuickSelect(7, 0, 0, 1000, 192).SplitPackets, 4'294'967'296LL / 192);
    // A start beyond a short file is kept at 0, an end at the file's end.
    p = TRawCutter::QuickSelect(4, 5, 6, 1000, 188);
    EXPECT_EQ(p.From, 0);
    EXPECT_EQ(p.To, 1000);
    p = TRawCutter::QuickSelect(1, 5, 6, 1000, 188);
    EXPECT_EQ(p.To, 1000);
    // Preset 0 hands back the range that was passed in, here 5 to 6.
    p = TRawCutter::QuickSelect(0, 5, 6, 1000, 188);
    EXPECT_EQ(p.From, 5);
    EXPECT_EQ(p.To, 6);
    // 2 MiB are 11,155 whole packets, added to the start at 1000.
    EXPECT_EQ(TRawCutter::ToForSize(1000, 2, 188), 12'155);
    EXPECT_EQ(TRawCutter::SizeMiB(0, 999, 188), 0);
    // The last packet counts too: 55,776 * 188 = 10,485,888 bytes, just over 10 MiB. The 188,000
    // bytes of the line before are less than one.
    EXPECT_EQ(TRawCutter::SizeMiB(0, 55'775, 188), 10);
}

TEST_F(RawCutterTest, AFullDiskLeavesNothing)
{
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(Cutter.CopyRange(source, QStringLiteral("/dev/full"), 0, 99, 0, 188));
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_TRUE(Host.Errors[0].contains(QStringLiteral("/dev/full"))) << Host.Errors[0].toStdString();
    // The failed copy must not take the target away when that is a device.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
}

// Cancel asks first. No goes on to the end and says so; Yes stops after the last whole packet written and
// keeps that much under its own name, saying that it is only a part: the cut's first block, or the split's
// finished parts and the first block of the part it was writing.
TEST_F(RawCutterTest, ACancelAsksAndYesKeepsWholePacketsOfWhatWasWritten)
{
    // Larger than the 10,000,000-byte copy buffer, so that the cancel comes in the middle; its blocks hold
    // whole packets.
    const Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    Bytes bytes;
    for (int i = 0; i < 13; ++i)
        bytes.insert(bytes.end(), capture.begin(), capture.end());
    const QString source = WriteFile("rec.ts", bytes);
    const int64_t total = static_cast<int64_t>(bytes.size() / 188);
    // 53,191 packets, which are 9,999,908 bytes: the most whole packets that fit into the buffer.
    const int64_t blockPackets = 10'000'000 / 188;
    const size_t block = static_cast<size_t>(blockPackets) * 188;
    // 60,000 packets are 11,280,000 bytes, so a full part takes one whole block and a second,
    // shorter one.
    const int64_t partPackets = 60'000;  // parts of more than one block
    const size_t partBytes = 188 * partPackets;
    ASSERT_EQ(TRawCutter::PartCount(static_cast<int64_t>(bytes.size()), 188, partPackets), 3);
    const QString asked = QStringLiteral("Do you want to abort the process?");
    struct TCase {
        const char* Name;
        bool Split;
        TModalResult Answer;
        std::vector<std::string> Kept;
        QString Notice;
    } cases[] = {
        {"cut, yes", false, TModalResult::mrYes, {"cut.ts"},
         QStringLiteral("Process aborted!\rcut.ts holds only the first %1 packets of the range.").arg(blockPackets)},
        {"cut, no", false, TModalResult::mrNo, {"cut.ts"}, QStringLiteral("Raw packet copy finished:\rcut.ts holds %1 packets.").arg(total)},
        {"split, yes", true, TModalResult::mrYes, {"split_000.ts", "split_001.ts"},
         QStringLiteral("Process aborted!\rsplit_001.ts is the last part written and holds only %1 packets.").arg(blockPackets)},
        {"split, no", true, TModalResult::mrNo, {"split_000.ts", "split_001.ts", "split_002.ts"},
         QStringLiteral("Raw packet splitting finished:\r3 parts, split_000.ts to split_002.ts.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Host.Questions.clear();
        Sounds.clear();
        Host.Answers = {c.Answer};
        // In the first block of the cut; in the second part's first block of the split.
        Host.CancelAfter = c.Split ? 2 : 0;
        const bool done = c.Split ? Cutter.RawSplitFile(source, Path("split.ts"), 188, partPackets)
                                  : Cutter.CopyRange(source, Path("cut.ts"), 0, total - 1, 0, 188);
        // A cancelled run that keeps its packets still returns true; Aborted tells the two endings
        // apart.
        EXPECT_TRUE(done);
        // The question comes first, then the closing notice, which is recorded in the same list.
        EXPECT_EQ(Host.Questions, (std::vector<QString>{asked, c.Notice}));
        EXPECT_EQ(Cutter.Progress().Aborted(), c.Answer == TModalResult::mrYes);
        std::vector<std::string> expected = c.Kept;
        expected.push_back("rec.ts");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(), expected);
        EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec.ts"), bytes);
        const Bytes kept = c.Split ? Joined(c.Kept) : testsupport::ReadFileBytes(Dir / "cut.ts");
        // What was kept must be the beginning of the source. The smaller size keeps the range
        // inside the buffer if too much was written.
        EXPECT_EQ(kept, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(kept.size(), bytes.size()))));
        // After Yes the split keeps part 0 and one block, 11,280,000 + 9,999,908 bytes, and the
        // cut keeps the block alone.
        if (c.Answer == TModalResult::mrYes)
            EXPECT_EQ(kept.size(), c.Split ? partBytes + block : block);
        else
            EXPECT_EQ(kept.size(), bytes.size());
        // The cut plays its sound even after a Yes, the split plays none in either case.
        EXPECT_EQ(Sounds, c.Split ? std::vector<QString>{} : std::vector<QString>{QStringLiteral("DONE")});
        for (const std::string& name : c.Kept)
            fs::remove(Dir / name);
    }
}

// A file name holding a placeholder of the notice stays as it is.
TEST_F(RawCutterTest, TheNoticeNamesTheFileAsItIsNamed)
{
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    // The name holds %d and %s, which would be replaced or misread if it were used as a format.
    ASSERT_TRUE(Cutter.CopyRange(source, Path("100%d of %s.ts"), 0, 9, 0, 188));
    EXPECT_EQ(Host.Informations, std::vector<QString>{QStringLiteral("Raw packet copy finished:\r100%d of %s.ts holds 10 packets.")});
}

} // namespace

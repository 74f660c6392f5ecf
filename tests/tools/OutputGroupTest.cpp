/*
 * Checks how TOutputGroup puts output files in place. Create hands out a file to write to, the
 * content stays apart from the target name until Commit, and a group destroyed without Commit
 * leaves the folder as it was. A target that is a source, or one the group already writes, gets a
 * null file and an error text. Some tests put the group in an inner scope, because what its
 * destructor does is part of the check.
 */
#include "tools/OutputGroup.h"
#include "toolkit/TSPacketWriter.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QFile>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

class OutputGroupTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    QString Path(const std::string& Name) const { return QString::fromStdString((dir_ / Name).string()); }
    std::vector<std::string> Names() const { return testsupport::FolderNames(dir_.Path()); }
};

TEST_F(OutputGroupTest, EveryNameOfTheSourceIsRefusedAndTheSourceKept)
{
    testsupport::WriteFileBytes(dir_ / "rec.ts", Bytes(1000, 0x47));
    // The folder has to exist, or the file system could not resolve "sub/../rec.ts" below.
    fs::create_directory(dir_ / "sub");
    // A hard link has a path of its own that resolves to nothing else, so comparing path names
    // can't find it; the identity of the file has to be compared.
    fs::create_hard_link(dir_ / "rec.ts", dir_ / "hardlink.ts");
    fs::create_symlink(dir_ / "rec.ts", dir_ / "symlink.ts");
    const QString source = Path("rec.ts");
    for (const QString& target : {source, Path("sub/../rec.ts"), Path("./rec.ts"), Path("hardlink.ts"), Path("symlink.ts")}) {
        // A new group for each target keeps the error text of one round from satisfying the check
        // of the next.
        TOutputGroup output({source});
        // CheckTarget returns the reason for a refusal, and an empty string when the target is
        // acceptable.
        EXPECT_FALSE(output.CheckTarget(target).isEmpty()) << target.toStdString();
        EXPECT_EQ(output.Create(target), nullptr) << target.toStdString();
        EXPECT_TRUE(output.ErrorText().contains(QStringLiteral("source"))) << output.ErrorText().toStdString();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "rec.ts"), Bytes(1000, 0x47));
    EXPECT_EQ(Names(), (std::vector<std::string>{"hardlink.ts", "rec.ts", "sub", "symlink.ts"}));
}

TEST_F(OutputGroupTest, FilesTakeTheirNamesOnlyWhenCommitted)
{
    testsupport::WriteFileBytes(dir_ / "old.ts", Bytes(10, 1));
    {
        TOutputGroup output;
        TOutputGroup::TFile* a = output.Create(Path("old.ts"));
        TOutputGroup::TFile* b = output.Create(Path("new.ts"));
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->Write("abc", 3));
        EXPECT_TRUE(b->Write("xyz", 3));
        // Meanwhile the old file is untouched and the new one has no name yet.
        EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "old.ts"), Bytes(10, 1));
        EXPECT_FALSE(fs::exists(dir_ / "new.ts"));
        // The group is destroyed right after this, so the checks below also show that its
        // destructor leaves committed files alone.
        ASSERT_TRUE(output.Commit());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "old.ts"), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "new.ts"), (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"new.ts", "old.ts"}));
}

TEST_F(OutputGroupTest, AnOutputNotCommittedLeavesNothing)
{
    testsupport::WriteFileBytes(dir_ / "old.ts", Bytes(10, 1));
    {
        // Leaving this scope without Commit has to drop both outputs, the one aimed at an existing
        // file and the one with a new name.
        TOutputGroup output;
        output.Create(Path("old.ts"))->Write("abc", 3);
        output.Create(Path("part.ts"))->Write("abc", 3);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"old.ts"}));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "old.ts"), Bytes(10, 1));
}

TEST_F(OutputGroupTest, APlantedLinkIsReplacedNotFollowed)
{
    testsupport::WriteFileBytes(dir_ / "victim", Bytes(5, 7));
    // Opening out.ts for writing in the ordinary way would follow the link and truncate victim.
    // The group below is given no sources, so this link is accepted as a target.
    fs::create_symlink(dir_ / "victim", dir_ / "out.ts");
    TOutputGroup output;
    TOutputGroup::TFile* file = output.Create(Path("out.ts"));
    ASSERT_NE(file, nullptr);
    file->Write("new", 3);
    ASSERT_TRUE(output.Commit());
    EXPECT_FALSE(fs::is_symlink(dir_ / "out.ts"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "out.ts"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "victim"), Bytes(5, 7));
}

TEST_F(OutputGroupTest, AFullDeviceFailsClearlyAndIsLeftAsItIs)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TOutputGroup output;
    TOutputGroup::TFile* file = output.Create(QStringLiteral("/dev/full"));
    // Create succeeds because the device can be opened; the failure first shows when data is
    // written.
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->Write("abc", 3));
    EXPECT_FALSE(file->Write("abc", 3));
    // Commit has to fail too, so a caller that ignored the result of Write still learns that the
    // output is incomplete.
    EXPECT_FALSE(output.Commit());
    EXPECT_TRUE(output.ErrorText().contains(QStringLiteral("/dev/full"))) << output.ErrorText().toStdString();
    // The system's message depends on the locale, so the expected text is taken from strerror and
    // not spelled out.
    EXPECT_TRUE(output.ErrorText().contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << output.ErrorText().toStdString();
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(OutputGroupTest, APacketWriterWritesExactlyTheFileThroughItsPath)
{
    // Runs without a packet buffer and with one of 3. Ten packets are no multiple of 3, so the
    // full length after Close shows that none stay behind in the buffer. The second round also
    // replaces the packets.ts of the first.
    for (const int ring : {0, 3}) {
        TOutputGroup output;
        TOutputGroup::TFile* file = output.Create(Path("packets.ts"));
        ASSERT_NE(file, nullptr);
        TTSPacketWriter writer;
        writer.SetPacketBufferSize(ring);
        // The writer opens the file itself by name, so it needs WritePath, where the group
        // collects the data, and not the final name.
        writer.SetFileName(QFile::encodeName(file->WritePath()).toStdString());
        writer.SetActive(true);
        ASSERT_TRUE(writer.Active());
        TRawPacketBuffer packet{};
        packet.Length = 188;
        for (int i = 0; i < 10; ++i) {
            packet.Data[0] = 0x47;
            // The first byte after the 4-byte packet header carries the index, so the order can be
            // checked later.
            packet.Data[4] = static_cast<uint8_t>(i);
            writer.WritePacket(packet, i);
        }
        // Close comes before Commit, so that the file is complete when it takes its name.
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(file->Size(), 1880);
        ASSERT_TRUE(output.Commit());
        const Bytes written = testsupport::ReadFileBytes(dir_ / "packets.ts");
        ASSERT_EQ(written.size(), 1880u) << ring;
        // Offset 188 * 9 + 4 = 1696 is the marked byte of the tenth packet, which was written with
        // index 9.
        EXPECT_EQ(written[188 * 9 + 4], 9);
        EXPECT_EQ(Names(), std::vector<std::string>{"packets.ts"});
    }
}

TEST_F(OutputGroupTest, OneNameIsWrittenOnceAndAFolderNever)
{
    fs::create_directory(dir_ / "folder.ts");
    TOutputGroup output;
    ASSERT_NE(output.Create(Path("a.ts")), nullptr);
    // Another spelling of the same target. Nothing named a.ts is on disk before Commit, so the
    // group has to compare against the targets it already holds.
    EXPECT_EQ(output.Create(Path("./a.ts")), nullptr);
    EXPECT_TRUE(output.ErrorText().contains(QStringLiteral("twice")));
    EXPECT_FALSE(output.CheckTarget(Path("folder.ts")).isEmpty());
    EXPECT_FALSE(output.CheckTarget(QString()).isEmpty());
    // A missing parent folder makes Create return null; it isn't created on the way.
    EXPECT_EQ(TOutputGroup().Create(Path("missing/a.ts")), nullptr);
}

TEST_F(OutputGroupTest, ALogNeverTakesTheNameOfItsOutput)
{
    // The extension is replaced, but a name that already ends in .log, in either case, gets a
    // second one. A dot in a folder name such as a.b doesn't count as an extension.
    const std::pair<const char*, const char*> cases[] = {
        {"/r/rec.ts", "/r/rec.log"},         {"/r/rec.log", "/r/rec.log.log"}, {"/r/rec.LOG", "/r/rec.LOG.log"},
        {"/r/rec", "/r/rec.log"},            {"/r/a.b/rec", "/r/a.b/rec.log"}, {"/r/rec_fixed.m2ts", "/r/rec_fixed.log"},
    };
    for (const auto& [output, log] : cases)
        EXPECT_EQ(TOutputGroup::LogNameFor(QString::fromLatin1(output)), QString::fromLatin1(log)) << output;
}

} // namespace

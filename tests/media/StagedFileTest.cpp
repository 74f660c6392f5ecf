/*
 * Exercises output files that are written either directly or under a temporary name, and the
 * private folder of a run. Each test works in a fresh temporary directory, opens or reserves a
 * file there, and then commits it or lets the object go out of scope. The results are read back
 * from disk, because what counts is what stands under the target name afterwards.
 */
#include "media/RunFolder.h"
#include "media/StagedFile.h"

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

// A name planted in a shared folder must never make a run write somewhere else.
TEST(StagedFile, APlantedLinkIsNeverWrittenThrough)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "victim", {'v'});
    fs::create_symlink(dir / "victim", dir / "out.264");
    // The second argument chooses staging. With false the target name itself is opened, so the
    // link found there has to make Open fail.
    TStagedFile direct(Q(dir / "out.264"), false);
    EXPECT_FALSE(direct.Open());
    EXPECT_FALSE(direct.ErrorText().isEmpty());

    // Staged, the link is replaced by the finished file, not followed.
    TStagedFile staged(Q(dir / "out.264"), true);
    ASSERT_TRUE(staged.Open());
    EXPECT_NE(staged.FileName(), staged.TargetName());
    EXPECT_TRUE(staged.FileName().endsWith(".264"));
    ASSERT_TRUE(staged.Write(QByteArray("new")));
    ASSERT_TRUE(staged.Commit());
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "victim"), Bytes({'v'}));
    EXPECT_FALSE(fs::is_symlink(dir / "out.264"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "out.264"), Bytes({'n', 'e', 'w'}));
}

TEST(StagedFile, AnUncommittedOrFailedFileLeavesNothingAndTheOldFileStays)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "out.mkv", {'o', 'l', 'd'});
    {
        // The block ends without a Commit, so leaving the scope alone has to discard the partial
        // bytes.
        TStagedFile file(Q(dir / "out.mkv"), true);
        ASSERT_TRUE(file.Open());
        file.Write(QByteArray("partial"));
    }
    {
        // A muxer that wrote nothing: refused as empty.
        TStagedFile reserved(Q(dir / "out.mkv"), true);
        ASSERT_TRUE(reserved.Reserve());
        EXPECT_FALSE(reserved.Commit(true));
        EXPECT_TRUE(reserved.ErrorText().startsWith("Empty file"));
    }
    // One listing covers both blocks: a leftover from either would show up as a second name.
    EXPECT_EQ(QDir(Q(dir.Path())).entryList(QDir::Files), QStringList{"out.mkv"});
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "out.mkv"), Bytes({'o', 'l', 'd'}));
}

TEST(StagedFile, WrittenBytesCanBeReadBack)
{
    testsupport::TempDir dir;
    TStagedFile file(Q(dir / "a.ac3"), false);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write(QByteArray("abcdef")));
    QByteArray back;
    ASSERT_TRUE(file.ReadBack(2, 3, back));
    EXPECT_EQ(back, QByteArray("cde"));
    // Bytes 4 to 6 are asked for but only 0 to 5 exist; the read is refused, not shortened.
    EXPECT_FALSE(file.ReadBack(4, 3, back));
    // The successful read ended at offset 5. A write going on from there would replace the f, so
    // size 7 shows that writing continues at the end.
    ASSERT_TRUE(file.Write(QByteArray("g")));
    EXPECT_EQ(file.Size(), 7);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.ac3"), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
}

TEST(RunFolder, IsPrivateAndGoesWithEverythingInIt)
{
    testsupport::TempDir dir;
    QString path;
    {
        TRunFolder folder;
        ASSERT_TRUE(folder.Create(Q(dir.Path()), QStringLiteral("remux")));
        path = folder.Path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("tevaro-remux-"));
        EXPECT_EQ(fs::status(path.toStdString()).permissions() & fs::perms::all, fs::perms::owner_all);
        // With a file inside, the folder can only vanish if its contents are removed first.
        testsupport::WriteFileBytes(fs::path(folder.FilePath("x.264").toStdString()), {1});
        TRunFolder second;
        ASSERT_TRUE(second.Create(Q(dir.Path()), QStringLiteral("remux")));
        EXPECT_NE(second.Path(), path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(Q(dir.Path())).isEmpty());
    TRunFolder nowhere;
    EXPECT_FALSE(nowhere.Create(Q(dir / "missing"), QStringLiteral("remux")));
    EXPECT_FALSE(nowhere.ErrorText().isEmpty());
}

} // namespace

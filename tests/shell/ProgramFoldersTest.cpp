#include "shell/ProgramFolders.h"

#include "shell/LanguageStringDB.h"

#include <gtest/gtest.h>

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void Touch(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

mode_t Mode(const QString& folder)
{
    struct stat st {};
    ::stat(QFile::encodeName(folder).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(ProgramFolders, SetsUpThePrivateDataFolderWithItsSubFolders)
{
    testsupport::TempDir dir;
    TProgramFolders folders;
    folders.SetDataFolder(Q(dir / "data"));
    EXPECT_EQ(folders.DataFolder, Q(dir / "data/Quorvin/Tevaro"));
    folders.SetupFolders(QString());
    EXPECT_TRUE(folders.CheckAppDataFolder());
    for (const QString& f : {folders.DataFolder, folders.TemporaryFolder, folders.DownloadFolder, folders.LanguageFolder}) {
        EXPECT_TRUE(QFileInfo(f).isDir()) << f.toStdString();
        EXPECT_EQ(Mode(f), 0700u) << f.toStdString();
    }
    EXPECT_EQ(Mode(Q(dir / "data/Quorvin")), 0700u);
    EXPECT_EQ(folders.TemporaryFolder, folders.DataFolder + "/Temp");
    EXPECT_EQ(folders.BatchFileName, folders.DataFolder + "/Batch.tsb");
    EXPECT_EQ(folders.MultiFileListName, folders.TemporaryFolder + "/MultiFile.lst");
    EXPECT_EQ(folders.PatPmtFileName, folders.TemporaryFolder + "/NewPatPmt.ts");
}

TEST(ProgramFolders, TempFolderSettingCountsOnlyWhenTheFolderExists)
{
    testsupport::TempDir dir;
    QDir().mkpath(Q(dir / "mytemp"));
    TProgramFolders folders;
    folders.SetDataFolder(Q(dir / "data"));
    folders.SetupFolders(Q(dir / "mytemp"));
    const QString own = Q(dir / "mytemp") + QStringLiteral("/Tevaro-%1").arg(::getuid());
    EXPECT_EQ(folders.TempFolderChoice, Q(dir / "mytemp"));
    EXPECT_EQ(folders.TemporaryFolder, own);
    EXPECT_EQ(folders.PatPmtFileName, own + "/NewPatPmt.ts");

    folders.SetupFolders(Q(dir / "missing"));
    EXPECT_EQ(folders.TempFolderChoice, folders.DataFolder + "/Temp");
    EXPECT_EQ(folders.TemporaryFolder, folders.DataFolder + "/Temp");
    EXPECT_TRUE(QFileInfo(folders.TemporaryFolder).isDir());
    EXPECT_FALSE(QFileInfo::exists(Q(dir / "missing")));
}

// A data folder that cannot be made: nothing is made anywhere else (no folder at the root), and the
// check fails with the text of the event log entry.
TEST(ProgramFolders, DataFolderThatCannotBeMade)
{
    testsupport::TempDir dir;
    Touch(Q(dir / "blocked"));  // a file where the folder would go
    TProgramFolders folders;
    folders.SetDataFolder(Q(dir / "blocked"));
    folders.SetupFolders(QString());
    EXPECT_FALSE(folders.CheckAppDataFolder());
    EXPECT_EQ(folders.DataFolderErrorText(), QStringLiteral("Application directory error! \rPath: ") + Q(dir / "blocked/Quorvin/Tevaro"));

    TProgramFolders unknown;
    unknown.SetDataFolder(QString());
    EXPECT_TRUE(unknown.DataFolder.isEmpty());
    unknown.SetupFolders(QString());
    EXPECT_TRUE(unknown.TemporaryFolder.isEmpty());
    EXPECT_TRUE(unknown.PatPmtFileName.isEmpty());
    EXPECT_FALSE(unknown.CheckAppDataFolder());
    unknown.DeleteSideFiles();  // no names: nothing to do, and no "quick.pic" of the working folder
}

TEST(ProgramFolders, LeftOverTemporaryFilesAreCountedAskedForAndDeleted)
{
    testsupport::TempDir dir;
    TProgramFolders folders;
    folders.SetDataFolder(Q(dir / "data"));
    folders.SetupFolders(QString());
    for (const char* name : {"a.ts", "b.lst", "c.pic"})
        Touch(QDir(folders.TemporaryFolder).filePath(QString::fromLatin1(name)));
    QDir().mkpath(QDir(folders.TemporaryFolder).filePath("sub"));
    Touch(QDir(folders.TemporaryFolder).filePath("sub/kept.ts"));

    EXPECT_EQ(folders.LeftOverTempFileCount(), 3);
    TLanguageStringDB ldb;
    EXPECT_EQ(folders.DeleteTempFilesQuestion(3, true, ldb),
              "In folder " + folders.TemporaryFolder + " 3 files found.\r\nDelete all temporary files? ");
    EXPECT_EQ(folders.DeleteTempFilesQuestion(3, false, ldb),
              QStringLiteral("Im Verzeichnis ") + folders.TemporaryFolder +
                  QStringLiteral(" 3 Dateien gefunden.\r\nAlle Temporärdateien löschen?"));
    EXPECT_EQ(folders.DeleteTempFiles(), 3);
    EXPECT_EQ(folders.LeftOverTempFileCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(folders.TemporaryFolder).filePath("sub/kept.ts")));
}

TEST(ProgramFolders, DownloadFolderIsEmptiedAndSideFilesGoAtClose)
{
    testsupport::TempDir dir;
    TProgramFolders folders;
    folders.SetDataFolder(Q(dir / "data"));
    folders.SetupFolders(QString());
    Touch(QDir(folders.DownloadFolder).filePath("update.bin"));
    EXPECT_EQ(folders.ClearDownloadFolder(), 1);
    EXPECT_TRUE(QDir(folders.DownloadFolder).isEmpty());

    const QString thumbnails = QDir(folders.TemporaryFolder).filePath("quick.pic");
    const QString other = QDir(folders.TemporaryFolder).filePath("other.ts");
    for (const QString& f : {folders.PatPmtFileName, folders.MultiFileListName, thumbnails, other})
        Touch(f);
    folders.DeleteSideFiles();
    EXPECT_FALSE(QFileInfo::exists(folders.PatPmtFileName));
    EXPECT_FALSE(QFileInfo::exists(folders.MultiFileListName));
    EXPECT_FALSE(QFileInfo::exists(thumbnails));
    EXPECT_TRUE(QFileInfo::exists(other));
    folders.DeleteSideFiles();  // missing files are no error
}

// A temporary folder that others may write (or that holds the user's own files) is worked in through a
// private sub-folder: the fixed side-file names and the sweep of left-over files never touch what lies
// beside it.
TEST(ProgramFolders, ChosenTempFolderIsWorkedInThroughAPrivateSubFolder)
{
    testsupport::TempDir dir;
    const QString shared = Q(dir / "shared");
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    Touch(shared + "/MultiFile.lst");
    Touch(shared + "/holiday.ts");
    TProgramFolders folders;
    folders.SetDataFolder(Q(dir / "data"));
    folders.SetupFolders(shared);
    const QString own = shared + QStringLiteral("/Tevaro-%1").arg(::getuid());
    ASSERT_EQ(folders.TemporaryFolder, own);
    EXPECT_EQ(Mode(own), 0700u);
    EXPECT_EQ(folders.MultiFileListName, own + "/MultiFile.lst");
    Touch(own + "/quick.pic");
    EXPECT_EQ(folders.LeftOverTempFileCount(), 1);
    EXPECT_EQ(folders.DeleteTempFiles(), 1);
    folders.DeleteSideFiles();
    EXPECT_TRUE(QFileInfo::exists(shared + "/MultiFile.lst"));
    EXPECT_TRUE(QFileInfo::exists(shared + "/holiday.ts"));

    // An existing sub-folder of the user's own loses any access of others.
    ::chmod(QFile::encodeName(own).constData(), 0777);
    EXPECT_EQ(TProgramFolders::PrivateSubFolder(shared), own);
    EXPECT_EQ(Mode(own), 0700u);

    // The default folder is the program's own and is used as it is.
    EXPECT_FALSE(folders.SetTemporaryFolder(folders.DataFolder + "/Temp"));
    EXPECT_EQ(folders.TemporaryFolder, folders.DataFolder + "/Temp");
}

// What stands at the sub-folder's name and is not a folder of the user's own is refused, and the program
// works in its default folder.
TEST(ProgramFolders, PlantedSubFolderIsRefused)
{
    testsupport::TempDir dir;
    const QString shared = Q(dir / "shared");
    const QString elsewhere = Q(dir / "elsewhere");
    QDir().mkpath(shared);
    QDir().mkpath(elsewhere);
    const QString name = shared + QStringLiteral("/Tevaro-%1").arg(::getuid());
    ASSERT_TRUE(QFile::link(elsewhere, name));
    EXPECT_EQ(TProgramFolders::PrivateSubFolder(shared), QString());
    TProgramFolders folders;
    folders.SetDataFolder(Q(dir / "data"));
    EXPECT_FALSE(folders.SetTemporaryFolder(shared));
    EXPECT_EQ(folders.TempFolderChoice, shared);
    EXPECT_EQ(folders.TemporaryFolder, folders.DataFolder + "/Temp");

    QFile::remove(name);
    Touch(name);
    EXPECT_EQ(TProgramFolders::PrivateSubFolder(shared), QString());
    if (::getuid() == 0) {
        // A folder of another user (only root can make one for the test).
        QFile::remove(name);
        QDir().mkpath(name);
        ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 12345, 12345), 0);
        EXPECT_EQ(TProgramFolders::PrivateSubFolder(shared), QString());
    }
}

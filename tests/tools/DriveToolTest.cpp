#include "tools/DriveTool.h"

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

void WriteText(const std::filesystem::path& File, const std::string& Text)
{
    std::filesystem::create_directories(File.parent_path());
    std::ofstream(File) << Text;
}

std::vector<std::string> Entries(const std::filesystem::path& Folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        names.push_back(e.path().filename().string());
    return names;
}

// Whether the file system at Folder opens files for unbuffered access.
bool TakesDirectAccess(const std::filesystem::path& Folder)
{
    const std::string probe = (Folder / "probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_DIRECT, 0600);
    if (fd >= 0)
        ::close(fd);
    ::unlink(probe.c_str());
    return fd >= 0;
}

} // namespace

// Fixed, removable and network file systems are drives; pseudo, memory, optical and image file
// systems are not.
TEST(DriveTool, MountsThatHoldRecordingsAreListed)
{
    testsupport::TempDir dir;
    WriteText(dir / "block/sda/removable", "0\n");
    WriteText(dir / "block/sdb/removable", "1\n");
    WriteText(dir / "block/nvme0n1/removable", "0\n");
    const std::string mountInfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 0:20 / /dev/shm rw - tmpfs tmpfs rw\n"
        "25 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
        "26 22 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
        "27 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
        "28 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "29 22 259:2 / /data rw - ext4 /dev/nvme0n1p2 rw\n"
        "30 22 0:41 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const std::vector<TDriveEntry> drives = TDriveTool::ListDrives(QString::fromStdString(mountInfo), Q(dir / "block"));
    ASSERT_EQ(drives.size(), 4u);
    struct TExpect {
        const char* Root;
        const char* FileSystem;
        bool Removable, Remote;
    } expected[] = {
        {"/", "ext4", false, false},
        {"/media/usb stick", "FAT32", true, false},
        {"/mnt/nas", "nfs4", false, true},
        {"/data", "ext4", false, false},
    };
    for (size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].Root, QString::fromLatin1(expected[i].Root));
        EXPECT_EQ(drives[i].FileSystem, QString::fromLatin1(expected[i].FileSystem)) << expected[i].Root;
        EXPECT_EQ(drives[i].Removable, expected[i].Removable) << expected[i].Root;
        EXPECT_EQ(drives[i].Remote, expected[i].Remote) << expected[i].Root;
    }
    EXPECT_EQ(drives[2].DisplayName, QStringLiteral("server:/export (/mnt/nas)"));
}

TEST(DriveTool, UsedShareOfADrive)
{
    EXPECT_EQ(TDriveTool::UsedPercent(25, 100), 75);
    EXPECT_EQ(TDriveTool::UsedPercent(100, 100), 0);
    EXPECT_EQ(TDriveTool::UsedPercent(0, 100), 100);
    EXPECT_EQ(TDriveTool::UsedPercent(0, 0), 0);
}

// The test writes and reads its files completely, also for sizes that are no whole number of sectors,
// and leaves nothing behind. Where the file system takes no unbuffered access (tmpfs), it measures
// with flushes and says so.
TEST(DriveTool, TheSpeedTestMeasuresAndCleansUp)
{
    testsupport::TempDir dir;
    struct TCase {
        std::filesystem::path Root;
        bool Buffered;
    };
    std::vector<TCase> cases{{dir.Path(), !TakesDirectAccess(dir.Path())}};
    const std::filesystem::path shm = "/dev/shm/tevaro-drive-test-" + std::to_string(::getpid());
    if (std::filesystem::is_directory("/dev/shm") && std::filesystem::create_directory(shm))
        cases.push_back({shm, !TakesDirectAccess(shm)});
    for (const TCase& c : cases) {
        TDriveTool tool;
        tool.TestSizes = {10'000, 4'096, 100, 70'001};
        int waited = 0;
        tool.OnWait = [&waited](int ms) { waited += ms; };
        const TSpeedResult result = tool.DriveSpeedTest(Q(c.Root));
        EXPECT_EQ(result.Status, TSpeedResult::stComplete) << c.Root;
        EXPECT_GT(result.WriteSpeed, 0.0) << c.Root;
        EXPECT_GT(result.ReadSpeed, 0.0) << c.Root;
        EXPECT_EQ(result.Buffered, c.Buffered) << c.Root;
        EXPECT_EQ(waited, 4 * 1'000 + 1'000) << c.Root;
        EXPECT_TRUE(Entries(c.Root).empty()) << c.Root;
        if (c.Root != dir.Path())
            std::filesystem::remove_all(c.Root);
    }
}

// An old test file that cannot be deleted stops the test after the first file; the first file goes
// all the same.
TEST(DriveTool, AnUndeletableOldFileStopsTheTest)
{
    testsupport::TempDir dir;
    const QString root = Q(dir.Path());
    std::filesystem::create_directories(dir / "QvSpeedTest/speedtest2.tmp/inside");
    TDriveTool tool;
    tool.TestSizes = {8'192, 8'192, 8'192, 8'192};
    const TSpeedResult result = tool.DriveSpeedTest(root);
    EXPECT_EQ(result.Status, TSpeedResult::stNotDeleted);
    EXPECT_FALSE(std::filesystem::exists(dir / "QvSpeedTest/speedtest1.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "QvSpeedTest/speedtest2.tmp/inside"));
}

// A root where no folder can be made: status 2, nothing tested.
TEST(DriveTool, NoTestFolderNoTest)
{
    testsupport::TempDir dir;
    std::ofstream(dir / "file") << "x";
    TDriveTool tool;
    EXPECT_EQ(tool.DriveSpeedTest(Q(dir / "file")).Status, TSpeedResult::stNoFolder);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"file"});
}

#include "platform/SystemHelpers.h"

#include "PlatformFixture.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FormatByteSize, ShellSizeTexts)
{
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {532, "532 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1340, "1.30 KB"},  // truncated, not rounded
        {23506, "22.9 KB"},
        {102400, "100 KB"},
        {1024000, "0.97 MB"},  // 1000 KB and more go to the next unit
        {1048575, "0.99 MB"},
        {2400016, "2.28 MB"},
        {123456789, "117 MB"},
        {2400000000LL, "2.23 GB"},
        {1099511627776LL, "1.00 TB"},
        {INT64_MAX, "7.99 EB"},
        {-1340, "-1.30 KB"},
        {INT64_MIN, "-7.99 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteSize(c.bytes, QLocale::c()).toStdString(), c.text) << c.bytes;
    EXPECT_EQ(FormatByteSize(1340, QLocale(QLocale::German)), QStringLiteral("1,30 KB"));
}

TEST(PacketsToSizeText, OneDecimalInTheUnitThatFits)
{
    const struct {
        int64_t packets;
        const char* text;
    } cases[] = {
        {5, "940 B"},
        {6, "1.1 KB"},
        {5'578, "1.0 MB"},                       // 1,048,664 bytes
        {10'000'000, "1.8 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PacketsToSizeText(c.packets, 188, QLocale::c()).toStdString(), c.text) << c.packets;
    // Exactly 1 GiB is still shown in MB.
    EXPECT_EQ(PacketsToSizeText(1'048'576, 1024, QLocale::c()), QStringLiteral("1024.0 MB"));
    EXPECT_EQ(PacketsToSizeText(6, 188, QLocale(QLocale::German)), QStringLiteral("1,1 KB"));
}

TEST(SystemHelpers, AddTrailingBackslash)
{
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("/data")), QStringLiteral("/data/"));
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("/data/")), QStringLiteral("/data/"));
    EXPECT_EQ(AddTrailingBackslash(QStringLiteral("C:\\Data\\")), QStringLiteral("C:\\Data\\"));
    EXPECT_EQ(AddTrailingBackslash(QString()), QString());
    EXPECT_EQ(ScaleForDpi(17), 17);
}

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = qgetenv("HOME");
        data_ = qgetenv("XDG_DATA_HOME");
        hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    }
    void TearDown() override
    {
        ::setenv("HOME", home_.constData(), 1);
        if (hadData_)
            ::setenv("XDG_DATA_HOME", data_.constData(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    QByteArray home_;
    QByteArray data_;
    bool hadData_ = false;
};

TEST_F(DataFolder, IsTheUsersOwnDataFolder)
{
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/srv/data/someone", 1);
    EXPECT_EQ(CommonAppDataFolder(), QStringLiteral("/srv/data/someone"));
    ::setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
    EXPECT_EQ(CommonAppDataFolder(), QStringLiteral("/home/someone/.local/share"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(CommonAppDataFolder(), QStringLiteral("/home/someone/.local/share"));
    ::unsetenv("HOME");
    EXPECT_EQ(CommonAppDataFolder(), QString());
}

TEST(SystemHelpers, ProgramFolderHoldsTheRunningExecutable)
{
    const QString folder = ProgramFolder();
    ASSERT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo::exists(folder + QFileInfo(ProgramFile()).fileName()));
}

TEST(TidyTeletextText, PageFurnitureIsRemoved)
{
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    const QString rule = QStringLiteral(",,,,,,,,,,,,,");
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("l%1").arg(i);
    QStringList bottomRule = twenty;
    bottomRule[14] = rule;
    QStringList earlyBottom = twenty;
    earlyBottom[12] = rule;
    const Case cases[] = {
        {"top rule in line 3", QStringLiteral("a\r\nb\r\nc\r\n") + rule + QStringLiteral("\r\nText\r\n"), QStringLiteral("Text\r\n")},
        {"top rule in line 7 stays", QStringLiteral("0\n1\n2\n3\n4\n5\n6\n") + rule + QStringLiteral("\nText"),
         QStringLiteral("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n") + rule + QStringLiteral("\r\nText\r\n")},
        {"bottom rule from line 13 on",
         bottomRule.join(QLatin1Char('\n')),
         twenty.mid(0, 14).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")},
        {"bottom rule above line 13 stays",
         earlyBottom.join(QLatin1Char('\n')),
         earlyBottom.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")},
        {"page number", QStringLiteral("Film\r\nEnde 150"), QStringLiteral("Film\r\n")},
        {"four digits stay", QStringLiteral("Film\r\nJahr 1500"), QStringLiteral("Film\r\nJahr 1500\r\n")},
        {"trimmed, ? and VPS", QStringLiteral("  Film  \r\n?\r\nVPS\r\n  VPS \r\nx"), QStringLiteral("Film\r\n\r\n\r\nx\r\n")},
        {"##### rows and runs of empty lines",
         QStringLiteral("a\r\n#####x\r\n\r\n\r\n\r\nb\r\n\r\n"), QStringLiteral("a\r\n\r\n\r\n\r\nb\r\n")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TidyTeletextText(c.in).toStdString(), c.out.toStdString()) << c.name;
}

TEST(Volumes, MountOfAPathIsTheLongestCoveringMountPoint)
{
    const QString mountInfo = QStringLiteral(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
        "31 22 8:18 / /media/usb\\040disk rw - ntfs3 /dev/sdb2 rw\n"
        "32 22 0:40 / /media/usbx rw - tmpfs tmpfs rw\n"
        "33 22 0:41 / /media/usb rw - exfat /dev/sdc1 rw\n"
        "bad line\n");
    struct Case {
        const char* path;
        const char* mount;
        const char* type;
    };
    for (const Case& c : {Case{"/home/x.ts", "/", "ext4"}, Case{"/media/usb/rec.ts", "/media/usb", "exfat"},
                          Case{"/media/usb disk/rec.ts", "/media/usb disk", "ntfs3"},
                          Case{"/media/usbx", "/media/usbx", "tmpfs"}, Case{"/media/usbdisk", "/", "ext4"}}) {
        const std::optional<TMountEntry> entry = MountEntryForPath(mountInfo, QLatin1String(c.path));
        ASSERT_TRUE(entry) << c.path;
        EXPECT_EQ(entry->MountPoint, QString::fromUtf8(c.mount)) << c.path;
        EXPECT_EQ(entry->FileSystemType, QLatin1String(c.type)) << c.path;
    }
    EXPECT_EQ(VolumeFileSystemName(QStringLiteral("ntfs3")), QStringLiteral("NTFS"));
    EXPECT_EQ(VolumeFileSystemName(QStringLiteral("vfat")), QStringLiteral("FAT32"));
    EXPECT_EQ(VolumeFileSystemName(QStringLiteral("ext4")), QStringLiteral("ext4"));
    EXPECT_FALSE(DriveFileSystemName(QStringLiteral("/tmp")).isEmpty());
    EXPECT_FALSE(DriveFileSystemName(QStringLiteral("/tmp/does/not/exist")).isEmpty());
}

TEST(Volumes, LabelComesFromTheLinkToTheDevice)
{
    testsupport::TempDir dir;
    const QString root = QString::fromStdString(dir.Path().string());
    const QString device = root + QStringLiteral("/sdb1");
    QFile(device).open(QIODevice::WriteOnly);
    QDir().mkpath(root + QStringLiteral("/by-label"));
    QFile::link(device, root + QStringLiteral("/by-label/My\\x20Films"));
    QFile::link(root + QStringLiteral("/other"), root + QStringLiteral("/by-label/Other"));
    EXPECT_EQ(VolumeLabelOfSource(device, root + QStringLiteral("/by-label")), QStringLiteral("My Films"));
    EXPECT_EQ(VolumeLabelOfSource(QStringLiteral("tmpfs"), root + QStringLiteral("/by-label")), QString());
    EXPECT_EQ(VolumeLabelOfSource(root + QStringLiteral("/none"), root + QStringLiteral("/by-label")), QString());
}

TEST(RunAndWait, ResultCodes)
{
    EXPECT_EQ(RunAndWait(QStringLiteral("no-such-program-tevaro"), {}, QString(), true), -1);
    EXPECT_EQ(RunAndWait(QStringLiteral("no-such-program-tevaro"), {}, QString(), false), -1);
    int exitCode = -1;
    EXPECT_EQ(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 5")}, QString(), true, &exitCode), 0);
    EXPECT_EQ(exitCode, 5);
    EXPECT_EQ(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, QString(), true), -1);
    EXPECT_EQ(RunAndWait(QStringLiteral("true"), {}, QString(), false), 0);
}

TEST(RunAndWait, ArgumentsReachTheProgramUnchangedAndAProgramInTheFolderWins)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    const QString script = folder + QStringLiteral("/tool");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s' \"$1\" > out.txt\n");
    }
    QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString hostile = QStringLiteral("a b; touch pwned $(touch pwned2) \"'");
    ASSERT_EQ(RunAndWait(QStringLiteral("tool"), {hostile}, folder, true), 0);
    QFile out(folder + QStringLiteral("/out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), hostile);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned2")));
}

TEST(Shutdown, NotPossibleWithoutASystemBus)
{
    const QString none = QStringLiteral("unix:path=/nonexistent/tevaro-bus");
    EXPECT_FALSE(RequestPowerOff(none, false));
    EXPECT_FALSE(RequestPowerOff(none, true));
}

} // namespace

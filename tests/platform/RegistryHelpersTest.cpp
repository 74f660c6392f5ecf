#include "platform/RegistryHelpers.h"
#include "platform/RegistryStore.h"

#include "PlatformFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

const QString Key = QStringLiteral("\\Software\\Quorvin\\Tevaro\\Settings");

using RegistryHelpers = RegistryFixture;

TEST_F(RegistryHelpers, MissingFileKeyOrValueReadsEmpty)
{
    for (bool withKey : {false, true}) {
        if (withKey) {
            ASSERT_TRUE(WriteRegInteger(Key, QStringLiteral("Other"), 5));
        }
        EXPECT_FALSE(RegValueExists(Key, QStringLiteral("X")));
        EXPECT_FALSE(ReadRegBool(Key, QStringLiteral("X")));
        EXPECT_EQ(ReadRegInteger(Key, QStringLiteral("X")), 0);
        EXPECT_EQ(ReadRegString(Key, QStringLiteral("X")), QString());
        EXPECT_EQ(ReadRegFloat(Key, QStringLiteral("X")), 0.0);
        QByteArray stream("untouched");
        EXPECT_FALSE(ReadRegBinary(Key, QStringLiteral("X"), stream));
        EXPECT_EQ(stream, QByteArray("untouched"));
    }
    EXPECT_FALSE(RegKeyExists(QStringLiteral("\\Software\\Nothing")));
}

TEST_F(RegistryHelpers, ValuesReadBackAsWritten)
{
    ASSERT_TRUE(WriteRegBool(Key, QStringLiteral("B"), true));
    ASSERT_TRUE(WriteRegInteger(Key, QStringLiteral("I"), -123456));
    ASSERT_TRUE(WriteRegString(Key, QStringLiteral("S"), QStringLiteral("a.ts\r\nb ä.ts\r\n")));
    ASSERT_TRUE(WriteRegFloat(Key, QStringLiteral("F"), 45291.75));
    ASSERT_TRUE(WriteRegBinary(Key, QStringLiteral("Bin"), QByteArray("\0\1\2\xFF", 4)));

    EXPECT_TRUE(ReadRegBool(Key, QStringLiteral("b")));
    EXPECT_EQ(ReadRegInteger(Key, QStringLiteral("I")), -123456);
    EXPECT_EQ(ReadRegString(Key, QStringLiteral("S")), QStringLiteral("a.ts\r\nb ä.ts\r\n"));
    EXPECT_EQ(ReadRegFloat(Key, QStringLiteral("F")), 45291.75);
    QByteArray stream;
    EXPECT_TRUE(ReadRegBinary(Key, QStringLiteral("Bin"), stream));
    EXPECT_EQ(stream, QByteArray("\0\1\2\xFF", 4));
    // Any non-zero DWORD is true.
    ASSERT_TRUE(WriteRegInteger(Key, QStringLiteral("B"), 7));
    EXPECT_TRUE(ReadRegBool(Key, QStringLiteral("B")));
    ASSERT_TRUE(WriteRegBool(Key, QStringLiteral("B"), false));
    EXPECT_FALSE(ReadRegBool(Key, QStringLiteral("B")));
}

TEST_F(RegistryHelpers, ValueOfAnotherTypeReadsAsMissing)
{
    ASSERT_TRUE(WriteRegString(Key, QStringLiteral("Str"), QStringLiteral("12")));
    ASSERT_TRUE(WriteRegInteger(Key, QStringLiteral("Int"), 12));
    ASSERT_TRUE(WriteRegBinary(Key, QStringLiteral("Seven"), QByteArray(7, '\1')));
    ASSERT_TRUE(WriteRegBinary(Key, QStringLiteral("Empty"), QByteArray()));

    EXPECT_EQ(ReadRegInteger(Key, QStringLiteral("Str")), 0);
    EXPECT_FALSE(ReadRegBool(Key, QStringLiteral("Str")));
    EXPECT_EQ(ReadRegString(Key, QStringLiteral("Int")), QString());
    EXPECT_EQ(ReadRegFloat(Key, QStringLiteral("Int")), 0.0);
    EXPECT_EQ(ReadRegFloat(Key, QStringLiteral("Seven")), 0.0);
    QByteArray stream("keep");
    EXPECT_FALSE(ReadRegBinary(Key, QStringLiteral("Int"), stream));
    EXPECT_FALSE(ReadRegBinary(Key, QStringLiteral("Empty"), stream));
    EXPECT_EQ(stream, QByteArray("keep"));
    // Still there: existence does not depend on the type, and a write replaces any type.
    EXPECT_TRUE(RegValueExists(Key, QStringLiteral("Str")));
    ASSERT_TRUE(WriteRegInteger(Key, QStringLiteral("Str"), 3));
    EXPECT_EQ(ReadRegInteger(Key, QStringLiteral("Str")), 3);
}

TEST_F(RegistryHelpers, WritesCreateMissingParentKeys)
{
    ASSERT_TRUE(WriteRegInteger(QStringLiteral("\\Software\\Quorvin\\Tevaro\\Deep\\Er"), QStringLiteral("V"), 1));
    for (const char* key : {"\\Software", "\\Software\\Quorvin", "\\Software\\Quorvin\\Tevaro",
                            "\\software\\quorvin\\tevaro\\deep", "\\Software\\Quorvin\\Tevaro\\Deep\\Er"})
        EXPECT_TRUE(RegKeyExists(QLatin1String(key))) << key;
    const QByteArray text = ReadText(userFile_);
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Quorvin]\n")) << text.toStdString();
}

TEST_F(RegistryHelpers, DeleteCreatesAMissingKeyAndTellsWhetherTheValueExisted)
{
    const QString positions = QStringLiteral("\\Software\\Quorvin\\Tevaro\\Positions");
    EXPECT_FALSE(DeleteRegValue(positions, QStringLiteral("MainForm_Top")));
    EXPECT_TRUE(RegKeyExists(positions));  // a key without values
    ASSERT_TRUE(WriteRegInteger(positions, QStringLiteral("MainForm_Top"), 10));
    EXPECT_TRUE(DeleteRegValue(positions, QStringLiteral("mainform_top")));
    EXPECT_FALSE(RegValueExists(positions, QStringLiteral("MainForm_Top")));
    EXPECT_FALSE(DeleteRegValue(positions, QStringLiteral("MainForm_Top")));
}

TEST_F(RegistryHelpers, EveryReadSeesTheFileAsItIsNow)
{
    ASSERT_TRUE(WriteRegString(Key, QStringLiteral("Language"), QStringLiteral("GER")));
    EXPECT_EQ(ReadRegString(Key, QStringLiteral("Language")), QStringLiteral("GER"));
    // Another process replaces the file.
    WriteText(userFile_, "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings]\n\"Language\"=\"ENG\"\n");
    EXPECT_EQ(ReadRegString(Key, QStringLiteral("Language")), QStringLiteral("ENG"));
    // At once again, with a text of the same length: what was read before is no answer now.
    WriteText(userFile_, "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings]\n\"Language\"=\"FRA\"\n");
    EXPECT_EQ(ReadRegString(Key, QStringLiteral("Language")), QStringLiteral("FRA"));
}

TEST_F(RegistryHelpers, DamagedFileIsCopiedAsideBeforeItIsReplaced)
{
    const QByteArray damaged = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings]\n"
                               "\"Language\"=\"GER\"\n\"Broken\"=dword:zz\n";
    WriteText(userFile_, damaged);
    EXPECT_EQ(ReadRegString(Key, QStringLiteral("Language")), QStringLiteral("GER"));
    ASSERT_TRUE(WriteRegBool(Key, QStringLiteral("PlaySound"), false));
    EXPECT_EQ(ReadRegString(Key, QStringLiteral("Language")), QStringLiteral("GER"));

    const QStringList aside = QDir(QString::fromStdString(dir_.Path().string()))
                                  .entryList({QStringLiteral("registry.reg.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadText(Path(aside.first().toStdString())), damaged);
}

TEST_F(RegistryHelpers, NamesWithLineEndsAreRefused)
{
    EXPECT_FALSE(WriteRegInteger(Key, QStringLiteral("A\nB"), 1));
    EXPECT_FALSE(WriteRegInteger(Key + QStringLiteral("\r\n[HKEY_CURRENT_USER\\X]"), QStringLiteral("A"), 1));
    EXPECT_FALSE(RegKeyExists(QStringLiteral("\\X")));
    ASSERT_TRUE(WriteRegInteger(Key, QStringLiteral("Good"), 1));
    TRegFile file;
    EXPECT_TRUE(file.Parse(ReadText(userFile_)));
}

TEST_F(RegistryHelpers, UnwritableStoreReturnsFalse)
{
    const QString blocker = Path("file");
    WriteText(blocker, "x");
    ::setenv("TEVARO_REGISTRY", (blocker + QStringLiteral("/registry.reg")).toLocal8Bit().constData(), 1);
    EXPECT_FALSE(WriteRegInteger(Key, QStringLiteral("V"), 1));
    EXPECT_FALSE(DeleteRegValue(Key, QStringLiteral("V")));
    EXPECT_EQ(ReadRegInteger(Key, QStringLiteral("V")), 0);
}

// Run by TwoProcessesNeverLoseEachOthersValues in child processes.
TEST_F(RegistryHelpers, DISABLED_ChildWriter)
{
    const QString prefix = QString::fromLocal8Bit(qgetenv("TEVARO_CHILD_PREFIX"));
    const QString file = QString::fromLocal8Bit(qgetenv("TEVARO_CHILD_REGISTRY"));
    ASSERT_FALSE(prefix.isEmpty());
    ::setenv("TEVARO_REGISTRY", file.toLocal8Bit().constData(), 1);
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(WriteRegInteger(Key, prefix + QString::number(i), i));
}

TEST_F(RegistryHelpers, TwoProcessesNeverLoseEachOthersValues)
{
    const QStringList prefixes{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& prefix : prefixes) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TEVARO_CHILD_PREFIX"), prefix);
        env.insert(QStringLiteral("TEVARO_CHILD_REGISTRY"), userFile_);
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=RegistryHelpers.DISABLED_ChildWriter")});
        children.push_back(std::move(child));
    }
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    for (const QString& prefix : prefixes) {
        for (int i = 0; i < 25; ++i)
            EXPECT_TRUE(RegValueExists(Key, prefix + QString::number(i))) << (prefix + QString::number(i)).toStdString();
    }
}

TEST_F(RegistryHelpers, SettingsBackupIsAnEditorExportThatTheStoreReadsBack)
{
    ASSERT_TRUE(WriteRegString(Key, QStringLiteral("Language"), QStringLiteral("GER")));
    ASSERT_TRUE(WriteRegFloat(Key, QStringLiteral("LastUpdateMessage_Date"), 45000.5));
    ASSERT_TRUE(WriteRegString(QStringLiteral("\\Software\\Quorvin\\Tevaro\\Last"), QStringLiteral("FileOpenedHistory"),
                               QStringLiteral("/a.ts\r\n/b.ts\r\n")));
    ASSERT_TRUE(WriteRegInteger(QStringLiteral("\\Software\\Elsewhere"), QStringLiteral("X"), 1));

    const QString backup = Path("TevaroSettings.reg");
    ASSERT_TRUE(ExportRegistryKey(backup, QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro")));
    const QByteArray bytes = ReadText(backup);
    ASSERT_TRUE(bytes.startsWith(QByteArray("\xFF\xFEW\0i\0n\0", 8)));

    TRegistryStore store(backup, QStringLiteral("HKEY_CURRENT_USER"), true);
    EXPECT_EQ(store.Value(Key, QStringLiteral("Language"))->AsString(), QStringLiteral("GER"));
    EXPECT_EQ(store.Value(QStringLiteral("\\Software\\Quorvin\\Tevaro\\Last"), QStringLiteral("FileOpenedHistory"))->AsString(),
              QStringLiteral("/a.ts\r\n/b.ts\r\n"));
    EXPECT_EQ(store.Value(Key, QStringLiteral("LastUpdateMessage_Date")),
              TRegistryStore::CurrentUser().Value(Key, QStringLiteral("LastUpdateMessage_Date")));
    EXPECT_FALSE(store.KeyExists(QStringLiteral("\\Software\\Elsewhere")));

    // A key without its root is a key of the current user.
    ASSERT_TRUE(ExportRegistryKey(Path("relative.reg"), QStringLiteral("\\Software\\Quorvin\\Tevaro")));
    EXPECT_EQ(ReadText(Path("relative.reg")), bytes);

    EXPECT_FALSE(ExportRegistryKey(Path("none.reg"), QStringLiteral("HKEY_CURRENT_USER\\Software\\Missing")));
    EXPECT_FALSE(QFileInfo::exists(Path("none.reg")));
}

TEST_F(RegistryHelpers, MachineValuesComeFromTheMachineFileOnly)
{
    WriteText(machineFile_, "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n@=\"default text\"\n\"Count\"=dword:0000002a\n");
    EXPECT_TRUE(MachineRegValueExists(QStringLiteral("\\SOFTWARE\\Vendor"), QStringLiteral("count")));
    EXPECT_EQ(ReadMachineRegInteger(QStringLiteral("\\SOFTWARE\\Vendor"), QStringLiteral("Count")), 42);
    EXPECT_EQ(ReadMachineRegString(QStringLiteral("\\SOFTWARE\\Vendor"), QString()), QStringLiteral("default text"));
    EXPECT_EQ(ReadMachineRegString(QStringLiteral("\\SOFTWARE\\Vendor"), QStringLiteral("Count")), QString());
    EXPECT_FALSE(MachineRegValueExists(QStringLiteral("\\SOFTWARE\\Vendor"), QStringLiteral("Missing")));
    // The user store does not see it, and the machine store cannot be written.
    EXPECT_FALSE(RegKeyExists(QStringLiteral("\\SOFTWARE\\Vendor")));
    EXPECT_FALSE(TRegistryStore::LocalMachine().SetValue(QStringLiteral("\\SOFTWARE\\Vendor"), QStringLiteral("X"),
                                                         TRegValue::Dword(1)));
}

TEST_F(RegistryHelpers, AppPathsEntryResolvesToTheProgramOnPath)
{
    const QString bin = Path("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString program = bin + QStringLiteral("/tevarotool");
    WriteText(program, "#!/bin/sh\n");
    QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    ::setenv("PATH", (bin + QStringLiteral(":") + QString::fromLocal8Bit(oldPath)).toLocal8Bit().constData(), 1);

    const QString appPaths = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
    EXPECT_EQ(ReadMachineRegString(appPaths + QStringLiteral("TevaroTool.exe"), QString()), program);
    EXPECT_EQ(ReadMachineRegString(appPaths + QStringLiteral("tevarotool.exe"), QStringLiteral("Path")), bin);
    EXPECT_TRUE(MachineRegValueExists(appPaths + QStringLiteral("tevarotool.exe"), QString()));
    EXPECT_FALSE(MachineRegValueExists(appPaths + QStringLiteral("nosuchtool12345.exe"), QString()));
    EXPECT_EQ(ReadMachineRegString(appPaths + QStringLiteral("nosuchtool12345.exe"), QString()), QString());

    // An entry in the machine file wins over PATH.
    WriteText(machineFile_, "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tevarotool.exe]\n"
                            "@=\"/opt/tool/tevarotool\"\n");
    EXPECT_EQ(ReadMachineRegString(appPaths + QStringLiteral("tevarotool.exe"), QString()), QStringLiteral("/opt/tool/tevarotool"));
    ::setenv("PATH", oldPath.constData(), 1);
}

} // namespace

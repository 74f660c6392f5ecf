/*
 * Checks where TOutsideMuxers looks for tsMuxeR and mkvmerge and which place wins. The fixture
 * gives each test its own settings files and a PATH with a single folder, so programs installed on
 * the machine cannot be found. The tests then create small scripts and settings step by step and
 * search again after each change. Searches often reuse one object, so a result must replace the
 * one before.
 */
#include "media/OutsideMuxers.h"
#include "shell/RegistrySettingLookup.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A settings store, a machine store and a PATH of the test's own, with programs made as the case needs.
class OutsideMuxersTest : public ::testing::Test {
protected:
    // The two variables have to point into the test's folder before WriteRegString runs, or the
    // setting would land in another store. The old PATH is kept for TearDown, because the
    // environment is shared by the whole test process.
    void SetUp() override
    {
        ::setenv("TEVARO_REGISTRY", Path("registry.reg").toLocal8Bit().constData(), 1);
        ::setenv("TEVARO_MACHINE_REGISTRY", Path("machine.reg").toLocal8Bit().constData(), 1);
        oldPath_ = qgetenv("PATH");
        QDir().mkpath(Path("bin"));
        qputenv("PATH", Path("bin").toLocal8Bit());
        WriteRegString(SettingsKey, QStringLiteral("Language"), QStringLiteral("ENG"));
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath_);
        ::unsetenv("TEVARO_REGISTRY");
        ::unsetenv("TEVARO_MACHINE_REGISTRY");
    }
    QString Path(const QString& name) const { return QString::fromStdString(dir_.Path().string()) + QLatin1Char('/') + name; }
    // Writes a script that just succeeds, creating its folder when needed, and returns the full
    // path for comparison with the search result. setPermissions replaces the whole set of rights,
    // so with executable false no execute bit remains.
    QString MakeProgram(const QString& name, bool executable = true) const
    {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so no program or setting carries over
    // to the next one.
    testsupport::TempDir dir_;
    QByteArray oldPath_;
};

TEST_F(OutsideMuxersTest, TsMuxerComesFromTheSettingThenTheProgramFolderThenPath)
{
    // The places are filled from the weakest to the strongest and the earlier programs stay, so
    // each step proves that the new place wins over those before it.
    TOutsideMuxers muxers;
    muxers.FindTsMuxer(Path("program/"), RegistrySettingLookup());
    EXPECT_FALSE(muxers.TsMuxerFound);
    EXPECT_TRUE(muxers.TsMuxerPath.isEmpty());

    const QString onPath = MakeProgram(QStringLiteral("bin/tsMuxeR"));
    muxers.FindTsMuxer(Path("program/"), RegistrySettingLookup());
    EXPECT_TRUE(muxers.TsMuxerFound);
    EXPECT_EQ(muxers.TsMuxerPath, onPath);

    // Spelled in lower case, unlike the one on PATH: both names are accepted.
    const QString beside = MakeProgram(QStringLiteral("program/tsmuxer"));
    muxers.FindTsMuxer(Path("program/"), RegistrySettingLookup());
    EXPECT_EQ(muxers.TsMuxerPath, beside);

    // The setting names the program file itself, so its name is free.
    const QString chosen = MakeProgram(QStringLiteral("elsewhere/my-tsmuxer"));
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::TSMuxer_Path), chosen);
    muxers.FindTsMuxer(Path("program/"), RegistrySettingLookup());
    EXPECT_TRUE(muxers.TsMuxerFound);
    EXPECT_EQ(muxers.TsMuxerPath, chosen);

    // A setting that names a missing file falls back to the program folder.
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::TSMuxer_Path), Path("gone/tsMuxeR"));
    muxers.FindTsMuxer(Path("program/"), RegistrySettingLookup());
    EXPECT_EQ(muxers.TsMuxerPath, beside);
}

TEST_F(OutsideMuxersTest, AFileThatCannotRunIsNoMuxer)
{
    // The files exist under the right names and in the right places; the missing execute bit alone
    // must rule them out.
    MakeProgram(QStringLiteral("program/tsMuxeR"), false);
    MakeProgram(QStringLiteral("tools/mkvmerge"), false);
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::MKVToolnix_Path), Path("tools"));
    TOutsideMuxers muxers;
    muxers.FindTsMuxer(Path("program/"), RegistrySettingLookup());
    muxers.FindMkvMerge(RegistrySettingLookup());
    EXPECT_FALSE(muxers.TsMuxerFound);
    EXPECT_FALSE(muxers.MkvMergeFound);
    EXPECT_TRUE(muxers.MkvMergePath.isEmpty());
}

TEST_F(OutsideMuxersTest, MkvMergeComesFromTheSettingsFolderElseBesideTheGui)
{
    TOutsideMuxers muxers;
    muxers.FindMkvMerge(RegistrySettingLookup());
    EXPECT_FALSE(muxers.MkvMergeFound);

    // The GUI's App Paths entry is answered from PATH; mkvmerge lies beside it.
    const QString onPath = MakeProgram(QStringLiteral("bin/mkvmerge"));
    muxers.FindMkvMerge(RegistrySettingLookup());
    EXPECT_TRUE(muxers.MkvMergeFound);
    EXPECT_EQ(muxers.MkvMergePath, onPath);

    // A folder without mkvmerge: the one beside the GUI.
    QDir().mkpath(Path("empty"));
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::MKVToolnix_Path), Path("empty"));
    muxers.FindMkvMerge(RegistrySettingLookup());
    EXPECT_EQ(muxers.MkvMergePath, onPath);

    // This setting names a folder in which mkvmerge is looked for, unlike the tsMuxeR setting. The
    // copy on PATH is still there and must lose.
    const QString own = MakeProgram(QStringLiteral("mkvtoolnix/mkvmerge"));
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::MKVToolnix_Path), Path("mkvtoolnix"));
    muxers.FindMkvMerge(RegistrySettingLookup());
    EXPECT_TRUE(muxers.MkvMergeFound);
    EXPECT_EQ(muxers.MkvMergePath, own);
}

TEST_F(OutsideMuxersTest, WithoutGuiOrFolderMkvMergeIsNotFound)
{
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::MKVToolnix_Path), Path("missing-folder"));
    TOutsideMuxers muxers;
    // Stale values from an earlier search: a search without result has to reset both the flag and
    // the path.
    muxers.MkvMergeFound = true;
    muxers.MkvMergePath = QStringLiteral("/stale");
    muxers.FindMkvMerge(RegistrySettingLookup());
    EXPECT_FALSE(muxers.MkvMergeFound);
    EXPECT_TRUE(muxers.MkvMergePath.isEmpty());
}

} // namespace

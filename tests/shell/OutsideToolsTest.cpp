/*
 * Checks how TOutsideTools finds the programs tsMuxeR and mkvmerge and reads the version from
 * their output. The finder tests put small executable files into a temporary folder, store a path
 * in the settings and then look at the availability flag and the path found. The version parsers
 * are static and are tested with plain strings.
 */
#include "shell/OutsideTools.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include "shell/OwnRegistryFixture.h"

#include <QDir>
#include <QFile>

namespace {

class OutsideToolsTest : public OwnRegistryFixture {
protected:
    // Creates an executable file below the test folder, with its parent folders, and returns its
    // full path. The execute permission matters, because a file without it is not accepted as a
    // program.
    QString Program(const std::string& name)
    {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        testsupport::WriteFileBytes(dir_ / name, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
};

} // namespace

TEST(OutsideTools, VersionBanners)
{
    struct TCase {
        const char* Output;
        const char* Version;
    };
    // The version ends before the full stop that closes the sentence, so "2.6.16." gives 2.6.16.
    // Without the word "version" the trimmed output itself is returned.
    const TCase cases[] = {
        {"tsMuxeR version 2.6.16. github.com/justdan96/tsMuxer\ntsMuxeR is a simple program to mux ...\n", "2.6.16"},
        {"Network Optix tsMuxeR.  Version 2.6.12. http://www.networkoptix.com\r\nusage: ...", "2.6.12"},
        {"tsMuxeR version git-2c6b2a3. github.com/justdan96/tsMuxer", "git-2c6b2a3"},
        {"  no banner at all  ", "no banner at all"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TOutsideTools::ParseTsMuxerVersion(QString::fromUtf8(c.Output)), QString::fromUtf8(c.Version)) << c.Output;
    EXPECT_EQ(TOutsideTools::ParseMkvMergeVersion(QStringLiteral("mkvmerge v74.0.0 ('You Oughta Know') 64-bit\n")),
              QStringLiteral("74.0.0"));
    // Unlike the tsMuxeR parser, this one returns an empty string when it finds no version.
    EXPECT_EQ(TOutsideTools::ParseMkvMergeVersion(QStringLiteral("bash: mkvmerge: not found")), QString());
}

TEST_F(OutsideToolsTest, TsMuxerFromTheSettingThenTheProgramFolder)
{
    const QString own = Program("program/tsMuxeR");
    const QString chosen = Program("chosen/tsMuxeR");
    TOutsideTools tools;
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::TSMuxer_Path), chosen));
    // Both programs exist at this point, so the result shows that the setting comes before the
    // program folder.
    tools.FindTsMuxer(Path("program"));
    EXPECT_TRUE(tools.TsMuxerAvailable);
    EXPECT_EQ(tools.TsMuxerPath, chosen);

    // A setting that names nothing falls back to the program folder.
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::TSMuxer_Path), Path("gone/tsMuxeR")));
    tools.FindTsMuxer(Path("program"));
    EXPECT_EQ(tools.TsMuxerPath, own);

    QFile::remove(own);
    const QByteArray path = qgetenv("PATH");
    // PATH points to a folder the test does not create, so a tsMuxeR installed on the machine
    // cannot be found. It is put back right after the call because the environment belongs to the
    // whole process.
    qputenv("PATH", QFile::encodeName(Path("empty")));
    tools.FindTsMuxer(Path("program"));
    qputenv("PATH", path);
    EXPECT_FALSE(tools.TsMuxerAvailable);
    // The path from the earlier search must be cleared as well, not only the flag.
    EXPECT_TRUE(tools.TsMuxerPath.isEmpty());
}

TEST_F(OutsideToolsTest, MkvMergeFromTheChosenFolder)
{
    const QString mkvmerge = Program("mkvtoolnix/mkvmerge");
    // This setting names the folder that holds mkvmerge, while the one for tsMuxeR names the
    // program file itself.
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::MKVToolnix_Path), Path("mkvtoolnix")));
    TOutsideTools tools;
    tools.FindMkvMerge();
    EXPECT_TRUE(tools.MkvMergeAvailable);
    EXPECT_EQ(tools.MkvMergePath, mkvmerge);
    EXPECT_EQ(TOutsideTools::MkvMergeInFolder(Path("nowhere")), QString());
    // A file that is not executable is no program.
    QFile::setPermissions(mkvmerge, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(TOutsideTools::MkvMergeInFolder(Path("mkvtoolnix")), QString());
}

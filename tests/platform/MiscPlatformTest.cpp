/*
 * Exercises the platform layer against the real machine: processes are started, files are written
 * to temporary folders, and a version text is stored and read back through the settings functions.
 * Each test builds its own objects and shares no variables with the others. Where work finishes
 * later, the test first waits for the thread or pumps the command's output, and only then checks
 * the results. The external programs used are sh, echo and sleep, so these must be on the search
 * path.
 */
#include "platform/DirectXVersionThread.h"
#include "platform/DosCommand.h"
#include "platform/EventLog.h"
#include "platform/PlayerDebugLog.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SystemFacts.h"

#include "PlatformFixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(EventLog, EntryNamesItsEventId)
{
    // The carriage return inside the text must survive; only the "Event ID 3: " prefix is added.
    EXPECT_EQ(EventLogMessage(QStringLiteral("Application directory error! \rPath: /x"), 3),
              QStringLiteral("Event ID 3: Application directory error! \rPath: /x"));
    // Format directives in the text are text, not directives.
    WriteEventLog(QStringLiteral("Tevaro"), QStringLiteral("test entry %s%n%x"), EventLogInformation, 2134);
}

TEST(SystemFacts, VersionText)
{
    TSystemVersionFacts facts;
    facts.Name = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    facts.Major = 6;
    facts.Minor = 1;
    facts.Build = 0;
    facts.Extra = QStringLiteral("6.1.0-18-amd64 x86_64");
    EXPECT_EQ(FormatVersionText(facts, false),
              QStringLiteral("Debian GNU/Linux 12 (bookworm)  Version 6.1 Build 0 6.1.0-18-amd64 x86_64"));
    // The flag puts " x64" straight after the name, before the two spaces that lead into
    // "Version"; the rest of the text stays the same.
    EXPECT_EQ(FormatVersionText(facts, true),
              QStringLiteral("Debian GNU/Linux 12 (bookworm) x64  Version 6.1 Build 0 6.1.0-18-amd64 x86_64"));
    EXPECT_FALSE(IsWow64());
    EXPECT_FALSE(IsWindows8());
    EXPECT_FALSE(IsMediaCenter());
}

TEST(SystemFacts, OsReleaseName)
{
    testsupport::TempDir dir;
    const QString file = QString::fromStdString((dir / "os-release").string());
    struct Case {
        const char* text;
        const char* name;
    };
    // PRETTY_NAME wins over NAME. Without it, NAME and VERSION are joined by a space with the
    // quotes stripped, so Fedora and '39 (Workstation)' give "Fedora 39 (Workstation)". An empty
    // file falls back to "Linux".
    for (const Case& c : {Case{"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
                          Case{"NAME=Fedora\nVERSION='39 (Workstation)'\n", "Fedora 39 (Workstation)"},
                          Case{"", "Linux"}}) {
        RegistryFixture::WriteText(file, c.text);
        EXPECT_EQ(ReadSystemVersionFacts(file).Name, QString::fromUtf8(c.name)) << c.text;
    }
    // Without a path the facts come from the running system, so only properties that hold on
    // differing machines are checked.
    const TSystemVersionFacts running = ReadSystemVersionFacts();
    EXPECT_GT(running.Major, 0);
    EXPECT_TRUE(GetWindowsVersionText().contains(QStringLiteral("  Version ")));
}

using DirectXVersion = RegistryFixture;

TEST_F(DirectXVersion, FirstStartStoresAtOnceLaterStartsRefreshInTheBackground)
{
    const QString name = QLatin1String(Setting::DirectXVersion);
    const QString current = GetDirectXVersion();
    EXPECT_TRUE(current.startsWith(QStringLiteral("GStreamer "))) << current.toStdString();

    // With no stored value, the current version is returned and is already in the settings,
    // without any Wait on the thread.
    TDirectXVersionThread first;
    EXPECT_EQ(DirectXVersionAtStart(first), current);
    EXPECT_EQ(ReadRegString(SettingsKey, name), current);

    // An outdated value is planted so that the stored text and the freshly read one can be told
    // apart.
    ASSERT_TRUE(WriteRegString(SettingsKey, name, QStringLiteral("GStreamer 0.10")));
    TDirectXVersionThread second;
    EXPECT_EQ(DirectXVersionAtStart(second), QStringLiteral("GStreamer 0.10"));
    // The thread replaces the stored value, so reading it before Wait returns would race with that
    // write.
    second.Wait();
    EXPECT_EQ(ReadRegString(SettingsKey, name), current);
}

// Records what it is told instead of playing anything: closes are counted, while the file name and
// debug flag keep the last value set.
class FakePlayer : public IPlayerDebugLog {
public:
    void CloseDebugLog() override { ++closed; }
    void SetDebugFileName(const QString& fileName) override { this->fileName = fileName; }
    void SetDebug(bool debug) override { this->debug = debug; }
    int closed = 0;
    QString fileName;
    bool debug = false;
};

TEST(PlayerDebugLog, OldLogIsClosedAndDeleted)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    FakePlayer player;
    EXPECT_EQ(EnablePlayerDebugLog(folder, player), folder + QStringLiteral("/DirectXdebug.log"));
    EXPECT_EQ(player.closed, 0);
    EXPECT_TRUE(player.debug);
    // The fake never creates a log, so the test puts one at the path it was given; the second call
    // then has an old file to close and delete.
    RegistryFixture::WriteText(player.fileName, "old");
    EnablePlayerDebugLog(folder, player);
    EXPECT_EQ(player.closed, 1);
    EXPECT_FALSE(QFile::exists(player.fileName));
}

TEST(DosCommand, DeliversEachOutputLineAndTheEnd)
{
    TDosCommand command;
    QStringList lines;
    int terminated = 0;
    command.OnNewLine = [&](TDosCommand* sender, const QString& line) {
        EXPECT_EQ(sender, &command);
        lines << line;
    };
    command.OnTerminated = [&](TDosCommand*) { ++terminated; };
    command.SetProgram(QStringLiteral("sh"));
    // Each part covers one line ending: LF, CR LF counted as a single end with no empty line after
    // it, a lone CR, and "last" with no ending at all, which must still be delivered. Standard
    // error arrives through the same callback.
    command.SetArguments({QStringLiteral("-c"), QStringLiteral("printf 'one\\ntwo\\r\\n'; printf 'err\\n' >&2; printf 'Progress: 5%%\\rProgress: 9%%\\r'; printf 'last'; exit 3")});
    ASSERT_TRUE(command.Execute());
    while (command.IsRunning())
        command.ProcessOutput(50);
    // mkvmerge rewrites its progress line in place: a lone CR ends a line too.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("err"), QStringLiteral("Progress: 5%"),
                                  QStringLiteral("Progress: 9%"), QStringLiteral("last")}));
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(command.ExitCode(), 3);
    EXPECT_FALSE(command.IsRunning());
}

TEST(DosCommand, ArgumentsAreNeverReadByAShellAndStopEndsTheProgram)
{
    TDosCommand echo;
    QStringList lines;
    echo.OnNewLine = [&](TDosCommand*, const QString& line) { lines << line; };
    echo.SetProgram(QStringLiteral("echo"));
    // One argument with spaces, substitutions, a pipe and quotes must reach echo as a single
    // unchanged string; a shell would have run id.
    echo.SetArguments({QStringLiteral("$(id) `id`; | \"x\"")});
    ASSERT_TRUE(echo.Execute());
    while (echo.ProcessOutput(50)) {
    }
    EXPECT_EQ(lines, QStringList{QStringLiteral("$(id) `id`; | \"x\"")});
    // The command line text wraps the argument in quotes but leaves the inner quotes as they are,
    // so it is not the exact form the program receives.
    EXPECT_EQ(echo.CommandLine(), QStringLiteral("echo \"$(id) `id`; | \"x\"\""));

    TDosCommand sleeper;
    sleeper.SetProgram(QStringLiteral("sleep"));
    sleeper.SetArguments({QStringLiteral("60")});
    ASSERT_TRUE(sleeper.Execute());
    EXPECT_TRUE(sleeper.IsRunning());
    // No output is pumped after Stop, so the program must already count as ended when it returns;
    // a stopped program reports -1 as its exit code.
    sleeper.Stop();
    EXPECT_FALSE(sleeper.IsRunning());
    EXPECT_EQ(sleeper.ExitCode(), -1);

    TDosCommand missing;
    // A program that cannot be found makes Execute itself return false, and the command stays in
    // the not running state.
    missing.SetProgram(QStringLiteral("no-such-program-tevaro"));
    EXPECT_FALSE(missing.Execute());
    EXPECT_FALSE(missing.IsRunning());
}

} // namespace

/*
 * Runs whole setups inside the test process and checks what the steps did. Each case builds a
 * payload, writes it through TSetupRun and calls RunSetup(), with handlers in place of the windows
 * where a test needs an answer from the user. Scripts append tags to a file, so the list of tags
 * shows which programs ran and in what order; the captured messages show how the run ended. Tests
 * that copy files also need a TPrivateHome, because the target folders come from environment
 * variables of the whole process. That object has to be made before the run and to outlive it.
 */
#include "installer/DataModule1.h"
#include "installer/PayloadFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace payload;
using setuptest::MakeBuilder;
using setuptest::Step;
using setuptest::TagScript;
using setuptest::Text;
using setuptest::TSetupRun;

namespace {

QByteArray ReadAll(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    // A file that cannot be opened gives an empty array, the same as a file without content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user's folders of a test: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME inside the run's folder.
class TPrivateHome {
public:
    // Just the paths and the variables are set; no folder is made, so a test can see whether the
    // setup made it.
    explicit TPrivateHome(const TSetupRun& run)
        : home_(run.Dir / "home"), data_(home_ / "data"), config_(home_ / "config")
    {
        // The old values are saved before the first variable is changed. Whether a variable was
        // set is kept apart from its value, since an unset one also reads as an empty string.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            saved_.push_back({name, qEnvironmentVariable(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", QFile::encodeName(QString::fromStdString(home_.string())));
        qputenv("XDG_DATA_HOME", QFile::encodeName(QString::fromStdString(data_.string())));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString(config_.string())));
    }
    ~TPrivateHome()
    {
        // A variable that was not set before is removed again; set to an empty string, it would
        // look different to later tests.
        for (const auto& [name, value, set] : saved_)
            set ? qputenv(name, QFile::encodeName(value)) : qunsetenv(name);
    }
    std::filesystem::path Home() const { return home_; }
    std::filesystem::path Data() const { return data_; }
    std::filesystem::path Config() const { return config_; }

private:
    struct Saved {
        const char* name;
        QString value;
        bool set;
    };
    // Members are initialised in the order of this line, and data_ and config_ are built from
    // home_, so home_ has to stay first.
    std::filesystem::path home_, data_, config_;
    std::vector<Saved> saved_;
};

TEST(SetupSteps, OptionsDecideWhichOptionalStepsRunAndHoldAnyNumber)
{
    TSetupRun run;
    TPayloadBuilder builder = MakeBuilder();
    constexpr int Count = 110;  // past the hundred options of old
    for (int i = 0; i < Count; ++i) {
        const QString name = QStringLiteral("s%1.sh").arg(i + 1);
        builder.Files.push_back(TagScript(name, QStringLiteral("r%1").arg(i + 1)));
        // All the records have order number 0, so they run in the sequence in which they were
        // added.
        SetupRecord record = Step(name, StepStartProgram, run.TagFile());
        // The index counts from 0 and the names from 1: index 0 is s1.sh with tag r1, index 70 is
        // s71.sh with tag r71.
        record.Optional = i != 0 && i != 70;  // two mandatory steps
        record.TickedByDefault = i == 5;
        record.Caption = QStringLiteral("Option %1").arg(i + 1);
        builder.Records.push_back(record);
    }
    builder.Header.OptionsCaption = QStringLiteral("Extras");
    builder.Header.OptionsHeading = QStringLiteral("Pick some");
    run.Write(builder);
    int asked = 0;
    run.Module.OnShowInstallOptions = [&](TDataModule1&, std::vector<TInstallOption>& options, const QString& caption,
                                          const QString& heading) {
        ++asked;
        EXPECT_EQ(caption, QStringLiteral("Extras"));
        EXPECT_EQ(heading, QStringLiteral("Pick some"));
        // The handler gets the optional steps without the two mandatory ones: 110 - 2 = 108.
        EXPECT_EQ(options.size(), size_t(Count - 2));
        // Index is the position among all the records, not in this list. Record 0 is mandatory, so
        // the list starts with index 1, and options[4] is record 5, captioned "Option 6".
        EXPECT_EQ(options[0].Index, 1);
        EXPECT_EQ(options[4].Caption, QStringLiteral("Option 6"));
        EXPECT_TRUE(options[4].Ticked);
        // The loop sets each tick anew, so the default tick of record 5 is taken away and just
        // records 105 and 109 stay ticked.
        for (TInstallOption& option : options)
            option.Ticked = option.Index == 105 || option.Index == 109;
        return true;
    };
    EXPECT_TRUE(run.Module.RunSetup()) << Text(run.Messages);
    EXPECT_EQ(asked, 1);
    // The mandatory records 0 and 70 ran along with the ticked 105 and 109; each tag is one higher
    // than its index.
    EXPECT_EQ(run.Tags(), (QStringList{"r1", "r71", "r106", "r110"}));
    // Selected has an entry for each record, mandatory ones included, so it is indexed like the
    // records and not like the options.
    EXPECT_EQ(run.Module.Selected.size(), size_t(Count));
    EXPECT_TRUE(run.Module.Selected[105]);
    EXPECT_FALSE(run.Module.Selected[5]);
}

TEST(SetupSteps, CancelledOptionsEndWithTheFailureMessageBeforeAnyFileIsWritten)
{
    TSetupRun run;
    TPayloadBuilder builder = MakeBuilder();
    builder.Files = {TagScript(QStringLiteral("a.sh"), QStringLiteral("a"))};
    SetupRecord record = Step(QStringLiteral("a.sh"), StepStartProgram, run.TagFile());
    record.Optional = true;
    // The step is ticked by default, so it would have run if the options had been accepted; just
    // the cancelling keeps it back.
    record.TickedByDefault = true;
    builder.Records = {record};
    run.Write(builder);
    run.Module.OnShowInstallOptions = [](TDataModule1&, std::vector<TInstallOption>&, const QString&, const QString&) {
        return false;
    };
    EXPECT_FALSE(run.Module.RunSetup());
    // The failure message stands alone, without the second line that gives a reason after an
    // error.
    EXPECT_EQ(run.Messages, QStringList{QStringLiteral("Setup failed.")});
    EXPECT_TRUE(run.Tags().isEmpty());
    EXPECT_EQ(run.TempEntries(), 0);
}

TEST(SetupSteps, UnattendedRunKeepsTheDefaultTicksAndPassesTheSplash)
{
    TSetupRun run;
    TPayloadBuilder builder = MakeBuilder();
    builder.Splash = QByteArrayLiteral("picture");
    builder.Files = {TagScript(QStringLiteral("a.sh"), QStringLiteral("a")), TagScript(QStringLiteral("b.sh"), QStringLiteral("b"))};
    SetupRecord ticked = Step(QStringLiteral("a.sh"), StepStartProgram, run.TagFile());
    ticked.Optional = ticked.TickedByDefault = true;
    SetupRecord unticked = Step(QStringLiteral("b.sh"), StepStartProgram, run.TagFile());
    unticked.Optional = true;
    builder.Records = {ticked, unticked};
    run.Write(builder);
    // No handler is set for the splash or the options. A missing handler counts as consent, so the
    // run goes on with the ticks of the payload.
    EXPECT_TRUE(run.Module.RunSetup()) << Text(run.Messages);
    EXPECT_EQ(run.Tags(), QStringList{"a"});
}

TEST(SetupSteps, SplashClosedWithoutOkEndsTheRunSilently)
{
    TSetupRun run;
    TPayloadBuilder builder = MakeBuilder();
    builder.Splash = QByteArrayLiteral("picture");
    builder.Header.SplashTitle = QStringLiteral("Welcome");
    builder.Files = {TagScript(QStringLiteral("a.sh"), QStringLiteral("a"))};
    builder.Records = {Step(QStringLiteral("a.sh"), StepStartProgram, run.TagFile())};
    run.Write(builder);
    // The title starts out empty, so the check after the run also proves that the handler was
    // called.
    QString title;
    run.Module.OnShowSplash = [&](TDataModule1&, const QByteArray& picture, const QString& shownTitle) {
        EXPECT_EQ(picture, QByteArrayLiteral("picture"));
        title = shownTitle;
        return false;
    };
    // Closing the splash makes the run return false like a failure, but neither the failure
    // message nor the final one is shown.
    EXPECT_FALSE(run.Module.RunSetup());
    EXPECT_EQ(title, QStringLiteral("Welcome"));
    EXPECT_TRUE(run.Messages.isEmpty());
    EXPECT_TRUE(run.Tags().isEmpty());
}

// A step that fails ends the steps: with stop on error only, and the files go all the same.
TEST(SetupSteps, FailingProgramStopsTheStepsOnlyWithStopOnError)
{
    const struct Case {
        bool stopOnError;
        bool ok;
        QStringList tags;
        QString message;
    } cases[] = {
        {true, false, {"r1"}, QStringLiteral("Setup failed.\nbad.sh ended with exit code 3")},
        {false, true, {"r1", "r2"}, QStringLiteral("Setup done.")},
    };
    for (const Case& c : cases) {
        TSetupRun run;
        TPayloadBuilder builder = MakeBuilder();
        // The script writes its tag before it ends with code 3, so r1 is expected in both cases
        // and just r2 tells whether the run went on.
        builder.Files = {TagScript(QStringLiteral("bad.sh"), QStringLiteral("r1"), 3),
                         TagScript(QStringLiteral("next.sh"), QStringLiteral("r2"))};
        SetupRecord bad = Step(QStringLiteral("bad.sh"), StepStartProgram, run.TagFile());
        bad.StopOnError = c.stopOnError;
        builder.Records = {bad, Step(QStringLiteral("next.sh"), StepStartProgram, run.TagFile(), 1)};
        run.Write(builder);
        EXPECT_EQ(run.Module.RunSetup(), c.ok);
        EXPECT_EQ(run.Tags(), c.tags);
        // Without stop on error the exit code is not shown to the user at all: the final message
        // is the single one.
        EXPECT_EQ(run.Messages, QStringList{c.message});
        // The unpacked files are removed after a failed run as well as after a good one.
        EXPECT_EQ(run.TempEntries(), 0);
    }
}

// A step that would end the run for want of its file ends it before the first step changes anything.
TEST(SetupSteps, AStepWhoseFileIsMissingIsFoundBeforeTheFirstStepRuns)
{
    const struct Case {
        const char* what;
        int type;
        QString file;
        bool stopOnError;
        bool optional;
        bool ok;
        QString error;  // in the failure message
    } cases[] = {
        {"copy of a file not carried", StepCopyOverwriting, QStringLiteral("gone.txt"), false, false, false,
         QStringLiteral("gone.txt is not carried by this setup")},
        {"keeping copy of a file not carried", StepCopyKeeping, QStringLiteral("C:\\src\\gone.txt"), false, false, false,
         QStringLiteral("gone.txt is not carried by this setup")},
        {"program not carried, stop on error", StepStartProgram, QStringLiteral("gone.exe"), true, false, false,
         QStringLiteral("The program cannot be started: gone.exe")},
        {"package that is none, stop on error", StepInstallPackage, QStringLiteral("data.bin"), true, false, false,
         QStringLiteral("Not a Debian package: data.bin")},
        // A step that is passed over, or whose failure does not end the run, stops nothing in advance.
        {"copy not ticked", StepCopyOverwriting, QStringLiteral("gone.txt"), false, true, true, {}},
        {"program not carried, going on", StepStartProgram, QStringLiteral("gone.exe"), false, false, true, {}},
    };
    for (const Case& c : cases) {
        TSetupRun run;
        TPrivateHome home(run);
        TPayloadBuilder builder = MakeBuilder();
        builder.Files = {{QStringLiteral("lang.txt"), "new"}, TagScript(QStringLiteral("first.sh"), QStringLiteral("first")),
                         {QStringLiteral("data.bin"), "no package"}};
        // The step under test gets order number 2 and so comes last. A type from
        // StepCopyOverwriting up gets a folder as its parameter, the others get none.
        SetupRecord later = Step(c.file, c.type, c.type >= StepCopyOverwriting ? QStringLiteral("[APPDATAFOLDER]\\x") : QString(), 2);
        later.StopOnError = c.stopOnError;
        // Without a default tick and without a handler for the options, an optional step stays
        // unticked and is passed over.
        later.Optional = c.optional;
        // The two steps in front each leave a trace, a copied file and a tag. If neither is there,
        // the missing file was found before the steps began.
        builder.Records = {Step(QStringLiteral("lang.txt"), StepCopyOverwriting, QStringLiteral("[COMMONAPPDATAFOLDER]\\Quorvin"), 0),
                           Step(QStringLiteral("first.sh"), StepStartProgram, run.TagFile(), 1), later};
        run.Write(builder);
        EXPECT_EQ(run.Module.RunSetup(), c.ok) << c.what << Text(run.Messages);
        const bool copied = std::filesystem::exists(home.Data() / "Quorvin" / "lang.txt");
        // The branch for success takes the last message, which would be invalid on an empty list.
        ASSERT_FALSE(run.Messages.isEmpty()) << c.what;
        if (c.ok) {
            EXPECT_TRUE(copied) << c.what;
            EXPECT_EQ(run.Tags(), QStringList{"first"}) << c.what;
            // The last message is compared, because the program that cannot be started may give
            // one of its own before it.
            EXPECT_EQ(run.Messages.back(), QStringLiteral("Setup done.")) << c.what << Text(run.Messages);
        } else {
            EXPECT_FALSE(copied) << c.what;
            EXPECT_TRUE(run.Tags().isEmpty()) << c.what;
            // The list must hold this one message: the reason follows the failure text on a new
            // line and is not shown separately.
            EXPECT_EQ(run.Messages, QStringList{QStringLiteral("Setup failed.\n") + c.error}) << c.what << Text(run.Messages);
        }
        EXPECT_EQ(run.TempEntries(), 0) << c.what;
    }
}

TEST(SetupSteps, ProgramThatCannotStartGivesItsMessageAndExitCodeOne)
{
    const struct Case {
        QString file;
        QByteArray data;
        bool stopOnError;
        QString message;
    } cases[] = {
        // Not carried: the name part of the record's file is looked up among the payload's files only.
        {QStringLiteral("C:\\setup\\missing.exe"), {}, false, QStringLiteral("The program cannot be started: missing.exe")},
        {QStringLiteral("..\\.."), {}, false, QStringLiteral("The program cannot be started: ..")},
        // Carried but no program.
        {QStringLiteral("data.bin"), QByteArrayLiteral("\x01\x02 no program"), true, QStringLiteral("The program cannot be started: ")},
    };
    for (const Case& c : cases) {
        TSetupRun run;
        TPayloadBuilder builder = MakeBuilder();
        // In the first two cases data.bin is carried with no content and no step refers to it; in
        // the third it is the program to start.
        builder.Files = {{QStringLiteral("data.bin"), c.data}};
        SetupRecord record = Step(c.file, StepStartProgram);
        record.StopOnError = c.stopOnError;
        builder.Records = {record};
        run.Write(builder);
        // A program that cannot be started is treated like one that failed: the run fails just
        // where the record says stop on error.
        EXPECT_EQ(run.Module.RunSetup(), !c.stopOnError) << c.file.toStdString();
        // One message comes from the failed start and one from the end of the run. The list is
        // indexed below, so a shorter one has to end the test here.
        ASSERT_GE(run.Messages.size(), 2) << Text(run.Messages);
        // The beginning is compared, because the third case leaves open what follows the colon.
        EXPECT_TRUE(run.Messages[0].startsWith(c.message)) << Text(run.Messages);
        // No process ran, yet the log has an exit code, so the step ends in the same way as a
        // program that returned 1.
        EXPECT_TRUE(run.LogLines.join(QLatin1Char('\n')).contains(QLatin1String("Exit code 1"))) << Text(run.LogLines);
        if (c.stopOnError) {
            EXPECT_TRUE(run.Messages[1].contains(QLatin1String("exit code 1"))) << Text(run.Messages);
        }
    }
}

// A carried file whose stream is cut short fails the run before its first step: no partial file runs.
TEST(SetupSteps, ExtractionErrorFailsBeforeTheFirstStep)
{
    TSetupRun run;
    TPayloadBuilder builder = MakeBuilder();
    QByteArray big;
    // The largest product is 199,999 * 7919 = 1,583,792,081, which still fits a 32-bit int; a
    // longer loop or a larger factor could overflow.
    for (int i = 0; i < 200000; ++i)
        big += QByteArray::number(i * 7919 % 100003);
    builder.Files = {TagScript(QStringLiteral("first.sh"), QStringLiteral("first")), {QStringLiteral("big.dat"), big}};
    builder.Records = {Step(QStringLiteral("first.sh"), StepStartProgram, run.TagFile())};
    // The number is an index from 0 into Files, so the stream of big.dat is cut and first.sh stays
    // whole.
    builder.Damage.TruncateFileStream = 1;
    run.Write(builder);
    EXPECT_FALSE(run.Module.RunSetup());
    // The script was whole and came first among the files, but it did not run: all the files have
    // to be unpacked before the steps begin.
    EXPECT_TRUE(run.Tags().isEmpty());
    ASSERT_EQ(run.Messages.size(), 1);
    EXPECT_TRUE(run.Messages[0].startsWith(QLatin1String("Setup failed.\n"))) << Text(run.Messages);
    EXPECT_TRUE(run.Messages[0].contains(QLatin1String("big.dat cannot be written"))) << Text(run.Messages);
    // The script and whatever was written of big.dat are cleared away too.
    EXPECT_EQ(run.TempEntries(), 0);
}

TEST(SetupSteps, PlaceholdersExpandToTheUsersFolders)
{
    TSetupRun run;
    TPrivateHome home(run);
    const QString data = QString::fromStdString(home.Data().string());
    const QString config = QString::fromStdString(home.Config().string());
    const QString bin = QString::fromStdString(home.Home().string()) + QStringLiteral("/.local/bin");
    // Placeholder names match in upper or lower case, and backslashes are left as they are. A
    // second placeholder with the same name stays as text, while one with another name is
    // replaced. A Windows folder without a counterpart here gives an empty result and a false
    // flag; text without a placeholder comes back unchanged.
    const struct Case {
        QString text;
        bool ok;
        QString expanded;
    } cases[] = {
        {QStringLiteral("[COMMONAPPDATAFOLDER]\\Quorvin\\Tevaro"), true, data + QStringLiteral("\\Quorvin\\Tevaro")},
        {QStringLiteral("[AppDataFolder]\\x"), true, config + QStringLiteral("\\x")},
        {QStringLiteral("[programfilesfolder]\\Tevaro"), true, bin + QStringLiteral("\\Tevaro")},
        {QStringLiteral("[APPDATAFOLDER]\\[APPDATAFOLDER]"), true, config + QStringLiteral("\\[APPDATAFOLDER]")},
        {QStringLiteral("[APPDATAFOLDER]\\a[COMMONAPPDATAFOLDER]"), true, config + QStringLiteral("\\a") + data},
        {QStringLiteral("plain\\folder"), true, QStringLiteral("plain\\folder")},
        {QStringLiteral("[WINDOWSFOLDER]\\Fonts"), false, {}},
        {QStringLiteral("[systemfolder]"), false, {}},
    };
    for (const Case& c : cases) {
        // The flag starts with the opposite of the expected value, so the check fails if the
        // function leaves it untouched.
        bool ok = !c.ok;
        EXPECT_EQ(run.Module.ExpandFolderPlaceholders(c.text, &ok), c.expanded) << c.text.toStdString();
        EXPECT_EQ(ok, c.ok) << c.text.toStdString();
    }
}

TEST(SetupSteps, CopyStepsOverwriteOrKeepAndFailLoudly)
{
    // What lies at the target before the run: nothing, an older file, a link to a file elsewhere,
    // or a file where the folder should be.
    enum Before { Nothing, OldFile, LinkOutside, FolderIsAFile };
    const struct Case {
        const char* what;
        int type;
        QString folder;
        Before before;
        bool ok;
        QByteArray after;  // the target's content afterwards
    } cases[] = {
        {"new file", StepCopyOverwriting, QStringLiteral("[COMMONAPPDATAFOLDER]\\Quorvin\\Tevaro"), Nothing, true, "new"},
        {"overwrites", StepCopyOverwriting, QStringLiteral("[COMMONAPPDATAFOLDER]\\Quorvin\\Tevaro"), OldFile, true, "new"},
        {"keeps", StepCopyKeeping, QStringLiteral("[COMMONAPPDATAFOLDER]\\Quorvin\\Tevaro"), OldFile, true, "old"},
        {"keeping onto nothing copies", StepCopyKeeping, QStringLiteral("[APPDATAFOLDER]\\Quorvin\\Tevaro"), Nothing, true, "new"},
        {"replaces a link, not what it points to", StepCopyOverwriting, QStringLiteral("[COMMONAPPDATAFOLDER]\\Quorvin\\Tevaro"), LinkOutside, true, "new"},
        {"no counterpart", StepCopyOverwriting, QStringLiteral("[WINDOWSFOLDER]\\Fonts"), Nothing, false, {}},
        {"no absolute folder", StepCopyOverwriting, QStringLiteral("C:\\Tevaro"), Nothing, false, {}},
        {"folder cannot be made", StepCopyOverwriting, QStringLiteral("[COMMONAPPDATAFOLDER]\\Quorvin\\Tevaro"), FolderIsAFile, false, {}},
    };
    for (const Case& c : cases) {
        TSetupRun run;
        TPrivateHome home(run);
        // The bracket belongs to the prefix: "[COMMONAPPDATAFOLDER]" also contains APPDATA but
        // does not start with "[APPDATA".
        const bool appData = c.folder.startsWith(QLatin1String("[APPDATA"));
        const std::filesystem::path folder = (appData ? home.Config() : home.Data()) / "Quorvin" / "Tevaro";
        const std::filesystem::path target = folder / "lang.txt";
        const std::filesystem::path outside = run.Dir / "outside.txt";
        // The file lies outside the target folder and is made in all the cases, so the check at
        // the end can run without regard to the case.
        testsupport::WriteFileBytes(outside, {'k', 'e', 'e', 'p'});
        if (c.before == OldFile || c.before == LinkOutside) {
            std::filesystem::create_directories(folder);
            if (c.before == OldFile)
                testsupport::WriteFileBytes(target, {'o', 'l', 'd'});
            else
                std::filesystem::create_symlink(outside, target);
        } else if (c.before == FolderIsAFile) {
            // The parent is made as a folder and the last level as a plain file, so the setup
            // cannot make its folder there.
            std::filesystem::create_directories(folder.parent_path());
            testsupport::WriteFileBytes(folder, {'x'});
        }
        TPayloadBuilder builder = MakeBuilder();
        builder.Files = {{QStringLiteral("lang.txt"), "new"}, TagScript(QStringLiteral("after.sh"), QStringLiteral("after"))};
        // The copy does not ask for stop on error, yet a failed copy must end the run; the script
        // behind it would show if the run went on.
        builder.Records = {Step(QStringLiteral("lang.txt"), c.type, c.folder),
                           Step(QStringLiteral("after.sh"), StepStartProgram, run.TagFile(), 1)};
        run.Write(builder);
        EXPECT_EQ(run.Module.RunSetup(), c.ok) << c.what;
        ASSERT_EQ(run.Messages.size(), 1) << c.what;
        if (c.ok) {
            EXPECT_EQ(run.Messages[0], QStringLiteral("Setup done.")) << c.what;
            // Keeping an old file counts as success: the content stays "old" and the next step
            // runs.
            EXPECT_EQ(ReadAll(target), c.after) << c.what;
            // Reading follows links, so the content alone would be "new" even if the link were
            // still there.
            EXPECT_FALSE(std::filesystem::is_symlink(target)) << c.what;
            EXPECT_EQ(run.Tags(), QStringList{"after"}) << c.what;
        } else {
            EXPECT_TRUE(run.Messages[0].startsWith(QLatin1String("Setup failed.\n"))) << c.what << Text(run.Messages);
            EXPECT_TRUE(run.Tags().isEmpty()) << c.what;
        }
        // If the copy had been written through the link, this file would hold "new" by now.
        EXPECT_EQ(ReadAll(outside), QByteArrayLiteral("keep")) << c.what;
        EXPECT_EQ(run.TempEntries(), 0) << c.what;
    }
}

TEST(SetupSteps, CopiedProgramsStayRunnable)
{
    TSetupRun run;
    TPrivateHome home(run);
    TPayloadBuilder builder = MakeBuilder();
    builder.Files = {TagScript(QStringLiteral("tool.sh"), QStringLiteral("x")), {QStringLiteral("notes.txt"), "text"}};
    // The placeholder is the whole parameter, so both files go straight into .local/bin without a
    // folder of their own.
    builder.Records = {Step(QStringLiteral("tool.sh"), StepCopyOverwriting, QStringLiteral("[PROGRAMFILESFOLDER]")),
                       Step(QStringLiteral("notes.txt"), StepCopyOverwriting, QStringLiteral("[PROGRAMFILESFOLDER]"))};
    run.Write(builder);
    // If the run failed, the check on notes.txt would pass for want of the file, so the test ends
    // here instead.
    ASSERT_TRUE(run.Module.RunSetup()) << Text(run.Messages);
    const QString bin = QString::fromStdString((home.Home() / ".local" / "bin").string());
    // The script must carry the permission to run and the text file must not, so the setup cannot
    // simply give one mode to all the files it copies.
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/tool.sh")).isExecutable());
    EXPECT_FALSE(QFileInfo(bin + QStringLiteral("/notes.txt")).isExecutable());
}

TEST(SetupSteps, PackageStepInstallsOnlyDebianPackages)
{
    TSetupRun run;
    TPayloadBuilder builder = MakeBuilder();
    builder.Files = {{QStringLiteral("setup.msi"), QByteArrayLiteral("\xd0\xcf\x11\xe0 an MSI")},
                     TagScript(QStringLiteral("after.sh"), QStringLiteral("after"))};
    // The parameter is one for a Windows installer. It plays no part, since the file is refused
    // for what it is before a package program could get it.
    SetupRecord record = Step(QStringLiteral("setup.msi"), StepInstallPackage, QStringLiteral("/quiet"));
    record.StopOnError = true;
    builder.Records = {record, Step(QStringLiteral("after.sh"), StepStartProgram, run.TagFile(), 1)};
    run.Write(builder);
    EXPECT_FALSE(run.Module.RunSetup());
    // The message names the carried file as the record does and not its path in the temporary
    // folder.
    EXPECT_EQ(run.Messages, QStringList{QStringLiteral("Setup failed.\nNot a Debian package: setup.msi")});
    EXPECT_TRUE(run.Tags().isEmpty());
}

// A real package, handed to dpkg with the record's parameters in front (here: only pretend to install).
TEST(SetupSteps, PackageStepRunsDpkgInstall)
{
    // On a system without the Debian tools the test is skipped and does not count as a failure.
    if (!testsupport::HaveProgram("dpkg-deb") || !testsupport::HaveProgram("dpkg"))
        GTEST_SKIP() << "dpkg is not installed";
    TSetupRun run;
    const std::filesystem::path root = run.Dir / "pkg";
    // dpkg-deb takes the description of a package from the file control in a folder named DEBIAN;
    // there is nothing else in this package.
    std::filesystem::create_directories(root / "DEBIAN");
    std::ofstream(root / "DEBIAN" / "control") << "Package: tevaro-setup-probe\nVersion: 1.0\nArchitecture: all\n"
                                                  "Maintainer: Tevaro tests <tests@example.invalid>\nDescription: probe\n";
    const std::filesystem::path deb = run.Dir / "probe.deb";
    // With --root-owner-group the entries belong to root inside the package, so it can be built by
    // an ordinary user.
    ASSERT_TRUE(testsupport::RunProgramToFile({"dpkg-deb", "--root-owner-group", "--build", root.string(), deb.string()},
                                              run.Dir / "dpkg-deb.txt"));
    // The finished package is read back as bytes and carried in the payload like the small files
    // of the other tests.
    const auto bytes = testsupport::ReadFileBytes(deb);
    TPayloadBuilder builder = MakeBuilder();
    builder.Files = {{QStringLiteral("probe.deb"), QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())},
                     TagScript(QStringLiteral("after.sh"), QStringLiteral("after"))};
    SetupRecord record = Step(QStringLiteral("probe.deb"), StepInstallPackage, QStringLiteral("--dry-run"));
    // With stop on error a failing dpkg would end the run: RunSetup() would return false and the
    // tag of after.sh would be missing.
    record.StopOnError = true;
    builder.Records = {record, Step(QStringLiteral("after.sh"), StepStartProgram, run.TagFile(), 1)};
    run.Write(builder);
    EXPECT_TRUE(run.Module.RunSetup()) << Text(run.Messages);
    EXPECT_EQ(run.Tags(), QStringList{"after"});
}

} // namespace

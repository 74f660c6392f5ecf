// The setup program as it is shipped: built with the payload tool from a manifest, run without a display.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The exit code stays at -1 unless the program ran to its normal end, so a crash or a timeout
// matches neither success nor an ordinary failure.
struct TResult {
    int exitCode = -1;
    QString output;
};

TResult RunTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {})
{
    QProcess process;
    // An empty environment stands for none given: the program then inherits that of the test.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    // Both output channels are read as one text, so a test need not know which of them carries a
    // message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait is limited to 120 seconds and also fails when the program cannot be started. In
    // both cases, and after a crash, the default result is returned.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

QString Sha256(const fs::path& file)
{
    const TResult result = RunTool(QStringLiteral("sha256sum"), {QString::fromStdString(file.string())});
    return result.exitCode == 0 ? result.output.section(QLatin1Char(' '), 0, 0) : QStringLiteral("(no sum)");
}

int CountEntries(const fs::path& folder)
{
    int n = 0;
    // A folder that does not exist counts as empty; the iterator would throw on it.
    if (fs::exists(folder))
        for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder))
            ++n;
    return n;
}

// A user's folders, a temporary folder and the sources of a small installation.
class SetupProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data and config folders below home are not made here: the installer has to make what
        // it needs, and a refused setup must leave home empty.
        for (const char* folder : {"home", "tmp", "src"})
            fs::create_directories(dir_ / folder);
        std::ofstream(dir_ / "src" / "tevaro.bin", std::ios::binary) << std::string(70000, '\x7f') << "payload end";
        std::ofstream(dir_ / "src" / "English.lng") << "language file\n";
        // The script writes its first argument below HOME, so its line shows that the step ran,
        // got its parameter and saw the environment of the test.
        std::ofstream(dir_ / "src" / "post.sh") << "#!/bin/sh\necho \"$1\" >> \"$HOME/steps.txt\"\n";
        environment_ = QProcessEnvironment::systemEnvironment();
        // Without these variables the program finds no display, even when the tests are run from a
        // desktop session.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment_.remove(QString::fromLatin1(name));
        // With the home folders and TMPDIR redirected, the test can count what the setup leaves
        // behind and the real folders of the user are not touched.
        environment_.insert(QStringLiteral("HOME"), Path("home"));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), Path("home/data"));
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("home/config"));
        environment_.insert(QStringLiteral("TMPDIR"), Path("tmp"));
    }

    QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

    // The manifest with the given name for the language file.
    void WriteManifest(const std::string& languageName)
    {
        // The raw text is closed around the language name and opened again behind it, so the name
        // goes in without JSON escaping. The doubled backslashes reach the tool as they stand and
        // are read as single ones by JSON. The steps are listed against their order numbers.
        std::ofstream(dir_ / "setup.json") << R"({
  "compression": 1, "finalMessage": "Tevaro is installed.", "failureMessage": "Tevaro could not be installed.",
  "files": [{"name": "tevaro.bin", "source": "src/tevaro.bin"}, {"name": ")" << languageName
                                           << R"(", "source": "src/English.lng"},
            {"name": "post.sh", "source": "src/post.sh"}],
  "steps": [{"file": "post.sh", "parameter": "last", "type": 1, "stopOnError": true, "order": 2},
            {"file": "C:\\build\\English.lng", "parameter": "[COMMONAPPDATAFOLDER]\\Quorvin\\Tevaro\\Languages", "type": 3, "order": 1},
            {"file": "tevaro.bin", "parameter": "[PROGRAMFILESFOLDER]\\Tevaro", "type": 3, "order": 0}]
})";
    }

    TResult Build(const QStringList& damage = {})
    {
        QStringList arguments{QStringLiteral("--stub"), QStringLiteral(TEVARO_SETUP_PROGRAM), QStringLiteral("--manifest"),
                              Path("setup.json"), QStringLiteral("--output"), Path("tevaro-setup")};
        // Each word gets a --damage of its own, so several kinds of damage can be combined.
        for (const QString& word : damage)
            arguments << QStringLiteral("--damage") << word;
        return RunTool(QStringLiteral(TEVARO_SETUP_PAYLOAD_TOOL), arguments);
    }

    TResult Install() { return RunTool(Path("tevaro-setup"), {}, environment_); }

    testsupport::TempDir dir_;
    QProcessEnvironment environment_;
};

TEST_F(SetupProgram, InstallsIntoTheUsersFoldersAndLeavesNoTemporaryFile)
{
    WriteManifest("English.lng");
    ASSERT_EQ(Build().exitCode, 0);
    const TResult result = Install();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QLatin1String("Tevaro is installed."))) << result.output.toStdString();
    // The program files folder becomes .local/bin in the home folder, and the backslashes of the
    // parameter become folder levels.
    const fs::path program = dir_ / "home" / ".local" / "bin" / "Tevaro" / "tevaro.bin";
    // The record names a source path with a drive; its last part alone finds the carried file and
    // names the copy.
    const fs::path language = dir_ / "home" / "data" / "Quorvin" / "Tevaro" / "Languages" / "English.lng";
    EXPECT_EQ(Sha256(program), Sha256(dir_ / "src" / "tevaro.bin"));
    EXPECT_EQ(Sha256(language), Sha256(dir_ / "src" / "English.lng"));
    std::ifstream steps(dir_ / "home" / "steps.txt");
    std::string line;
    // The line holds the parameter of the step in the manifest.
    EXPECT_TRUE(std::getline(steps, line) && line == "last");
    EXPECT_EQ(CountEntries(dir_ / "tmp"), 0);
}

TEST_F(SetupProgram, RefusesUnsafeNamesAndDamageWithoutWritingAnything)
{
    const struct Case {
        std::string languageName;
        QStringList damage;
        QString message;
    } cases[] = {
        {"../x", {}, QStringLiteral("the file name \"../x\" is not a plain file name")},
        {"English.lng", {QStringLiteral("flip=-20")}, QStringLiteral("CRC32 error! File corrupted!")},
        {"English.lng", {QStringLiteral("wrong-key")}, QStringLiteral("File decryption failed!")},
        {"English.lng", {QStringLiteral("truncate-file=1")}, QStringLiteral("Tevaro could not be installed.")},
        {"English.lng", {QStringLiteral("junk-after-file=1")}, QStringLiteral("bytes follow the compressed data")},
    };
    for (const Case& c : cases) {
        WriteManifest(c.languageName);
        // The tool must succeed even with the unsafe name or the damage: the refusal under test is
        // that of the setup program.
        ASSERT_EQ(Build(c.damage).exitCode, 0);
        const TResult result = Install();
        EXPECT_EQ(result.exitCode, 1) << c.languageName;
        EXPECT_TRUE(result.output.contains(c.message)) << result.output.toStdString();
        EXPECT_EQ(CountEntries(dir_ / "tmp"), 0) << result.output.toStdString();
        // Folders count too, so the setup must not even have made an empty one before it gave up.
        // All cases share one home, and a leftover would fail the later ones as well.
        EXPECT_EQ(CountEntries(dir_ / "home"), 0) << result.output.toStdString();
        // Unpacked directly into the temporary folder, "../x" would have landed here.
        EXPECT_FALSE(fs::exists(dir_ / "x"));
    }
}

TEST_F(SetupProgram, WithoutPayloadItEndsSilentlyWithFailure)
{
    // The program is run as it was built, with no payload appended, so it has no message text of
    // its own to show.
    const TResult result = RunTool(QStringLiteral(TEVARO_SETUP_PROGRAM), {}, environment_);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
}

TEST_F(SetupProgram, BuilderRefusesBadRequests)
{
    WriteManifest("English.lng");
    EXPECT_NE(Build({QStringLiteral("no-such-damage")}).exitCode, 0);
    EXPECT_NE(Build({QStringLiteral("flip=99999999")}).exitCode, 0);
    // The program to start from and the output are the same path, so writing the result would
    // destroy the input. The tool has to notice this before it writes.
    const TResult sameFile = RunTool(QStringLiteral(TEVARO_SETUP_PAYLOAD_TOOL),
                                 {QStringLiteral("--stub"), Path("src/post.sh"), QStringLiteral("--manifest"),
                                  Path("setup.json"), QStringLiteral("--output"), Path("src/post.sh")});
    EXPECT_NE(sameFile.exitCode, 0);
    EXPECT_TRUE(sameFile.output.contains(QLatin1String("would replace"))) << sameFile.output.toStdString();
    EXPECT_FALSE(fs::exists(dir_ / "tevaro-setup"));
}

} // namespace

/*
 * Starts real shell scripts through the probe and checks the text it reports, then feeds banner
 * strings to its two version parsers. Start returns before there is a result, so the tests go
 * through a helper that turns the event loop until OnFinished has stored the output.
 */
#include "platform/ToolVersionProbe.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

namespace {

// Runs the event loop until the probe has reported; the output, or nothing after the time limit.
std::optional<QString> Probe(TToolVersionProbe& probe, const QString& program, const QStringList& arguments)
{
    std::optional<QString> output;
    probe.OnFinished = [&](TToolVersionProbe&, const QString& Text) { output = Text; };
    probe.Start(program, arguments);
    QElapsedTimer clock;
    clock.start();
    // The 20 seconds only keep a probe that stays silent from hanging the test; the caller then
    // gets nullopt, which differs from a report with empty text.
    while (!output && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return output;
}

QString Script(const testsupport::TempDir& dir, const char* name, const QByteArray& body)
{
    const QString path = QString::fromStdString((dir / name).string());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Set after the close, because Linux refuses to run a file that is still open for writing.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(ToolVersionProbe, GathersTheOutputOfAProgram)
{
    testsupport::TempDir dir;
    // One line goes to each output channel and the exit code is 3, so the expected text proves
    // that both are gathered and that a failing program keeps its output.
    const QString tool = Script(dir, "tool", "echo \"tool version 1.2.3\"\necho \"$1\" >&2\nexit 3\n");
    TToolVersionProbe probe;
    const std::optional<QString> output = Probe(probe, tool, {QStringLiteral("--version; rm -rf x")});
    ASSERT_TRUE(output);
    // One argument, as given: no shell reads it.
    EXPECT_EQ(*output, QStringLiteral("tool version 1.2.3\n--version; rm -rf x\n"));
    EXPECT_FALSE(probe.Running());
}

TEST(ToolVersionProbe, ReportsAProgramThatIsNotThereOrHangs)
{
    testsupport::TempDir dir;
    TToolVersionProbe probe;
    std::optional<QString> output = Probe(probe, QString::fromStdString((dir / "missing").string()), {});
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->isEmpty());

    output = Probe(probe, QString(), {});
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->isEmpty());

    TToolVersionProbe limited(200);
    // With exec, sleep takes the place of the shell, so ending the started process leaves no child
    // holding the output open.
    const QString hang = Script(dir, "hang", "echo started\nexec sleep 30\n");
    output = Probe(limited, hang, {});
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, QStringLiteral("started\n"));
}

TEST(ToolVersionProbe, VersionBanners)
{
    struct TCase {
        const char* Output;
        const char* Version;
    };
    // The full stop behind the number is dropped, and without a version word the trimmed text
    // itself comes back.
    const TCase cases[] = {
        {"tsMuxeR version 2.6.16. github.com/justdan96/tsMuxer\ntsMuxeR is a simple program to mux ...\n", "2.6.16"},
        {"Network Optix tsMuxeR.  Version 2.6.12. http://www.networkoptix.com\r\nusage: ...", "2.6.12"},
        {"tsMuxeR version git-2c6b2a3. github.com/justdan96/tsMuxer", "git-2c6b2a3"},
        {"  no banner at all  ", "no banner at all"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TToolVersionProbe::ParseTsMuxerVersion(QString::fromUtf8(c.Output)), QString::fromUtf8(c.Version)) << c.Output;
    EXPECT_EQ(TToolVersionProbe::ParseMkvMergeVersion(QStringLiteral("mkvmerge v74.0.0 ('You Oughta Know') 64-bit\n")),
              QStringLiteral("74.0.0"));
    // Unlike the tsMuxeR parser, this one gives nothing when no version is found.
    EXPECT_EQ(TToolVersionProbe::ParseMkvMergeVersion(QStringLiteral("bash: mkvmerge: not found")), QString());
}

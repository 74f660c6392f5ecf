#include "platform/GStreamerInventory.h"
#include "platform/ToolVersionProbe.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

// Runs the event loop until the probe has reported; the output, or nothing after the time limit.
std::optional<QString> Probe(TToolVersionProbe& probe, const QString& program, const QStringList& arguments)
{
    std::optional<QString> output;
    probe.OnFinished = [&](TToolVersionProbe&, const QString& Text) { output = Text; };
    probe.Start(program, arguments);
    QElapsedTimer clock;
    clock.start();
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
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// The elements that stand in for the design's decoders, splitters and muxers, as gst-inspect-1.0 lists them.
TEST(GStreamerInventory, FindsElementsWithTheirPlugins)
{
    const TElementInfo demux = TGStreamerInventory::FindElement(QStringLiteral("tsdemux"));
    if (!demux.Found)
        GTEST_SKIP() << "GStreamer's tsdemux is not installed";
    EXPECT_EQ(demux.Plugin, QStringLiteral("mpegtsdemux"));
    EXPECT_FALSE(demux.Version.isEmpty());
    if (testsupport::HaveProgram("gst-inspect-1.0")) {
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::RunProgramToFile({"gst-inspect-1.0", "tsdemux"}, dir / "inspect.txt"));
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(dir / "inspect.txt");
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Name\\s+mpegtsdemux"))));
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Version\\s+") + QRegularExpression::escape(demux.Version))));
    }
    EXPECT_EQ(TGStreamerInventory::DescribeElement(demux), QStringLiteral("tsdemux: mpegtsdemux ") + demux.Version);

    const TElementInfo missing = TGStreamerInventory::FindElement(QStringLiteral("no_such_element_here"));
    EXPECT_FALSE(missing.Found);
    EXPECT_EQ(TGStreamerInventory::DescribeElement(missing), QStringLiteral("no_such_element_here: not installed"));
    const QStringList splitters = TGStreamerInventory::InstalledElements(TElementRole::Splitter);
    EXPECT_EQ(splitters, QStringList{QStringLiteral("tsdemux")});
}

TEST(ToolVersionProbe, GathersTheOutputOfAProgram)
{
    testsupport::TempDir dir;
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
    const QString hang = Script(dir, "hang", "echo started\nexec sleep 30\n");
    output = Probe(limited, hang, {});
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, QStringLiteral("started\n"));
}

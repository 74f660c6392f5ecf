#include "shell/HeadlessHost.h"
#include "shell/StepStatus.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::TempDir;

// Records what the progress display was told.
class TRecordingHost : public THeadlessHost {
public:
    TRecordingHost() : THeadlessHost(nullptr) {}
    std::vector<std::string> Calls;

protected:
    void ShowProgress(const QString& Title, bool FirstShow) override
    {
        Calls.push_back((FirstShow ? "show " : "title ") + Title.toStdString());
    }
    void ShowProgressValue(int Percent) override { Calls.push_back("value " + std::to_string(Percent)); }
    void HideProgress() override { Calls.push_back("hide"); }
};

TEST(ProgressPercent, Rule)
{
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t position, max;
        int percent;
    } cases[] = {
        {5, 200, 2},  {199, 200, 99}, {300, 200, 100}, {200, 200, 100}, {7, 0, 0}, {7, -5, 0}, {-3, 200, 0},
        // The product Position x 100 would not fit into 64 bits.
        {big - 1, big, 99}, {big / 2, big, 49},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPercent(c.position, c.max), c.percent) << c.position << " / " << c.max;
}

TEST(EngineHost, ProgressDisplayChangesOnlyWithThePercentage)
{
    TRecordingHost host;
    host.SetProgress(50, 100); // no display open: nothing
    host.SetCancelRequested(true);
    host.BeginProgress(QStringLiteral("PID scan"));
    EXPECT_FALSE(host.CancelRequested());
    host.SetCancelRequested(true);
    host.BeginProgress(QStringLiteral("PAT scan")); // reuses the display, keeps the cancel request
    EXPECT_TRUE(host.CancelRequested());
    for (int64_t p = 0; p <= 400; ++p)
        host.SetProgress(p, 400);
    host.SetProgress(10, 0);
    host.SetProgress(10, -1);
    host.EndProgress();
    host.EndProgress();

    std::vector<std::string> expected{"show PID scan", "title PAT scan"};
    for (int i = 1; i <= 100; ++i)
        expected.push_back("value " + std::to_string(i));
    expected.push_back("hide");
    EXPECT_EQ(host.Calls, expected);
    EXPECT_FALSE(host.ProgressActive());
}

TEST(EngineHost, StopRequestedPollsBothFlags)
{
    THeadlessHost host(nullptr);
    EXPECT_FALSE(host.StopRequested());
    host.SetAbortRequested(true);
    EXPECT_TRUE(host.StopRequested());
    host.BeginProgress(QStringLiteral("x")); // clears only the progress window's flag
    EXPECT_TRUE(host.StopRequested());
    host.SetAbortRequested(false);
    host.SetCancelRequested(true);
    EXPECT_TRUE(host.StopRequested());
}

TEST(EngineHost, OneShotStepsRunOnceWhenDue)
{
    THeadlessHost host(nullptr);
    std::vector<std::string> ran;
    host.StartOneShot(QStringLiteral("Later"), 60'000, [&] { ran.push_back("later"); });
    host.StartOneShot(QStringLiteral("Restart"), 0, [&] { ran.push_back("first"); });
    host.StartOneShot(QStringLiteral("Restart"), 0, [&] { ran.push_back("second"); }); // replaces it
    host.StartOneShot(QStringLiteral("Again"), 0, [&] {
        ran.push_back("again");
        if (ran.size() < 4)
            host.StartOneShot(QStringLiteral("Again"), 0, [&] { ran.push_back("again 2"); });
    });
    host.ProcessMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "again", "again 2"}));
    EXPECT_TRUE(host.OneShotPending(QStringLiteral("Later")));
    host.CancelOneShot(QStringLiteral("Later"));
    host.RunUntilIdle();
    EXPECT_EQ(ran.size(), 3u);

    host.StartOneShot(QStringLiteral("Soon"), 20, [&] { ran.push_back("soon"); });
    host.RunUntilIdle();
    EXPECT_EQ(ran.back(), "soon");
    EXPECT_EQ(host.NextOneShotDelay(), -1);
}

TEST(HeadlessHost, ProgressGoesToTheTerminalOnly)
{
    for (bool isTerminal : {false, true}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        THeadlessHost host(out);
        host.SetTerminal(out, isTerminal);
        host.BeginProgress(QStringLiteral("Scan"));
        host.SetProgress(1, 2);
        host.EndProgress();
        std::fflush(out);
        std::rewind(out);
        std::string text;
        for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
            text += static_cast<char>(c);
        std::fclose(out);
        EXPECT_EQ(text, isTerminal ? "\r\x1b[2KScan   0 %\r\x1b[2KScan  50 %\n" : "");
    }
}

TEST(HeadlessHost, MessagesNeverBlock)
{
    THeadlessHost host(nullptr);
    EXPECT_EQ(host.StyledMessageDlg(QStringLiteral("Broken"), true), TModalResult::mrOk);
    EXPECT_EQ(host.StyledMessageDlg(QStringLiteral("Go on?"), false), TModalResult::mrNo);
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_TRUE(host.Messages()[0].second);
}

TEST(LogLines, FileIsUtf16WithBomAndCrLf)
{
    TempDir dir;
    THeadlessHost host(nullptr);
    host.AddLine(QStringLiteral("a"));
    host.AddLine(QString());
    host.AddLine(QStringLiteral("b"));
    const auto file = dir / "run.log";
    testsupport::WriteFileBytes(file, Bytes(1000, 'x')); // replaced, not overwritten in place
    ASSERT_TRUE(host.Log().SaveToFile(QString::fromStdString(file.string())).Ok());
    EXPECT_EQ(testsupport::ReadFileBytes(file),
              (Bytes{0xFF, 0xFE, 'a', 0, 13, 0, 10, 0, 13, 0, 10, 0, 'b', 0, 13, 0, 10, 0}));

    host.ClearLog();
    host.AddLine(QString::fromUtf8("\xC3\xA4\xF0\x9F\x8E\xAC")); // a-umlaut and a character beyond 16 bits
    ASSERT_TRUE(host.Log().SaveToFile(QString::fromStdString(file.string())).Ok());
    EXPECT_EQ(testsupport::ReadFileBytes(file),
              (Bytes{0xFF, 0xFE, 0xE4, 0, 0x3C, 0xD8, 0xAC, 0xDF, 13, 0, 10, 0}));

    host.ClearLog();
    ASSERT_TRUE(host.Log().SaveToFile(QString::fromStdString(file.string())).Ok());
    EXPECT_EQ(testsupport::ReadFileBytes(file), (Bytes{0xFF, 0xFE}));

    const TOutcome<> missing = host.Log().SaveToFile(QString::fromStdString((dir / "missing/run.log").string()));
    EXPECT_FALSE(missing.Ok());
    EXPECT_TRUE(missing.Failure().Failed());
}

// A run that logs without end (a zeroed tail of a recording gave a million lines) keeps a bounded tail in
// memory; the saved file still holds every line, in order.
TEST(LogLines, MemoryStaysBoundedAndTheFileKeepsEveryLine)
{
    TempDir dir;
    THeadlessHost host(nullptr);
    const int total = 2 * TLogLines::MemoryLines + 12'345;
    for (int i = 0; i < total; ++i)
        host.AddLine(QString::number(i));
    EXPECT_LE(host.Log().Lines().size(), TLogLines::MemoryLines);
    EXPECT_EQ(host.Log().Count(), total);
    EXPECT_EQ(host.Log().Lines().last(), QString::number(total - 1));
    const auto file = dir / "long.log";
    ASSERT_TRUE(host.Log().SaveToFile(QString::fromStdString(file.string())).Ok());
    const Bytes bytes = testsupport::ReadFileBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), total + 1);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(lines[i], QString::number(i)) << i;
    EXPECT_TRUE(lines.last().isEmpty());

    // Cleared, the log starts again from nothing.
    host.ClearLog();
    host.AddLine(QStringLiteral("new"));
    ASSERT_TRUE(host.Log().SaveToFile(QString::fromStdString(file.string())).Ok());
    EXPECT_EQ(testsupport::ReadFileBytes(file), (Bytes{0xFF, 0xFE, 'n', 0, 'e', 0, 'w', 0, 13, 0, 10, 0}));
}

// A long run's lines are taken out again also where part of them went out of memory: the next run's log holds
// that run only.
TEST(LogLines, RemovingARunTakesOutItsLinesAlsoBeyondMemory)
{
    TempDir dir;
    TLogLines log;
    const TLogLines::TMark start = log.Mark();
    const int total = TLogLines::MemoryLines + 500;
    for (int i = 0; i < total; ++i)
        log.AddLine(QStringLiteral("old"));
    const TLogLines::TMark end = log.Mark();
    log.AddLine(QStringLiteral("kept"));
    log.RemoveLines(start, end);
    EXPECT_EQ(log.Count(), 1);
    const auto file = dir / "run.log";
    ASSERT_TRUE(log.SaveToFile(QString::fromStdString(file.string())).Ok());
    EXPECT_EQ(testsupport::ReadFileBytes(file), (Bytes{0xFF, 0xFE, 'k', 0, 'e', 0, 'p', 0, 't', 0, 13, 0, 10, 0}));

    // A range inside memory goes line for line; marks of an emptied log change nothing.
    const TLogLines::TMark a = log.Mark();
    log.AddLine(QStringLiteral("x"));
    log.AddLine(QStringLiteral("y"));
    const TLogLines::TMark b = log.Mark();
    log.AddLine(QStringLiteral("z"));
    log.RemoveLines(a, b);
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("kept"), QStringLiteral("z")}));
    log.ClearLog();
    log.AddLine(QStringLiteral("new"));
    log.RemoveLines(a, log.Mark());
    EXPECT_EQ(log.Count(), 1);
}

// Lines whose text is still being gathered keep their place; they are asked for once, when the log is first
// read, and not before (so that adding lines never waits for them).
TEST(LogLines, LinesPutOffAreFilledInTheirPlaceWhenTheLogIsRead)
{
    TempDir dir;
    const auto file = dir / "run.log";
    struct TReader {
        const char* Name;
        std::function<QStringList(TLogLines&)> Read;
    };
    const TReader readers[] = {
        {"lines", [](TLogLines& Log) { return Log.Lines(); }},
        {"text", [](TLogLines& Log) { return Log.Text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }},
        {"file", [&](TLogLines& Log) {
             EXPECT_TRUE(Log.SaveToFile(QString::fromStdString(file.string())).Ok());
             const Bytes bytes = testsupport::ReadFileBytes(file);
             return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2)
                 .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
         }},
    };
    for (const TReader& reader : readers) {
        SCOPED_TRACE(reader.Name);
        TLogLines log;
        int asked = 0;
        log.AddLine(QStringLiteral("head"));
        log.AddLaterLines(2, [&] {
            ++asked;
            return QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("extra")};
        });
        log.AddLine(QStringLiteral("tail"));
        log.RemoveLines({}, {}); // a removal of nothing reads nothing
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(log.Count(), 4);
        EXPECT_EQ(reader.Read(log),
                  (QStringList{QStringLiteral("head"), QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("tail")}));
        log.Lines();
        EXPECT_EQ(asked, 1);
    }

    // Filled before they could move out of memory; an emptied log forgets them.
    TLogLines log;
    log.AddLaterLines(1, [] { return QStringList{QStringLiteral("early")}; });
    for (int i = 0; i < TLogLines::MemoryLines + 10; ++i)
        log.AddLine(QStringLiteral("x"));
    ASSERT_TRUE(log.SaveToFile(QString::fromStdString(file.string())).Ok());
    const Bytes bytes = testsupport::ReadFileBytes(file);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), (Bytes{0xFF, 0xFE, 'e', 0, 'a', 0, 'r', 0, 'l', 0, 'y', 0, 13, 0}));
    bool asked = false;
    log.AddLaterLines(1, [&] {
        asked = true;
        return QStringList{QStringLiteral("gone")};
    });
    log.ClearLog();
    EXPECT_TRUE(log.Lines().isEmpty());
    EXPECT_FALSE(asked);
}

TEST(LogLines, ShowTextShowsTheLinesOfThatMoment)
{
    THeadlessHost host(nullptr);
    host.AddLine(QStringLiteral("one"));
    host.ShowText();
    host.AddLine(QStringLiteral("two"));
    EXPECT_EQ(host.ShownLogText(), QStringLiteral("one\r\n"));
    host.ShowText();
    EXPECT_EQ(host.ShownLogText(), QStringLiteral("one\r\ntwo\r\n"));
}

TEST(StepStatus, LookOfEachColour)
{
    struct Case {
        uint32_t colour;
        uint32_t text, shadow;
        const char* skin;
    } cases[] = {
        {StepFailed, 0x0000FF, 0x000080, "BARPANEL_BLACK_RED"},
        {StepDone, 0x00FF00, 0x008000, "BARPANEL_BLACK_GREEN"},
        {StepRunning, 0x00FFFF, 0x008080, "BARPANEL_BLACK_YELLOW"},
        {StepHighlight, 0xFFFF00, 0xFF0000, "BARPANEL_BLACK_BLUE"},
        {StepNeutral, 0xC0C0C0, 0x808080, "BARPANEL_BLACK_BLUE"},
        {0xFFFFFF, 0xC0C0C0, 0x808080, "BARPANEL_BLACK_BLUE"}, // white looks neutral
    };
    for (const Case& c : cases) {
        const TStepStatusLook look = StepStatusLook(c.colour);
        EXPECT_EQ(look.TextColour, c.text);
        EXPECT_EQ(look.ShadowColour, c.shadow);
        EXPECT_STREQ(look.SkinSection, c.skin);
    }
}

} // namespace

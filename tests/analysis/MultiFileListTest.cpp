#include "analysis/AnalysisRestarts.h"
#include "analysis/LastSession.h"
#include "analysis/MultiFileList.h"
#include "analysis/AnalysisFixture.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "toolkit/TSPacketReader.h"

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

using testsupport::Bytes;

namespace {

QByteArray ReadAll(const QString& FileName)
{
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct TListFixture : analysistest::TStateFixture {
    testsupport::TempDir dir;
    TListFixture()
    {
        ::setenv("TEVARO_REGISTRY", (dir / "registry.reg").c_str(), 1);
        state->MultiFileListName = Q(dir / "MultiFile.lst");
        state->PatPmtFileName = Q(dir / "NewPatPmt.ts");
    }
    ~TListFixture() { ::unsetenv("TEVARO_REGISTRY"); }
    QString MakeFile(const std::string& Name, size_t Size, uint8_t Fill = 0x47)
    {
        testsupport::WriteFileBytes(dir / Name, Bytes(Size, Fill));
        return Q(dir / Name);
    }
    void AddEntry(const QString& Name, int64_t Start, int64_t End)
    {
        TMultiFile f;
        f.FileName = Name;
        f.StartByte = Start;
        f.EndByte = End;
        state->MultiFiles.Add(f);
    }
};

} // namespace

TEST(MultiFileList, LineLayoutIsFixedWidthWithTheQuotedName)
{
    EXPECT_EQ(TMultiFileList::ListLine(0, 0x100, 0x10000, QStringLiteral("/r/a b.ts")),
              QByteArray("0000" "0000000000000100" "0000000000010000" "\"/r/a b.ts\""));
    EXPECT_EQ(TMultiFileList::ListLine(1, -1, -1, QStringLiteral("/x")),
              QByteArray("0001FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"/x\""));
    EXPECT_FALSE(TMultiFileList::ParseListLine("0000XX00000000000100000000000010000\"/x\""));
    EXPECT_FALSE(TMultiFileList::ParseListLine("00000000000000000100000000000010000/x"));
}

TEST(MultiFileList, WrittenListReadsBackByteForByteAndOpensInThePacketReader)
{
    TListFixture f;
    const QString a = f.MakeFile("part one.ts", 188 * 10);
    const QString b = f.MakeFile("zweite Aufnahme é.ts", 188 * 20);
    f.AddEntry(a, -1, -1);
    f.AddEntry(b, 188 * 2, 188 * 12);
    TMultiFileList list(*f.state);
    const QString name = f.state->MultiFileListName;
    ASSERT_TRUE(list.SaveMultiFileList(name));
    const QByteArray written = ReadAll(name);
    EXPECT_TRUE(written.startsWith(QByteArray(MultiFileListHeader) + "\r\n"));
    EXPECT_TRUE(written.endsWith("\"\r\n"));

    ASSERT_EQ(list.ReadMultiFileList(name), 2);
    EXPECT_EQ(f.state->MultiFiles[1].FileName, b);
    EXPECT_EQ(f.state->MultiFiles[1].StartByte, 188 * 2);
    EXPECT_EQ(f.state->MultiFiles[0].EndByte, -1);
    ASSERT_TRUE(list.SaveMultiFileList(name));
    EXPECT_EQ(ReadAll(name), written);

    TTSPacketReader reader;
    ASSERT_TRUE(reader.LoadFileList(name.toStdString()));
    ASSERT_EQ(reader.FileNamesCount(), 2);
    EXPECT_EQ(QString::fromStdString(reader.FileNames(1).FileName), b);
    EXPECT_EQ(reader.FileNames(1).EndByte, 188 * 12);
    reader.SetFileName(name.toStdString());
    reader.SetActive(true);
    ASSERT_TRUE(reader.Active()) << reader.Failure().Why;
    EXPECT_EQ(reader.PacketCount(), 20);
}

TEST(MultiFileList, VirtualCutMatchesWholeNamesAndReportsWhetherWritten)
{
    TListFixture f;
    const QString rec = f.MakeFile("rec.ts", 1000);
    const QString other = f.MakeFile("old-rec.ts", 1000);
    TMultiFileList list(*f.state);
    const QString name = f.state->MultiFileListName;

    // Outside multi-file mode: a new one-line list.
    ASSERT_TRUE(list.WriteMultiFileEntry(rec, 10, 900));
    EXPECT_EQ(ReadAll(name), QByteArray(MultiFileListHeader) + "\r\n" + TMultiFileList::ListLine(1, 10, 900, rec) + "\r\n");

    f.AddEntry(other, -1, -1);
    f.AddEntry(rec, -1, -1);
    ASSERT_TRUE(list.SaveMultiFileList(name));
    f.state->MultiFileMode = true;
    const QByteArray before = ReadAll(name);
    EXPECT_FALSE(list.WriteMultiFileEntry(QStringLiteral("rec.ts"), 0, 5));
    EXPECT_FALSE(list.WriteMultiFileEntry(f.dir.Path().c_str() + QStringLiteral("/rec"), 0, 5));
    EXPECT_EQ(ReadAll(name), before);
    ASSERT_TRUE(list.WriteMultiFileEntry(rec, 188, 940));
    ASSERT_EQ(list.ReadMultiFileList(name), 2);
    EXPECT_EQ(f.state->MultiFiles[0].StartByte, -1);
    EXPECT_EQ(f.state->MultiFiles[1].StartByte, 188);
    EXPECT_EQ(f.state->MultiFiles[1].EndByte, 940);

    // A list that cannot be written is no cut.
    f.state->MultiFileMode = false;
    f.state->MultiFileListName = Q(f.dir / "no-folder" / "MultiFile.lst");
    EXPECT_FALSE(list.WriteMultiFileEntry(rec, 0, 10));
}

TEST(MultiFileList, OffsetsOfTheJoinedStreamGoToTheEntriesThatHoldThem)
{
    struct TCase {
        int64_t From, To;
        std::vector<std::tuple<int, int64_t, int64_t>> Expected;   // file, start, end
    };
    const std::vector<TCase> cases{
        {500, 2500, {{0, 600, 1100}, {1, 0, 1500}}},
        {1200, 1300, {{1, 200, 300}}},
        {0, 3000, {{0, 100, 1100}, {1, 0, 2000}}},
        {1000, 5000, {{1, 0, 2000}}},
    };
    for (const TCase& c : cases) {
        TListFixture f;
        const QString a = f.MakeFile("a.ts", 1100);
        const QString b = f.MakeFile("b.ts", 2000);
        f.AddEntry(a, 100, -1);
        f.AddEntry(b, -1, -1);
        TMultiFileList list(*f.state);
        ASSERT_TRUE(list.CutJoinedStream(c.From, c.To));
        ASSERT_EQ(f.state->MultiFiles.Count(), static_cast<int>(c.Expected.size())) << c.From;
        for (size_t i = 0; i < c.Expected.size(); ++i) {
            const auto& [file, start, end] = c.Expected[i];
            EXPECT_EQ(f.state->MultiFiles[static_cast<int>(i)].FileName, file == 0 ? a : b);
            EXPECT_EQ(f.state->MultiFiles[static_cast<int>(i)].StartByte, start) << c.From;
            EXPECT_EQ(f.state->MultiFiles[static_cast<int>(i)].EndByte, end) << c.From;
        }
        EXPECT_EQ(list.ReadMultiFileList(f.state->MultiFileListName), static_cast<int>(c.Expected.size()));
    }
    TListFixture f;
    f.AddEntry(f.MakeFile("a.ts", 100), -1, -1);
    TMultiFileList list(*f.state);
    EXPECT_FALSE(list.CutJoinedStream(200, 300));
    EXPECT_FALSE(list.CutJoinedStream(50, 50));
    EXPECT_EQ(f.state->MultiFiles.Count(), 1);
}

TEST(MultiFileList, SideFileListKeepsTheRecordingBetweenItsFillPackets)
{
    TListFixture f;
    f.MakeFile("NewPatPmt.ts", 376);
    f.state->GarbageAtStart = 10;
    f.state->GarbageAtEnd = 20;
    TMultiFileList list(*f.state);
    ASSERT_TRUE(list.WriteVirtualCutFileList(QStringLiteral("/rec/a.ts"), 1'000'000, 188));
    EXPECT_EQ(ReadAll(f.state->MultiFileListName),
              QByteArray(MultiFileListHeader) + "\r\n" + TMultiFileList::ListLine(0, 0, 0x178, f.state->PatPmtFileName) +
                  "\r\n" + TMultiFileList::ListLine(1, 0x758, 996'240, QStringLiteral("/rec/a.ts")) + "\r\n");
}

TEST(MultiFileList, ListWithMoreFilesThanTheTableIsRefused)
{
    TListFixture f;
    QByteArray text = QByteArray(MultiFileListHeader) + "\r\n";
    for (int i = 0; i < 101; ++i)
        text += TMultiFileList::ListLine(i, -1, -1, QStringLiteral("/p/%1.ts").arg(i)) + "\r\n";
    QFile file(f.state->MultiFileListName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    TMultiFileList list(*f.state);
    EXPECT_EQ(list.ReadMultiFileList(f.state->MultiFileListName), -1);
    EXPECT_EQ(f.state->MultiFiles.Count(), 0);
    EXPECT_TRUE(f.host.Log().Text().contains(QStringLiteral("Table MultiFiles is full")));
    EXPECT_EQ(list.ReadMultiFileList(Q(f.dir / "missing.lst")), -1);
}

TEST(AnalysisRestarts, RestartAfterAVirtualCutStartsCleanKeepsTheListAndStops)
{
    TListFixture f;
    const QString rec = f.MakeFile("rec.ts", 188 * 100);
    TAnalysisRestarts restarts(*f.state);
    int runs = 0;
    const TUnattendedRun job{TUnattendedJob::Fix, QStringLiteral("/out/fixed.ts")};
    restarts.OnRunAnalysis = [&](TAnalysisRestarts& sender, int mode, const TUnattendedRun& restartJob) {
        ++runs;
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(f.state->MultiFileOutputName, QStringLiteral("/out/name"));
        EXPECT_TRUE(f.state->FoundPids.IsEmpty());
        // Each restart goes on with the job of the analysis it replaces.
        EXPECT_EQ(restartJob.Job, TUnattendedJob::Fix);
        EXPECT_EQ(restartJob.OutputName, job.OutputName);
        // An analysis that always finds something to cut away asks for a restart every time.
        f.state->MultiFileMode = true;
        f.state->FoundPids.Add(TFoundPid{});
        sender.VirtualCutAndRestart(rec, 188, f.state->MultiFiles[0].EndByte - 188, restartJob);
    };
    f.state->MultiFileOutputName = QStringLiteral("/out/name");
    f.state->FoundPids.Add(TFoundPid{});
    ASSERT_TRUE(restarts.VirtualCutAndRestart(rec, 188, 188 * 99, job));
    f.host.RunUntilIdle();
    EXPECT_EQ(runs, TAnalysisRestarts::MaxRestarts);
    EXPECT_TRUE(f.host.Log().Text().contains(QStringLiteral("it is not restarted again")));

    // Nothing written, nothing restarted.
    f.state->MultiFileMode = false;
    f.state->MultiFileListName = Q(f.dir / "no-folder" / "x.lst");
    EXPECT_FALSE(restarts.VirtualCutAndRestart(rec, 0, 188));
    EXPECT_FALSE(f.host.OneShotPending(QStringLiteral("MultiFileRestartTimer")));
}

TEST(LastSession, SizeSplitIntoTwoValuesAndNamesCompareExactly)
{
    TListFixture f;
    TLastSession last(*f.state);
    const QString name = QStringLiteral("/rec/Film.ts");
    const int64_t size = 5'000'000'000;
    EXPECT_FALSE(last.CheckLastSession(name, size));
    EXPECT_EQ(ReadRegInteger(LastKey, QString::fromLatin1(Last::Last_FileSize)), 2);
    EXPECT_EQ(ReadRegInteger(LastKey, QString::fromLatin1(Last::Last_FileSize2)), 705'032'704);
    EXPECT_TRUE(last.CheckLastSession(name, size));
    WriteRegBinary(LastKey, QString::fromLatin1(Last::Last_CuttingList), QByteArray(4, '\0'));
    EXPECT_FALSE(last.CheckLastSession(QStringLiteral("/rec/film.ts"), size));
    EXPECT_FALSE(RegValueExists(LastKey, QString::fromLatin1(Last::Last_CuttingList)));
    EXPECT_FALSE(last.CheckLastSession(QStringLiteral("/rec/film.ts"), size + (int64_t{1} << 32)));
    EXPECT_TRUE(last.CheckLastSession(QStringLiteral("/rec/film.ts"), size + (int64_t{1} << 32)));
}

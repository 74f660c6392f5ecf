#include "repair/TeletextSubtitleExport.h"

#include "analysis/AnalysisFixture.h"
#include "analysis/TeletextPageScanner.h"
#include "support/TestSupport.h"
#include "toolkit/ClockFields.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <filesystem>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int TeletextPid = 0x42C;
constexpr int PmtPid = 0xA0;

struct Entry {
    int64_t startMs;
    int64_t endMs;
    QString text;
};

int64_t SrtMs(const QString& t)
{
    const QStringList parts = t.trimmed().split(QRegularExpression(QStringLiteral("[:,]")));
    return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) * 1000 +
           parts[3].toLongLong();
}

std::vector<Entry> ParseSrt(const QString& text)
{
    std::vector<Entry> entries;
    const QStringList blocks = QString(text).remove(QChar(0xFEFF)).remove(u'\r').split(QStringLiteral("\n\n"),
                                                                                      Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        QStringList lines = block.split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() < 3)
            continue;
        const QStringList times = lines[1].split(QStringLiteral(" --> "));
        entries.push_back({SrtMs(times[0]), SrtMs(times[1]), lines.mid(2).join(u'\n')});
    }
    return entries;
}

QString ReadText(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct ExportFixture {
    analysistest::TStateFixture f;
    TTSPesReader pes;
    TTSTeletextReader teletext;
    TTeletextSubtitleExport exporter{*f.state, pes, teletext};
    void AddPage(int number, const char* language, int rows = 3)
    {
        TTeleTextPage page;
        page.Number = number;
        page.RowCount = rows;
        page.LanguageCode.Set(QString::fromLatin1(language));
        f.state->TeletextScanPages.Pid = TeletextPid;
        f.state->TeletextScanPages.AddPage(page);
    }
    // A run in cut mode over Areas, the German subtitles of page 150 timed by their PTS: the run finds the
    // area that holds a time as it stands in the table.
    void CutTo(std::initializer_list<TCutArea> Areas)
    {
        AddPage(150, "ger");
        f.state->TeletextScanPages.PtsUsable = true;
        for (const TCutArea& a : Areas)
            f.state->CutAreas.Add(a);
        exporter.CutMode = true;
        exporter.FindCutAreaOfTime = [this](int64_t t) {
            for (int i = 0; i < f.state->CutAreas.Count(); ++i)
                if (t >= f.state->CutAreas[i].InPts && t <= f.state->CutAreas[i].OutPts)
                    return i;
            return -1;
        };
    }
    QStringList Names() const
    {
        QStringList names;
        const TPageCollection& pages = const_cast<ExportFixture*>(this)->exporter.SRTWriter1().Pages();
        for (int i = 0; i < pages.Count(); ++i)
            names << pages.GetItem(i)->SrtFilename();
        return names;
    }
};

} // namespace

TEST(TeletextSubtitleExport, SrtOfARealCaptureMatchesTheReference)
{
    TempDir dir;
    ExportFixture fx;
    TTSPacketReader reader;
    reader.SetFileName(CorpusFile("teletext-fr.ts").string());
    reader.SetActive(true);
    ASSERT_TRUE(reader.Active());
    TTeletextPageScanner scanner(*fx.f.state, reader);
    scanner.ScanTeletextSubtitles(TeletextPid, 1, TRecordingState::TeletextScanDepth);

    // The reference's clock starts at the first PTS its decoder saw: the first PES after the first PMT.
    int64_t firstPts = -1;
    bool pmtSeen = false;
    reader.GotoFirstPacket();
    while (!reader.Eof() && firstPts < 0) {
        const TTSPacketHeader& h = reader.TSPacketHeader();
        bool scrambled, ev, dv, pv;
        int64_t escr, dts, pts;
        pmtSeen = pmtSeen || h.PID() == PmtPid;
        if (pmtSeen && h.PID() == TeletextPid &&
            TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, h, scrambled, ev, dv, pv, escr, dts, pts) && pv)
            firstPts = pts;
        reader.NextPacket();
    }
    ASSERT_GE(firstPts, 0);
    fx.f.state->PidStatistics.Add(TPidStatistics{.Pid = TeletextPid, .Text = true, .FirstPts = firstPts});
    fx.f.state->TeletextScanPages.Pid = TeletextPid;
    fx.f.state->TeletextScanPages.PtsUsable = true;
    fx.f.settings[QStringLiteral("TeletextSRTTextEncoding")] = 1;

    fx.pes.SetTSPacketReader(&reader);
    const QString output = QString::fromStdString((dir / "film.ts").string());
    fx.exporter.WriteTeletextSubtitles(output);
    ASSERT_TRUE(fx.exporter.SRTWriter1().Active());
    ASSERT_TRUE(fx.pes.Active());
    EXPECT_EQ(fx.pes.PID(), TeletextPid);
    // Page 152 (German) comes first in the scan but carries no rows.
    EXPECT_EQ(fx.teletext.DefaultLanguage(), ebul_French);
    reader.GotoFirstPacket();
    while (!reader.Eof())
        reader.NextPacket();
    fx.pes.DispatchPES();
    ASSERT_TRUE(fx.exporter.SaveSubtitles());
    fx.exporter.StopSubtitles();
    EXPECT_FALSE(fx.teletext.Active());
    EXPECT_FALSE(fx.pes.Active());
    fx.pes.SetTSPacketReader(nullptr);

    const QString name = QString::fromStdString((dir / "film.[889].srt").string());
    const Bytes bytes = ReadFileBytes(name.toStdString());
    ASSERT_GT(bytes.size(), 3u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0xEF, 0xBB, 0xBF}));
    const QString written = ReadText(name);
    const std::vector<Entry> got = ParseSrt(written);
    const std::vector<Entry> want = ParseSrt(ReadText(QString::fromStdString(CorpusFile("teletext-fr.reference.srt").string())));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_NEAR(double(got[i].startMs), double(want[i].startMs), 40.0) << i;
        EXPECT_NEAR(double(got[i].endMs), double(want[i].endMs), 40.0) << i;
    }
}

namespace {

// The teletext capture has no clock of its own: a PCR packet after every fourth packet, a second behind the
// teletext's latest PTS, as a broadcast's clock runs ahead of what it carries.
Bytes WithPcrBehindTheTeletext(const Bytes& Data)
{
    Bytes out;
    int64_t latest = -1;
    int cc = 0;
    for (size_t at = 0, n = 1; at + 188 <= Data.size(); at += 188, ++n) {
        const uint8_t* p = &Data[at];
        if (TRawPesTimes t; RawPacketPid(p) == TeletextPid && RawPesTimes(p, t))
            latest = PesTimestamp(p + t.Pts);
        out.insert(out.end(), p, p + 188);
        if (n % 4 == 0 && latest >= 90'000) {
            Bytes pcr = MakePacket({.pid = 0x424, .afc = 2, .cc = cc++ & 15, .afLength = 183, .afFlags = 0x10});
            SetPacketPcr(pcr, (latest - 90'000) * 300);
            out.insert(out.end(), pcr.begin(), pcr.end());
        }
    }
    return out;
}

// The first and last teletext PTS of a capture.
std::pair<int64_t, int64_t> TeletextPtsRange(const Bytes& Data)
{
    int64_t first = -1, last = -1;
    for (size_t at = 0; at + 188 <= Data.size(); at += 188)
        if (TRawPesTimes t; RawPacketPid(&Data[at]) == TeletextPid && RawPesTimes(&Data[at], t)) {
            last = PesTimestamp(&Data[at] + t.Pts);
            first = first < 0 ? last : first;
        }
    return {first, last};
}

// The subtitles written for a capture, read through a reader of its own with the analysis' stretches of
// its clock.
std::vector<Entry> ExportedSubtitles(const fs::path& File, const fs::path& Output)
{
    ExportFixture fx;
    TTSPacketReader reader;
    reader.SetFileName(File.string());
    reader.SetActive(true);
    if (!reader.Active())
        return {};
    TTeletextPageScanner(*fx.f.state, reader).ScanTeletextSubtitles(TeletextPid, 1, TRecordingState::TeletextScanDepth);
    const TClockStretches::TReadPackets read = [&](int64_t From, int64_t To, const TClockStretches::TEachPacket& Each) {
        for (reader.SetPacketIndex(From); !reader.Eof() && reader.PacketIndex() < To; reader.NextPacket())
            if (!Each(reader.PacketIndex(), reader.CurrentPacket.Data))
                return;
    };
    fx.f.state->ClockStretches.Scan(read, 0, reader.PacketCount(), 0x424);
    const int64_t firstPts = TeletextPtsRange(ReadFileBytes(File)).first;
    fx.f.state->PidStatistics.Add(TPidStatistics{.Pid = TeletextPid, .Text = true, .FirstPts = firstPts});
    fx.f.state->TeletextScanPages.Pid = TeletextPid;
    fx.f.state->TeletextScanPages.PtsUsable = true;
    fx.f.settings[QStringLiteral("TeletextSRTTextEncoding")] = 1;
    fx.pes.SetTSPacketReader(&reader);
    fx.exporter.WriteTeletextSubtitles(QString::fromStdString(Output.string()));
    for (reader.GotoFirstPacket(); !reader.Eof(); reader.NextPacket()) {
    }
    fx.pes.DispatchPES();
    fx.exporter.SaveSubtitles();
    fx.exporter.StopSubtitles();
    fx.pes.SetTSPacketReader(nullptr);
    return ParseSrt(ReadText(QString::fromStdString((Output.parent_path() / (Output.stem().string() + ".[889].srt")).string())));
}

} // namespace

// Two parts of one programme joined end to end, the second's clock far ahead of the first's or far behind
// it: the subtitles of the second part follow those of the first by the first part's length, each as long
// as it was.
TEST(TeletextSubtitleExport, SubtitlesOfTheSecondPartFollowThoseOfTheFirst)
{
    TempDir dir;
    const Bytes capture = ReadFileBytes(CorpusFile("teletext-fr.ts"));
    const Bytes later = WithClockLater(capture, 3'000 * 90'000);
    // The first part lasts on its clock from its first teletext PTS to the last one (and a PCR step on).
    const fs::path alone = dir / "alone.ts";
    WriteFileBytes(alone, WithPcrBehindTheTeletext(capture));
    const std::vector<Entry> once = ExportedSubtitles(alone, dir / "alone-out.ts");
    ASSERT_GE(once.size(), 3u);
    const auto [first, last] = TeletextPtsRange(capture);
    const double length = double(last - first) / 90.0;
    for (const bool upwards : {true, false}) {
        SCOPED_TRACE(upwards ? "the clock jumps ahead" : "the clock jumps back");
        Bytes joined = upwards ? capture : later;
        const Bytes& second = upwards ? later : capture;
        joined.insert(joined.end(), second.begin(), second.end());
        const fs::path file = dir / "joined.ts";
        WriteFileBytes(file, WithPcrBehindTheTeletext(joined));
        const std::vector<Entry> twice = ExportedSubtitles(file, dir / "joined-out.ts");
        ASSERT_EQ(twice.size(), 2 * once.size());
        for (size_t i = 0; i < once.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(twice[i].text, once[i].text);
            EXPECT_EQ(twice[i].startMs, once[i].startMs);
            EXPECT_EQ(twice[once.size() + i].text, once[i].text);
            EXPECT_NEAR(double(twice[once.size() + i].startMs), double(once[i].startMs) + length, 100.0);
            EXPECT_NEAR(double(twice[once.size() + i].endMs - twice[once.size() + i].startMs), double(once[i].endMs - once[i].startMs), 40.0);
        }
    }
}

TEST(TeletextSubtitleExport, FileNamesNeverRepeat)
{
    struct Case {
        int extensionMode;
        std::vector<std::pair<int, const char*>> pages;
        QStringList names;
    };
    const Case cases[] = {
        {1, {{150, "ger"}, {151, "ger"}, {152, "ger"}, {888, "fre"}},
         {QStringLiteral("/out/film.ger.srt"), QStringLiteral("/out/film.ger1.srt"), QStringLiteral("/out/film.ger2.srt"),
          QStringLiteral("/out/film.fre.srt")}},
        {0, {{150, "ger"}, {888, "fre"}}, {QStringLiteral("/out/film.[150].srt"), QStringLiteral("/out/film.[888].srt")}},
    };
    for (const Case& c : cases) {
        ExportFixture fx;
        fx.f.settings[QStringLiteral("TeletextSRTFileExtension")] = c.extensionMode;
        for (const auto& [number, language] : c.pages)
            fx.AddPage(number, language);
        fx.AddPage(777, "ita", 0);   // no rows: no file
        fx.exporter.WriteTeletextSubtitles(QStringLiteral("/out/film.ts"));
        EXPECT_EQ(fx.Names(), c.names);
    }
}

TEST(TeletextSubtitleExport, PageListMatchesWholeNumbers)
{
    EXPECT_TRUE(TTeletextSubtitleExport::PageListHolds(QStringLiteral("150, 777"), 150));
    EXPECT_TRUE(TTeletextSubtitleExport::PageListHolds(QStringLiteral("150, 777"), 777));
    EXPECT_FALSE(TTeletextSubtitleExport::PageListHolds(QStringLiteral("150, 777"), 15));
    EXPECT_FALSE(TTeletextSubtitleExport::PageListHolds(QStringLiteral("150, 777"), 77));
    EXPECT_FALSE(TTeletextSubtitleExport::PageListHolds(QString(), 150));

    ExportFixture fx;
    fx.f.settings[QStringLiteral("TeletextSubtitleOnlyFromSelectedPages")] = 1;
    fx.f.strings[QString::fromLatin1(Setting::TeletextSubtitlePageList)] = QStringLiteral("150, 777");
    for (int number : {15, 77, 150, 777})
        fx.AddPage(number, "ger");
    fx.exporter.WriteTeletextSubtitles(QStringLiteral("/out/film.ts"));
    EXPECT_EQ(fx.Names(), (QStringList{QStringLiteral("/out/film.[150].srt"), QStringLiteral("/out/film.[777].srt")}));
}

TEST(TeletextSubtitleExport, RowsAndHeadersOfTheRun)
{
    TempDir dir;
    ExportFixture fx;
    fx.AddPage(150, "ger");
    fx.f.state->TeletextScanPages.PtsUsable = true;
    fx.f.state->PidStatistics.Add(TPidStatistics{.Pid = TeletextPid, .FirstPts = 900'000, .TimeBaseCorrection = 0});
    fx.f.settings[QStringLiteral("TeletextTimeOffset")] = 500;
    fx.exporter.WriteTeletextSubtitles(QString::fromStdString((dir / "film.ts").string()));
    EXPECT_EQ(fx.exporter.SRTWriter1().FirstPTS(), 900'000);
    EXPECT_EQ(fx.exporter.SRTWriter1().TimeOffset(), 45'000);
    // Through the teletext reader's own events, as the run raises them.
    ASSERT_TRUE(fx.teletext.OnSubtitlePageEvent);
    ASSERT_TRUE(fx.teletext.OnSubtitlePageHeaderEvent);
    fx.teletext.OnSubtitlePageEvent(fx.teletext, 1, 150, 20, 1'080'000, nullptr, " Hallo ", 0);
    fx.teletext.OnSubtitlePageEvent(fx.teletext, 1, 150, 21, 1'080'000, nullptr, "  keine ut ", 0);
    fx.teletext.OnSubtitlePageEvent(fx.teletext, 1, 150, 22, 1'080'000, nullptr, "garbled", 2);
    fx.teletext.OnSubtitlePageHeaderEvent(fx.teletext, 150, 1'170'000, nullptr, "", 0, ebul_German);
    ASSERT_TRUE(fx.exporter.SaveSubtitles());
    const QString text = ReadText(QString::fromStdString((dir / "film.[150].srt").string()));
    EXPECT_EQ(text, QStringLiteral("1\r\n00:00:02,500 --> 00:00:03,500\r\nHallo\r\n\r\n"));
}

TEST(TeletextSubtitleExport, CutModeUsesTheAreaOfTheRow)
{
    ExportFixture fx;
    fx.CutTo({TCutArea{.InPts = 100'000, .OutPts = 500'000, .Offset = 0},
              TCutArea{.InPts = 900'000, .OutPts = 1'500'000, .Offset = -400'000}});
    fx.exporter.WriteTeletextSubtitles(QStringLiteral("/out/film.ts"));
    EXPECT_EQ(fx.exporter.SRTWriter1().FirstPTS(), 100'000);
    fx.exporter.TSTeletextReader1SubtitlePageEvent(fx.teletext, 1, 150, 20, 700'000, nullptr, "cut away", 0);
    fx.exporter.TSTeletextReader1SubtitlePageEvent(fx.teletext, 1, 150, 20, 1'000'000, nullptr, "kept", 0);
    fx.exporter.TSTeletextReader1SubtitlePageHeaderEvent(fx.teletext, 150, 1'090'000, nullptr, "", 0, ebul_German);
    const TPageItem* item = fx.exporter.SRTWriter1().Pages().GetItem(0);
    ASSERT_EQ(item->Lines().size(), 4);
    EXPECT_EQ(item->Lines()[1], QStringLiteral("00:00:05,556 --> 00:00:06,556"));
    EXPECT_EQ(item->Lines()[2], QStringLiteral("kept"));
}

// After a wrap of the clock the cut areas lie a wrap period on, as the run finds the areas of the packets: a
// row behind the wrap belongs to the area that holds its time there.
TEST(TeletextSubtitleExport, CutModeFindsTheAreaOfARowBehindAWrap)
{
    const int64_t wrap = int64_t(1) << 33;
    ExportFixture fx;
    fx.f.state->PcrWrapDetected = true;
    fx.f.state->FirstPts = wrap - 900'000;
    fx.CutTo({TCutArea{.InPts = wrap - 450'000, .OutPts = wrap + 450'000, .Offset = 0},
              TCutArea{.InPts = wrap + 900'000, .OutPts = wrap + 1'800'000, .Offset = -450'000}});
    fx.exporter.WriteTeletextSubtitles(QStringLiteral("/out/film.ts"));
    fx.exporter.TSTeletextReader1SubtitlePageEvent(fx.teletext, 1, 150, 20, wrap - 90'000, nullptr, "before", 0);
    fx.exporter.TSTeletextReader1SubtitlePageHeaderEvent(fx.teletext, 150, 0, nullptr, "", 0, ebul_German);
    fx.exporter.TSTeletextReader1SubtitlePageEvent(fx.teletext, 1, 150, 20, 1'000'000, nullptr, "behind", 0);
    fx.exporter.TSTeletextReader1SubtitlePageHeaderEvent(fx.teletext, 150, 1'090'000, nullptr, "", 0, ebul_German);
    const TPageItem* item = fx.exporter.SRTWriter1().Pages().GetItem(0);
    ASSERT_EQ(item->Lines().size(), 8) << item->Lines().join(u'|').toStdString();
    EXPECT_EQ(item->Lines()[1], QStringLiteral("00:00:04,000 --> 00:00:05,000"));
    EXPECT_EQ(item->Lines()[5], QStringLiteral("00:00:11,111 --> 00:00:12,111"));
    EXPECT_EQ(item->Lines()[6], QStringLiteral("behind"));
}

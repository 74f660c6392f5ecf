#include "repair/NalStatistic.h"
#include "repair/RunFixture.h"
#include "repair/WriteProgress.h"

#include "shell/ProgressPanel.h"
#include "support/TestSupport.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testsupport::CorpusFile;
using testsupport::TempDir;

namespace {

// A progress window as the run sees it: what it was told.
class TFakePanel : public TProgressPanel {
public:
    void ShowCancelButton(bool Show) override { CancelShown = Show; }
    void ShowBitratePanel(bool Show) override { PanelShown = Show; }
    void SetPtsText(const QString& Text) override { PtsTexts.push_back(Text); }
    TQvBandwidthPlot& BandwidthPlot() override { return Plot; }
    void BandwidthChanged() override { ++Changes; }

    bool CancelShown = false;
    bool PanelShown = false;
    std::vector<QString> PtsTexts;
    TQvBandwidthPlot Plot;
    int Changes = 0;
};

class TPanelHost : public THeadlessHost {
public:
    TPanelHost() : THeadlessHost(nullptr) {}
    TProgressPanel* ProgressPanel() override { return ProgressActive() ? &Panel : nullptr; }
    TFakePanel Panel;
};

size_t VideoPackets(const fs::path& file)
{
    TempDir dir;
    const fs::path out = dir / "p.txt";
    testsupport::RunProgramToFile({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries", "packet=pos",
                                   "-of", "csv=p=0", file.string()},
                                  out);
    std::ifstream in(out);
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        n += !l.empty() && l.rfind("N/A", 0) != 0;
    return n;
}

} // namespace

TEST(WriteProgressTest, LinesCountsAndSamplePeriods)
{
    TPanelHost host;
    host.BeginProgress(QString());
    TWriteProgress p(host);
    p.WarningCount = 7;
    p.Prepare({true, false, true, false});
    EXPECT_TRUE(host.Panel.PanelShown);
    EXPECT_TRUE(host.Panel.CancelShown);
    EXPECT_EQ(0, p.WarningCount);
    TQvBandwidthPlot& plot = host.Panel.Plot;
    EXPECT_EQ(&plot, &p.Plot());
    const std::vector<bool> visible{true, true, false, true, false, true, true, false};
    for (int i = 0; i < static_cast<int>(visible.size()); ++i)
        EXPECT_EQ(visible[static_cast<size_t>(i)], plot.GetLine(i)->Visible()) << i;
    EXPECT_TRUE(plot.GetLine(5)->ErrorLine());
    EXPECT_EQ(0xFFFF00u, plot.GetLine(5)->Color());
    EXPECT_EQ(0xFF0000u, plot.GetLine(6)->Color());

    p.IncWarningCount();
    p.IncWarningCount();
    p.IncErrorCount();
    p.PesCompleted(0, 1000, true, 50'000);
    EXPECT_EQ(8000, plot.GetLine(0)->Sum());
    EXPECT_EQ(2'000'000, plot.GetLine(5)->Sum());
    EXPECT_EQ(1'000'000, plot.GetLine(6)->Sum());
    // Only the growth since the previous PES counts.
    p.PesCompleted(2, 10, false, 0);
    EXPECT_EQ(2'000'000, plot.GetLine(5)->Sum());
    EXPECT_EQ(80, plot.GetLine(2)->Sum());
    EXPECT_EQ(0, p.SamplesClosed());
    // A video PES more than one second after the last close closes a period; an audio PES never does.
    const int changes = host.Panel.Changes;
    p.PesCompleted(0, 1000, true, 90'001);
    EXPECT_EQ(1, p.SamplesClosed());
    EXPECT_EQ(changes + 1, host.Panel.Changes);
    p.PesCompleted(1, 1000, false, 500'000);
    p.PesCompleted(0, 1000, true, 180'001);
    EXPECT_EQ(1, p.SamplesClosed());
    p.PesCompleted(0, 1000, true, 180'002);
    EXPECT_EQ(2, p.SamplesClosed());
}

TEST(WriteProgressTest, PtsPanelFollowsTheOutputTimeInSteps)
{
    TPanelHost host;
    host.BeginProgress(QString());
    TWriteProgress p(host);
    p.Prepare({false, false, false, false});
    p.UpdatePtsPanel(100, 100);
    EXPECT_TRUE(host.Panel.PtsTexts.empty());
    p.UpdatePtsPanel(40'000, 40'000);
    ASSERT_EQ(1u, host.Panel.PtsTexts.size());
    EXPECT_EQ(QString::fromStdString(PtsToTimeText(40'000)), host.Panel.PtsTexts.back());
    p.UpdatePtsPanel(60'000, 60'000);
    EXPECT_EQ(1u, host.Panel.PtsTexts.size());
    // Backwards (a new output part) is shown at once.
    p.UpdatePtsPanel(10, 10);
    EXPECT_EQ(2u, host.Panel.PtsTexts.size());
}

TEST(NalStatisticTest, CountsByKindAndText)
{
    TNalStatistic s;
    for (TH264NALUnitType t : {frt_I_Slice, frt_P_Slice, frt_P_Slice, frt_B_Slice, frt_Slice, frt_AUD, frt_SEI,
                               frt_IDR_picture, frt_Reserved})
        s.CountUnit(t, 100);
    s.CountUnit(frt_Filler, 184);
    s.CountUnit(frt_Filler, 16);
    EXPECT_EQ(5, s.SliceCount());
    EXPECT_EQ(2, s.Count(frt_P_Slice));
    EXPECT_EQ(2, s.Count(frt_Filler));
    EXPECT_EQ(200, s.FillerBytes());
    EXPECT_EQ(1, s.OtherUnits());
    QString text;
    s.NalStatisticText(text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("---------  NAL Unit Type Statistic  ---------\r\nSlices                 : 5\r\n"
                                               "    I-Slices           : 1\r\n    P-Slices           : 2\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Filler                 : 2\r\nSeq. Param. Set Ext.   : 0\r\n")));
    EXPECT_EQ(18, text.count(QStringLiteral("\r\n")) - 1);
    s.ClearNalStatistic();
    EXPECT_EQ(0, s.SliceCount());
    EXPECT_EQ(0, s.FillerBytes());
}

TEST(WriteProgressRunTest, H264RunCountsItsUnitsAndFeedsTheBitrateLines)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile("h264-mp2-1080p.ts")));
    f.Run->RemuxLoop.SetIdleMode(true);
    const fs::path out = dir / "out.ts";
    ASSERT_TRUE(f.Fix(out)) << f.LogText().toStdString();
    const TRemuxLoop& loop = f.Run->RemuxLoop;
    // One access unit delimiter per picture written; the file's last PES is never completed by a next one.
    EXPECT_EQ(static_cast<int64_t>(VideoPackets(out)) - 1, loop.NalStatistic.Count(frt_AUD));
    EXPECT_GE(loop.NalStatistic.SliceCount(), loop.NalStatistic.Count(frt_AUD));
    const QString log = f.LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("---------  NAL Unit Type Statistic  ---------")));
    EXPECT_TRUE(log.contains(QStringLiteral("AUD                    : %1").arg(loop.NalStatistic.Count(frt_AUD))));
    EXPECT_TRUE(log.contains(QStringLiteral(" MBytes/sec [in slow idle mode]")));
    // About one closed period per second of video; the MP2 line is on, the unused audio lines are not.
    EXPECT_NEAR(f.State.VideoDuration / 90000.0, f.Run->RemuxLoop.Progress.SamplesClosed(), 1.5);
    TQvBandwidthPlot& plot = f.Run->RemuxLoop.Progress.Plot();
    EXPECT_TRUE(plot.GetLine(1)->Visible());
    EXPECT_FALSE(plot.GetLine(2)->Visible());
    EXPECT_GT(plot.GetLine(1)->Sample(plot.ValueCount() - 2), 0);
}

TEST(WriteProgressRunTest, Mpeg2RunHasNoNalStatistic)
{
    TempDir dir;
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(CorpusFile("mpeg2-mp2-576i.ts")));
    ASSERT_TRUE(f.Fix(dir / "out.ts"));
    EXPECT_FALSE(f.LogText().contains(QStringLiteral("NAL Unit Type Statistic")));
    EXPECT_FALSE(f.LogText().contains(QStringLiteral("slow idle mode")));
}

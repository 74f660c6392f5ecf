#include "repair/RunFixture.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

// The write pass's PES readers report a discontinuity with the counters of the last and the current PES:
// equal ones are a repeated PES (a warning), others a gap (an error), on the stream's PID.
TEST(RunEventHandlers, PesDiscontinuitiesOfVideoAudioAndText)
{
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(testsupport::CorpusFile("mpeg2-mp2-576i.ts")));
    TRemuxLoop& loop = f.Run->RemuxLoop;
    f.Run->Services.Handlers.WireReaderEvents();
    loop.Run.Started = true;
    const int pid = f.VideoPid;
    const auto statistics = [&] {
        for (const TPidStatistics& s : f.State.PidStatistics)
            if (s.Pid == pid)
                return std::pair{s.Warnings, s.Errors};
        return std::pair<int64_t, int64_t>{-1, -1};
    };
    const int64_t pts = f.State.FirstPts + 90'000;
    loop.TSPesReader_Video.OnDisconinuity(loop.TSPesReader_Video, pts, pid, 3, 3);
    loop.TSPesReader_Audio[0].OnDisconinuity(loop.TSPesReader_Audio[0], pts, pid, 5, 3);
    loop.TSPesReader_Text[0].OnDisconinuity(loop.TSPesReader_Text[0], pts, pid, 7, 7);
    const QString log = f.LogText();
    const QString p = QStringLiteral("%1").arg(pid, 4, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(log.contains(QStringLiteral("PES WARNING: For video PID %1 00:00:01.000: Double PES frame (video) 3").arg(p)))
        << qPrintable(log.right(500));
    EXPECT_TRUE(log.contains(QStringLiteral("PES ERROR  : For audio PID %1 00:00:01.000: PES discontinuity (audio) 3,5").arg(p)));
    EXPECT_TRUE(log.contains(QStringLiteral("PES WARNING: For text PID %1 00:00:01.000: Double PES frame (text) 7").arg(p)));
    EXPECT_EQ(statistics(), (std::pair<int64_t, int64_t>{2, 1}));

    // Outside the stream range nothing is said.
    loop.Run.Ended = true;
    loop.TSPesReader_Video.OnDisconinuity(loop.TSPesReader_Video, pts, pid, 4, 3);
    EXPECT_EQ(statistics(), (std::pair<int64_t, int64_t>{2, 1}));
}

// The MPEG-2 reader of the write pass cannot take a PES: the run names the packet and stops as failed.
TEST(RunEventHandlers, AnMpeg2BufferErrorEndsTheRun)
{
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(testsupport::CorpusFile("mpeg2-mp2-576i.ts")));
    TRemuxLoop& loop = f.Run->RemuxLoop;
    f.Run->Services.Handlers.WireReaderEvents();
    loop.TSMPEG2Reader1.SetActive(true);
    const uint8_t pes[16] = {};
    loop.TSMPEG2Reader1.ProcessPES(pes, 16, 10, 20, 0, 0x2A);
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("ES  ERROR  : MPEG2 buffer error at paket 0000002A(Pos:0/Size:0) !")))
        << qPrintable(f.LogText().right(300));
    EXPECT_TRUE(loop.Run.RunFailed);
    loop.TSMPEG2Reader1.SetActive(false);
}

// A check run of an MPEG-2 recording reads its video through the MPEG-2 reader and the text streams
// through their PES readers, and still completes on a clean capture.
TEST(RunEventHandlers, ACleanMpeg2CheckRunHasNoBufferErrors)
{
    // A copy: the check run writes its log beside the recording.
    testsupport::TempDir dir;
    const std::filesystem::path copy = dir / "film.ts";
    std::filesystem::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), copy);
    TRunFixture f;
    ASSERT_TRUE(f.SetUpFromCapture(copy));
    EXPECT_TRUE(f.Check());
    EXPECT_FALSE(f.LogText().contains(QStringLiteral("MPEG2 buffer")));
}

#include "toolkit/TSH264Reader.h"
#include "toolkit/TSMPEG2Reader.h"
#include "toolkit/TSPesReader.h"

#include <gtest/gtest.h>

#include "PesFeed.h"
#include "support/TestSupport.h"

// The video readers fed the way a pipeline feeds them: packet reader, PES reader, elementary-stream reader.

TEST(VideoThroughPesReader, MPEG2ReaderFollowsThePesReaderAndItsPid)
{
    TTSPacketReader packets;
    TTSPesReader pes;
    pes.SetPID(0x1000);
    pes.SetTSPacketReader(&packets);
    pes.SetActive(true);
    TTSMPEG2Reader video;
    video.SetActive(true);
    video.SetTSPesReader(&pes);
    EXPECT_EQ(video.PID(), 0x1000);
    int pictures = 0;
    video.OnNewSequence = [&](TTSMPEG2Reader&, int value, int, const std::string&) { pictures += value == 0; };
    ASSERT_TRUE(pesfeed::ReadAll(packets, testsupport::CorpusFile("mpeg2-mp2-576i.ts").string()));
    EXPECT_EQ(video.MPEG2VideoInfo().Resolution_H(), 720);
    EXPECT_EQ(video.MPEG2VideoInfo().Resolution_V(), 576);
    EXPECT_GT(pictures, 50);
    video.SetTSPesReader(nullptr);
    EXPECT_EQ(video.PID(), 0);
}

TEST(VideoThroughPesReader, H264ReaderGetsEveryAccessUnit)
{
    TTSPacketReader packets;
    TTSPesReader pes;
    pes.SetPID(0x100);
    pes.SetTSPacketReader(&packets);
    pes.SetActive(true);
    TTSH264Reader video;
    video.SetActive(true);
    video.SetTSPesReader(&pes);
    int sequences = 0;
    video.OnSlicesSequence = [&](TTSH264Reader&, int64_t, int, const std::string&) { ++sequences; };
    int pesCount = 0;
    pes.OnPESPacketCompleted = [&](TTSPesReader&, int64_t, int, int, int, int, bool valid) { pesCount += valid; };
    ASSERT_TRUE(pesfeed::ReadAll(packets, testsupport::CorpusFile("h264-mp2-1080p.ts").string()));
    EXPECT_EQ(video.H264VideoInfo().Resolution_H(), 1920);
    EXPECT_EQ(video.H264VideoInfo().Resolution_V(), 1088); // coded height; the cropping is kept apart
    EXPECT_FALSE(video.H264VideoInfo().Interlaced());
    EXPECT_GT(sequences, 0);
    EXPECT_EQ(sequences, pesCount); // one access unit per PES in this capture
}

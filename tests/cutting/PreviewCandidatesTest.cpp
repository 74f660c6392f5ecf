// The retries of a failed preview build over the demuxer and decoder candidates.
#include "cutting/PreviewCandidates.h"

#include <gtest/gtest.h>

namespace {

// One call of NextAttempt: the arguments, the expected answer, and the settings expected
// afterwards.
struct TRetryCase {
    const char* What;
    // 2 takes the H.264 decoders and 1 the MPEG ones; 0 stands for a kind without decoders of its
    // own.
    uint8_t VideoKind;
    bool UseTevaroFileSource;
    // Counts from 0, so 0 asks for the first retry and 6 is the seventh report.
    int RetryCount;
    bool Retry;
    const char* FileSource;
    const char* Demuxer;
    const char* VideoFilter;
};

// Three demuxers (the first one Haali's, the third one a source of its own) and two decoders of each kind.
TPreviewCandidates Candidates()
{
    TPreviewCandidates c;
    // The flag says whether the demuxer needs a file source in front of it. With false it takes
    // the file source's place itself and the demuxer name stays empty, unless the own file source
    // is in use.
    c.AddDemuxer(QStringLiteral("Haali Media Splitter"), true);
    c.AddDemuxer(QStringLiteral("MPEG-2 Demultiplexer"), true);
    c.AddDemuxer(QStringLiteral("tsdemux source"), false);
    c.AddH264Decoder(QStringLiteral("avdec_h264"));
    c.AddH264Decoder(QStringLiteral("Default (Merit)"));
    c.AddMpegDecoder(QStringLiteral("avdec_mpeg2video"));
    c.AddMpegDecoder(QStringLiteral("mpeg2dec"));
    return c;
}

TEST(PreviewCandidatesTest, EveryDemuxerIsTriedWithEveryDecoderOfTheKindAndThenTheAttemptsEnd)
{
    // The demuxer changes fastest: it is RetryCount % 3 and the decoder RetryCount / 3. Retry 5 is
    // thus demuxer 2 with decoder 1, and 3 x 2 = 6 ends the attempts. Without decoders the three
    // demuxers alone count, so 3 ends them.
    const TRetryCase cases[] = {
        {"H.264, first retry", 2, false, 0, true, "File Source (Async.)", "Haali Media Splitter", "avdec_h264"},
        {"H.264, fourth retry: demuxer 0, decoder 1", 2, false, 3, true, "File Source (Async.)", "Haali Media Splitter", "Default (Merit)"},
        {"H.264, a demuxer that is a source", 2, false, 5, true, "tsdemux source", "", "Default (Merit)"},
        {"H.264, the seventh report ends the attempts", 2, false, 6, false, "old source", "old demuxer", "old decoder"},
        {"MPEG-2 takes its own decoders", 1, false, 4, true, "File Source (Async.)", "MPEG-2 Demultiplexer", "mpeg2dec"},
        {"MPEG-2 ends after six too", 1, false, 6, false, "old source", "old demuxer", "old decoder"},
        {"another kind: the demuxers alone, no decoder named", 0, false, 1, true, "File Source (Async.)", "MPEG-2 Demultiplexer", ""},
        {"another kind ends after the demuxers", 0, false, 3, false, "old source", "old demuxer", "old decoder"},
        {"own source: Haali's demuxer in its AR form", 2, true, 0, true, "Tevaro Filesource", "Haali Media Splitter (AR)", "avdec_h264"},
        {"own source: a source demuxer is named as demuxer", 2, true, 2, true, "Tevaro Filesource", "tsdemux source", "avdec_h264"},
    };
    const TPreviewCandidates candidates = Candidates();
    for (const TRetryCase& c : cases) {
        SCOPED_TRACE(c.What);
        TQuorvinPlayerGraphSettings settings;
        // The old values show whether a call wrote to the settings: a refused retry must leave all
        // of them as they were.
        settings.FileSource = QStringLiteral("old source");
        settings.Demuxer = QStringLiteral("old demuxer");
        settings.VideoFilter = QStringLiteral("old decoder");
        settings.VideoRenderer = QStringLiteral("old renderer");
        EXPECT_EQ(candidates.NextAttempt(c.RetryCount, c.VideoKind, c.UseTevaroFileSource, settings), c.Retry);
        EXPECT_EQ(settings.FileSource, QString::fromLatin1(c.FileSource));
        EXPECT_EQ(settings.Demuxer, QString::fromLatin1(c.Demuxer));
        EXPECT_EQ(settings.VideoFilter, QString::fromLatin1(c.VideoFilter));
        // An accepted retry also clears the renderer, while a refused one keeps the old name.
        EXPECT_EQ(settings.VideoRenderer.isEmpty(), c.Retry);
    }
}

TEST(PreviewCandidatesTest, WithoutDemuxersThereIsNoRetry)
{
    TPreviewCandidates candidates;
    candidates.AddH264Decoder(QStringLiteral("avdec_h264"));
    TQuorvinPlayerGraphSettings settings;
    for (uint8_t kind : {0, 1, 2}) {
        // Decoders alone give nothing to try: even for kind 2, which has one here, no demuxers
        // means zero attempts.
        EXPECT_EQ(candidates.Attempts(kind), 0);
        EXPECT_FALSE(candidates.NextAttempt(0, kind, false, settings));
    }
}

} // namespace

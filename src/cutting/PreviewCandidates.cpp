/*
 * Holds the demuxers and decoders for building the preview again and maps a retry number to one
 * combination of them. The order of adding is the order of trying. NextAttempt keeps no position
 * of its own: the caller counts the retries and passes the number in, and the lists should not
 * change between them, or numbers would point to other combinations.
 */
#include "cutting/PreviewCandidates.h"

#include "analysis/VideoKind.h"

void TPreviewCandidates::AddDemuxer(const QString& Name, bool NeedsFileSource)
{
    if (static_cast<int>(demuxers_.size()) < MaxCandidates)
        demuxers_.push_back({Name, NeedsFileSource});
}

void TPreviewCandidates::AddH264Decoder(const QString& Name)
{
    if (static_cast<int>(h264Decoders_.size()) < MaxCandidates)
        h264Decoders_.push_back({Name});
}

void TPreviewCandidates::AddMpegDecoder(const QString& Name)
{
    if (static_cast<int>(mpegDecoders_.size()) < MaxCandidates)
        mpegDecoders_.push_back({Name});
}

const std::vector<TFilterUsedList>* TPreviewCandidates::DecodersOf(uint8_t VideoKind) const
{
    if (VideoKind == vk_H264)
        return &h264Decoders_;
    if (VideoKind == vk_MPEG2)
        return &mpegDecoders_;
    // Null means that the kind is tried with demuxers alone. An empty list is different: it makes
    // Attempts 0.
    return nullptr;
}

int TPreviewCandidates::Attempts(uint8_t VideoKind) const
{
    const int demuxers = static_cast<int>(demuxers_.size());
    const std::vector<TFilterUsedList>* decoders = DecodersOf(VideoKind);
    return decoders ? demuxers * static_cast<int>(decoders->size()) : demuxers;
}

bool TPreviewCandidates::NextAttempt(int RetryCount, uint8_t VideoKind, bool UseTevaroFileSource,
                                     TQuorvinPlayerGraphSettings& Settings) const
{
    // Without demuxers there are no attempts, so the index below never divides by zero.
    if (RetryCount < 0 || RetryCount >= Attempts(VideoKind))
        return false;
    // The demuxer changes fastest. With 3 demuxers and 2 decoders there are 6 attempts, and retry
    // 4 takes demuxer 4 % 3 = 1 and decoder 4 / 3 = 1.
    const int demuxerCount = static_cast<int>(demuxers_.size());
    const TDemuxerUsedList& demuxer = demuxers_[static_cast<size_t>(RetryCount % demuxerCount)];
    const int decoder = RetryCount / demuxerCount;
    Settings.VideoRenderer.clear();
    // This choice outranks the demuxer's own NeedsFileSource.
    if (UseTevaroFileSource) {
        Settings.FileSource = QStringLiteral("Tevaro Filesource");
        Settings.Demuxer = demuxer.Name.startsWith(QLatin1String("Haali")) ? QStringLiteral("Haali Media Splitter (AR)")
                                                                            : demuxer.Name;
    } else if (demuxer.NeedsFileSource) {
        Settings.FileSource = QStringLiteral("File Source (Async.)");
        Settings.Demuxer = demuxer.Name;
    } else {
        // A demuxer that needs no file source takes the source's place itself, so the demuxer name
        // stays empty.
        Settings.Demuxer.clear();
        Settings.FileSource = demuxer.Name;
    }
    const std::vector<TFilterUsedList>* decoders = DecodersOf(VideoKind);
    // The check against Attempts keeps the quotient below the number of decoders.
    Settings.VideoFilter = decoders ? (*decoders)[static_cast<size_t>(decoder)].Name : QString();
    return true;
}

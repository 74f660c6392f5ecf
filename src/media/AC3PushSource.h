#pragma once

#include "media/ElementaryPushSrc.h"

#include <QFile>

// tevaroac3src: a demultiplexed AC-3 file (".ac3"), one syncframe per buffer. Each frame is framed by its
// own header, so a change of the channel mode or the bit rate inside the file keeps every later frame whole;
// bytes between frames that hold no syncframe are passed over. Times run from 0 by the frames' samples.
GType AC3PushSourceGetType();

// The reader behind the element.
class TBCPushPinAC3 : public TElementaryReader {
public:
    // ".ac3" in any case (".eac3" is not one).
    static bool AcceptsFile(const QString& FileName);

    bool Open(const QString& FileName) override;
    bool Next(TChunk& Chunk) override;
    QString Caps() const override { return QStringLiteral("audio/x-ac3"); }
    // Bytes passed over because no syncframe began there.
    int64_t SkippedBytes() const { return skipped_; }

private:
    // Positions the file at the next syncframe; false when none follows.
    bool FindFrame(int& FrameSize, int& Samples, int& SampleRate);

    QFile file_;
    int64_t samplesDone_ = 0;
    int64_t timeNs_ = 0;
    int64_t skipped_ = 0;
};

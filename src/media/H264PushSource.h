#pragma once

#include "media/ElementaryPushSrc.h"
#include "media/H264IndexFile.h"

#include <QFile>

// tevaroh264src: a demultiplexed H.264 file (".h264", ".264", ".avc") in byte-stream form. With the
// demuxer's index beside it, one access unit per buffer, stamped from the index (the lowest PTS is time 0)
// and in au alignment; without one, 400,000-byte chunks without times. h264parse converts the stream to
// what a muxer wants.
GType H264PushSourceGetType();

// The reader behind the element.
class TBCPushPinH264 : public TElementaryReader {
public:
    static constexpr int64_t ChunkSize = 400'000;
    // ".h264", ".264" or ".avc" in any case.
    static bool AcceptsFile(const QString& FileName);

    bool Open(const QString& FileName) override;
    bool Next(TChunk& Chunk) override;
    QString Caps() const override;
    bool HasIndex() const { return hasIndex_; }

private:
    QFile file_;
    TH264IndexFile index_;
    bool hasIndex_ = false;
    size_t next_ = 0;
};

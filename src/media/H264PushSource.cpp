/*
 * Serves an H.264 file in buffers, in one of two modes that Open settles by looking for an index.
 * With an index, Next reads one access unit after the other and stamps it; without one, it hands
 * out plain chunks and leaves the times alone. Caps announces au alignment only in the indexed
 * mode, so it is meaningful once Open has run.
 */
#include "media/H264PushSource.h"

#include "platform/FailureText.h"

#include <QFileInfo>

namespace {

TElementaryReader* MakeH264Reader()
{
    return new TBCPushPinH264;
}

int64_t TicksToNs(int64_t Ticks)
{
    // One 90 kHz tick is 100,000/9 ns. Multiplying first keeps the precision: 3600 ticks give
    // exactly 40,000,000 ns.
    return Ticks * 100'000 / 9;
}

} // namespace

GType H264PushSourceGetType()
{
    return RegisterElementaryPushSrc("GstTevaroH264Src", "Tevaro H264 Source Filter",
                                     "Serves a demultiplexed H.264 file access unit by access unit",
                                     "video/x-h264, stream-format=(string)byte-stream", MakeH264Reader);
}

bool TBCPushPinH264::AcceptsFile(const QString& FileName)
{
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    return suffix == QLatin1String("h264") || suffix == QLatin1String("264") || suffix == QLatin1String("avc");
}

bool TBCPushPinH264::Open(const QString& FileName)
{
    failure_ = {};
    if (!AcceptsFile(FileName)) {
        failure_ = QtFailure(QStringLiteral("Not an H.264 file: ") + FileName);
        return false;
    }
    file_.setFileName(FileName);
    if (!file_.open(QIODevice::ReadOnly)) {
        failure_ = QtFailure(QStringLiteral("Cannot read ") + FileName);
        return false;
    }
    const QString indexName = TH264IndexFile::IndexFileFor(FileName);
    hasIndex_ = !indexName.isEmpty();
    if (hasIndex_) {
        // An index that exists but does not load fails the whole open; there is no fall back to
        // chunks.
        if (!index_.Load(indexName, file_.size())) {
            failure_ = index_.Failure();
            return false;
        }
        // One seek is enough, because Load has made sure that the units follow each other back to
        // back.
        if (!index_.Units().empty() && !file_.seek(index_.Units().front().Offset)) {
            failure_ = QtFailure(QStringLiteral("Cannot read ") + FileName);
            return false;
        }
    }
    next_ = 0;
    return true;
}

bool TBCPushPinH264::Next(TChunk& Chunk)
{
    if (!hasIndex_) {
        Chunk.Data = file_.read(ChunkSize);
        return !Chunk.Data.isEmpty();
    }
    // The end of the units and a failed read both return false; only the latter sets failure_.
    if (next_ >= index_.Units().size())
        return false;
    const TH264IndexFile::TUnit& u = index_.Units()[next_];
    Chunk.Data = file_.read(u.Length);
    if (Chunk.Data.size() != u.Length) {
        failure_ = QtFailure(QStringLiteral("The access unit at %1 of %2 cannot be read").arg(u.Offset).arg(file_.fileName()));
        return false;
    }
    // Subtracting the lowest PTS, not the first, keeps leading B pictures from getting negative
    // times.
    Chunk.PtsNs = TicksToNs(u.PTS - index_.LowestPTS());
    Chunk.SyncPoint = next_ == 0;
    ++next_;
    return true;
}

QString TBCPushPinH264::Caps() const
{
    return hasIndex_ ? QStringLiteral("video/x-h264, stream-format=(string)byte-stream, alignment=(string)au")
                     : QStringLiteral("video/x-h264, stream-format=(string)byte-stream");
}

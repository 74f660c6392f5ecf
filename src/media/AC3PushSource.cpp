/*
 * Reads an AC-3 file as a series of timed chunks for the push source element that
 * AC3PushSourceGetType registers. Open checks the name and looks for a first syncframe; each Next
 * then finds the following frame, reads it whole and stamps it from the running sum of samples.
 * Both rely on FindFrame, which leaves the file positioned on a frame header.
 */
#include "media/AC3PushSource.h"

#include "platform/FailureText.h"
#include "toolkit/TSAC3Reader.h"

#include <QFileInfo>

namespace {

TElementaryReader* MakeAC3Reader()
{
    return new TBCPushPinAC3;
}

constexpr int AC3HeaderBytes = 8;

} // namespace

GType AC3PushSourceGetType()
{
    return RegisterElementaryPushSrc("GstTevaroAC3Src", "Tevaro AC3 Source Filter",
                                     "Serves a demultiplexed AC-3 file frame by frame", "audio/x-ac3", MakeAC3Reader);
}

bool TBCPushPinAC3::AcceptsFile(const QString& FileName)
{
    return QFileInfo(FileName).suffix().toLower() == QLatin1String("ac3");
}

bool TBCPushPinAC3::Open(const QString& FileName)
{
    failure_ = {};
    samplesDone_ = 0;
    timeNs_ = 0;
    skipped_ = 0;
    if (!AcceptsFile(FileName)) {
        failure_ = QtFailure(QStringLiteral("Not an AC-3 file: ") + FileName);
        return false;
    }
    file_.setFileName(FileName);
    if (!file_.open(QIODevice::ReadOnly)) {
        failure_ = QtFailure(QStringLiteral("Cannot read ") + FileName);
        return false;
    }
    // The values are dropped here; the search only proves that a frame exists. Next finds the same
    // frame again at distance 0, so skipped bytes are not counted twice.
    int size = 0, samples = 0, rate = 0;
    if (!FindFrame(size, samples, rate)) {
        failure_ = QtFailure(QStringLiteral("No AC-3 frame in ") + FileName);
        return false;
    }
    return true;
}

bool TBCPushPinAC3::Next(TChunk& Chunk)
{
    int size = 0, samples = 0, rate = 0;
    if (!FindFrame(size, samples, rate))
        return false;
    // A last frame cut short is delivered with the bytes there are.
    Chunk.Data = file_.read(size);
    Chunk.PtsNs = timeNs_;
    samplesDone_ += samples;
    // From the sum of samples, so that 44.1 kHz frames do not drift.
    const int64_t end = samplesDone_ * 1'000'000'000 / rate;
    // The difference of two rounded end times, so buffers join without gaps. With 1536 samples at
    // 44.1 kHz the first frame ends at 34,829,931 ns and the second at 69,659,863 ns, so the
    // second lasts 34,829,932 ns.
    Chunk.DurationNs = end - timeNs_;
    timeNs_ = end;
    Chunk.SyncPoint = true;
    return !Chunk.Data.isEmpty();
}

bool TBCPushPinAC3::FindFrame(int& FrameSize, int& Samples, int& SampleRate)
{
    bool eac3 = false;
    for (;;) {
        const qint64 at = file_.pos();
        const QByteArray head = file_.peek(4096);
        if (head.size() < AC3HeaderBytes)
            return false;
        const auto* p = reinterpret_cast<const uint8_t*>(head.constData());
        for (int i = 0; i + AC3HeaderBytes <= head.size(); ++i)
            if (TTSAC3Reader::SyncFrameInfo(p + i, FrameSize, Samples, SampleRate, eac3)) {
                skipped_ += i;
                return file_.seek(at + i);
            }
        // A full block of 4096 bytes has 4089 tested start positions. The last 7 bytes are read
        // again with the next block, so a header lying across the boundary is still found.
        const int passed = int(head.size()) - AC3HeaderBytes + 1;
        skipped_ += passed;
        if (!file_.seek(at + passed))
            return false;
    }
}

/*
 * Writes a Matroska file front to back and goes back at the end to fill in what is known only
 * then. Begin puts down the headers with room for the seek head, the segment size and the
 * duration; Add collects frames in a cluster held in memory and flushes it when a new one starts;
 * Finish flushes the last cluster, appends cues and tags and patches the reserved places. The
 * calls must come in that order, once per object, since offsets and times carry over from one to
 * the next. Positions stored in the file count from the start of the segment's data, while those
 * used for patching count from the start of the file.
 */
#include "media/MatroskaWriter.h"

#include "shell/ISO639.h"
#include "toolkit/OutputFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Element IDs of the Matroska format (RFC 9559).
namespace Mkv {
constexpr uint32_t EbmlHeader = 0x1A45DFA3, EbmlVersion = 0x4286, EbmlReadVersion = 0x42F7, EbmlMaxIdLength = 0x42F2,
                   EbmlMaxSizeLength = 0x42F3, DocType = 0x4282, DocTypeVersion = 0x4287, DocTypeReadVersion = 0x4285;
constexpr uint32_t Segment = 0x18538067, SeekHead = 0x114D9B74, Seek = 0x4DBB, SeekId = 0x53AB, SeekPosition = 0x53AC,
                   Void = 0xEC;
constexpr uint32_t Info = 0x1549A966, TimestampScale = 0x2AD7B1, Duration = 0x4489, MuxingApp = 0x4D80, WritingApp = 0x5741;
constexpr uint32_t Tracks = 0x1654AE6B, TrackEntry = 0xAE, TrackNumber = 0xD7, TrackUid = 0x73C5, TrackType = 0x83,
                   FlagEnabled = 0xB9, FlagDefault = 0x88, FlagForced = 0x55AA, FlagLacing = 0x9C, Language = 0x22B59C,
                   Name = 0x536E, CodecId = 0x86, CodecPrivate = 0x63A2, DefaultDuration = 0x23E383;
constexpr uint32_t Video = 0xE0, PixelWidth = 0xB0, PixelHeight = 0xBA, DisplayWidth = 0x54B0, DisplayHeight = 0x54BA,
                   FlagInterlaced = 0x9A;
constexpr uint32_t Audio = 0xE1, SamplingFrequency = 0xB5, Channels = 0x9F;
constexpr uint32_t Cluster = 0x1F43B675, Timestamp = 0xE7, SimpleBlock = 0xA3;
constexpr uint32_t Cues = 0x1C53BB6B, CuePoint = 0xBB, CueTime = 0xB3, CueTrackPositions = 0xB7, CueTrack = 0xF7,
                   CueClusterPosition = 0xF1;
constexpr uint32_t Tags = 0x1254C367, Tag = 0x7373, Targets = 0x63C0, TagTrackUid = 0x63C5, SimpleTag = 0x67C8,
                   TagName = 0x45A3, TagString = 0x4487;

} // namespace Mkv

// Four seek entries take at most 21 bytes each and the seek head's own ID and size 5, so 89 bytes
// are the most this room has to hold.
constexpr int SeekRoom = 160;               // bytes kept for the seek head after the segment's start
constexpr size_t ClusterBytes = 8 << 20;    // a cluster ends before it grows beyond this
constexpr int64_t ClusterMs = 5'000;        // or lasts longer, or a key picture comes after a second
constexpr int64_t KeyClusterMs = 1'000;

using TBytes = std::vector<uint8_t>;

// An ID already carries its length marker, so it goes out as it is, without leading zero bytes:
// 0x4286 as two bytes, 0xEC as one.
void PutId(TBytes& Out, uint32_t Id)
{
    for (int shift = Id > 0xFFFFFF ? 24 : Id > 0xFFFF ? 16 : Id > 0xFF ? 8 : 0; shift >= 0; shift -= 8)
        Out.push_back(uint8_t(Id >> shift));
}

// An element size as the shortest variable-length integer, or in Width bytes.
void PutSize(TBytes& Out, uint64_t Size, int Width = 0)
{
    int n = 1;
    // The value with all bits set is reserved for an unknown size, hence the minus 1: 126 fits one
    // byte (0xFE), but 127 takes two (0x40 0x7F).
    while (n < 8 && Size >= (uint64_t(1) << (7 * n)) - 1)
        ++n;
    // Width can only lengthen the number; a size that needs more bytes still gets them.
    n = std::max(n, Width);
    // The marker bit sits just above the 7 * n value bits and tells a reader the length: 5 in
    // eight bytes is 0x01, six zero bytes, 0x05.
    const uint64_t v = Size | (uint64_t(1) << (7 * n));
    for (int i = n - 1; i >= 0; --i)
        Out.push_back(uint8_t(v >> (8 * i)));
}

// The size stands before the body, so nested elements are built from the inside out, each body
// complete before it is wrapped.
void PutElement(TBytes& Out, uint32_t Id, const TBytes& Body)
{
    PutId(Out, Id);
    PutSize(Out, Body.size());
    Out.insert(Out.end(), Body.begin(), Body.end());
}

void PutUInt(TBytes& Out, uint32_t Id, uint64_t Value)
{
    TBytes body;
    // Starts at one byte, so zero is written as a single 0x00 and not as an empty body.
    int n = 1;
    while (n < 8 && (Value >> (8 * n)) != 0)
        ++n;
    for (int i = n - 1; i >= 0; --i)
        body.push_back(uint8_t(Value >> (8 * i)));
    PutElement(Out, Id, body);
}

void PutFloat(TBytes& Out, uint32_t Id, double Value)
{
    uint64_t bits = 0;
    // Copies the bit pattern of the double, which is then written with its highest byte first.
    std::memcpy(&bits, &Value, sizeof bits);
    TBytes body;
    for (int i = 7; i >= 0; --i)
        body.push_back(uint8_t(bits >> (8 * i)));
    PutElement(Out, Id, body);
}

void PutString(TBytes& Out, uint32_t Id, const QString& Text)
{
    const QByteArray utf8 = Text.toUtf8();
    PutElement(Out, Id, TBytes(utf8.begin(), utf8.end()));
}

// The bare eight bytes without ID and size, used for the duration's placeholder and for the value
// that later overwrites it in place.
TBytes FloatBytes(double Value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &Value, sizeof bits);
    TBytes out;
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}

int64_t Milliseconds(int64_t Ticks)
{
    // Rounds 90 kHz ticks to the nearest ms, halves away from zero: 134 ticks give 1, 135 give 2
    // and -135 give -2.
    return Ticks >= 0 ? (Ticks + 45) / 90 : -((-Ticks + 45) / 90);
}

QString CodecName(const TContainerTrack& T)
{
    switch (T.Codec) {
    case TContainerTrack::TCodec::H264: return QStringLiteral("V_MPEG4/ISO/AVC");
    case TContainerTrack::TCodec::Mpeg2Video: return QStringLiteral("V_MPEG2");
    case TContainerTrack::TCodec::AC3: return QStringLiteral("A_AC3");
    case TContainerTrack::TCodec::EAC3: return QStringLiteral("A_EAC3");
    // The layer becomes part of the codec ID; clamping keeps an unset or odd value within L1 to
    // L3.
    case TContainerTrack::TCodec::MpegAudio: return QStringLiteral("A_MPEG/L%1").arg(std::clamp(T.MpegAudioLayer, 1, 3));
    case TContainerTrack::TCodec::AAC: return QStringLiteral("A_AAC");
    }
    return {};
}

} // namespace

bool TMatroskaWriter::Write(const std::vector<uint8_t>& Bytes)
{
    if (!file_.Write(Bytes.data(), Bytes.size()))
        return Fail(file_.Failure().Why);
    return true;
}

bool TMatroskaWriter::Begin(const std::vector<TContainerTrack>& Tracks)
{
    tracks_ = Tracks;
    // The first video track alone supplies the cues; further video tracks get none. Without one
    // the index stays -1 and Add cues the audio instead.
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (videoTrack_ < 0 && tracks_[i].IsVideo())
            videoTrack_ = int(i);
    TBytes out;
    TBytes ebml;
    PutUInt(ebml, Mkv::EbmlVersion, 1);
    PutUInt(ebml, Mkv::EbmlReadVersion, 1);
    PutUInt(ebml, Mkv::EbmlMaxIdLength, 4);
    PutUInt(ebml, Mkv::EbmlMaxSizeLength, 8);
    PutString(ebml, Mkv::DocType, QStringLiteral("matroska"));
    PutUInt(ebml, Mkv::DocTypeVersion, 4);
    PutUInt(ebml, Mkv::DocTypeReadVersion, 2);
    PutElement(out, Mkv::EbmlHeader, ebml);
    // The segment's size is set at the end; until then it reads as unknown.
    PutId(out, Mkv::Segment);
    // Eight bytes with all value bits set mean unknown. The full width lets Finish overwrite them
    // with the real size without moving anything.
    out.push_back(0x01);
    out.insert(out.end(), 7, 0xFF);
    // Nothing of this buffer is in the file yet, so a position is the file's size plus what has
    // been collected so far.
    segmentData_ = file_.Size() + int64_t(out.size());
    seekSpace_ = segmentData_;
    PutId(out, Mkv::Void);
    // One byte of ID, eight of size and 151 of filling make exactly 160, so the segment info
    // starts at SeekRoom.
    PutSize(out, SeekRoom - 9, 8);
    out.insert(out.end(), SeekRoom - 9, 0);

    TBytes info;
    // Nanoseconds per unit: cluster times, cue times and the duration are all in ms.
    PutUInt(info, Mkv::TimestampScale, 1'000'000);
    PutString(info, Mkv::MuxingApp, QStringLiteral("Tevaro"));
    PutString(info, Mkv::WritingApp, QStringLiteral("Tevaro"));
    // Put together by hand rather than with PutFloat, to learn where the eight bytes of the value
    // begin.
    PutId(info, Mkv::Duration);
    PutSize(info, 8);
    const size_t durationInInfo = info.size();
    const TBytes zero = FloatBytes(0);
    info.insert(info.end(), zero.begin(), zero.end());
    PutId(out, Mkv::Info);
    PutSize(out, info.size());
    // Has to be taken between the info's header and its body, when the end of the buffer is where
    // the body begins.
    durationAt_ = file_.Size() + int64_t(out.size() + durationInInfo);
    out.insert(out.end(), info.begin(), info.end());

    TBytes tracks;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const TContainerTrack& t = tracks_[i];
        TBytes e;
        // Numbers start at 1. Blocks and cues refer to this number and tags to the UID, so both
        // must stay index plus one.
        PutUInt(e, Mkv::TrackNumber, i + 1);
        PutUInt(e, Mkv::TrackUid, i + 1);
        PutUInt(e, Mkv::TrackType, t.IsVideo() ? 1 : 2);
        PutUInt(e, Mkv::FlagEnabled, t.Enabled ? 1 : 0);
        PutUInt(e, Mkv::FlagDefault, t.Default ? 1 : 0);
        PutUInt(e, Mkv::FlagForced, 0);
        // Add puts a single frame into each block, so no lacing is needed.
        PutUInt(e, Mkv::FlagLacing, 0);
        PutString(e, Mkv::Language, ISO639Bibliographic(t.Language.isEmpty() ? QStringLiteral("und") : t.Language));
        if (!t.Title.isEmpty())
            PutString(e, Mkv::Name, t.Title);
        PutString(e, Mkv::CodecId, CodecName(t));
        if (!t.CodecPrivate.empty())
            PutElement(e, Mkv::CodecPrivate, t.CodecPrivate);
        if (t.IsVideo()) {
            if (t.FrameTicks > 0)
                PutUInt(e, Mkv::DefaultDuration, uint64_t(t.FrameTicks) * 100'000 / 9);
            TBytes v;
            // Matroska uses 1 for interlaced and 2 for progressive; 0 would mean undetermined.
            PutUInt(v, Mkv::FlagInterlaced, t.Interlaced ? 1 : 2);
            PutUInt(v, Mkv::PixelWidth, uint64_t(t.Width));
            PutUInt(v, Mkv::PixelHeight, uint64_t(t.Height));
            // Left out unless both are known; a player then falls back on the pixel size.
            if (t.DisplayWidth > 0 && t.DisplayHeight > 0) {
                PutUInt(v, Mkv::DisplayWidth, uint64_t(t.DisplayWidth));
                PutUInt(v, Mkv::DisplayHeight, uint64_t(t.DisplayHeight));
            }
            PutElement(e, Mkv::Video, v);
        } else {
            TBytes a;
            PutFloat(a, Mkv::SamplingFrequency, t.SampleRate);
            PutUInt(a, Mkv::Channels, uint64_t(std::max(t.Channels, 1)));
            PutElement(e, Mkv::Audio, a);
        }
        PutElement(tracks, Mkv::TrackEntry, e);
    }
    // Taken before the tracks are appended, relative to the segment's data, as the seek head needs
    // it.
    tracksAt_ = file_.Size() + int64_t(out.size()) - segmentData_;
    PutElement(out, Mkv::Tracks, tracks);
    return Write(out);
}

bool TMatroskaWriter::WriteCluster()
{
    // Nothing is pending before the first frame, and an empty cluster would lack its timestamp.
    if (cluster_.empty())
        return true;
    TBytes head;
    PutId(head, Mkv::Cluster);
    // The cluster stays in memory until it is complete because its size goes in front of it.
    PutSize(head, cluster_.size());
    const bool ok = Write(head) && Write(cluster_);
    cluster_.clear();
    return ok;
}

bool TMatroskaWriter::Add(int Track, const TContainerFrame& Frame)
{
    if (Track < 0 || Track >= int(tracks_.size()))
        return Fail("no such track");
    const int64_t ms = Milliseconds(std::max<int64_t>(Frame.Pts, 0));
    // With video, only key pictures of the chosen track count. In a file without video the first
    // key frame of each cluster serves.
    const bool cue = Frame.Key && (Track == videoTrack_ || (videoTrack_ < 0 && !clusterHasCue_));
    // The limits also keep a block's offset within 16 signed bits: no more than 5,000 ms after the
    // cluster's time and 30,000 before it. With a cluster from 0, key pictures at 480 and 960 ms
    // stay in it and one at 1,440 opens the next, so seeking lands on a cluster that starts with a
    // key picture.
    const bool start = clusterTime_ < 0 || cluster_.size() + Frame.Size > ClusterBytes || ms - clusterTime_ > ClusterMs ||
                       ms - clusterTime_ < -30'000 || (cue && Track == videoTrack_ && ms - clusterTime_ >= KeyClusterMs) ||
                       (videoTrack_ < 0 && ms - clusterTime_ >= KeyClusterMs);
    if (start) {
        // Must come before the new time is set and before a cue is taken, as both belong to the
        // cluster that follows.
        if (!WriteCluster())
            return false;
        clusterTime_ = ms;
        clusterHasCue_ = false;
        PutUInt(cluster_, Mkv::Timestamp, uint64_t(ms));
    }
    if (cue && !clusterHasCue_) {
        // The current cluster is still in memory, so the file's size is where its header will
        // land. A second key picture in the same cluster gets no cue.
        cues_.push_back({ms, Track, file_.Size() - segmentData_});
        clusterHasCue_ = true;
    }
    PutId(cluster_, Mkv::SimpleBlock);
    // The four extra bytes are the track number, the two-byte relative time and the flags.
    PutSize(cluster_, Frame.Size + 4);
    // A track number in the one-byte size form, which holds numbers up to 126.
    cluster_.push_back(uint8_t(0x80 | (Track + 1)));
    // Signed, since frames need not arrive in order of time: 9,960 ms in a cluster from 10,000
    // gives -40, written as 0xFF 0xD8.
    const int16_t relative = int16_t(ms - clusterTime_);
    cluster_.push_back(uint8_t(uint16_t(relative) >> 8));
    cluster_.push_back(uint8_t(relative));
    cluster_.push_back(Frame.Key ? 0x80 : 0x00);
    cluster_.insert(cluster_.end(), Frame.Data, Frame.Data + Frame.Size);
    // Kept in ticks, not in rounded ms, so that the duration stays exact. Times below zero count
    // as zero, as in the cluster.
    if (earliest_ < 0 || Frame.Pts < earliest_)
        earliest_ = std::max<int64_t>(Frame.Pts, 0);
    latest_ = std::max(latest_, Frame.Pts + Frame.Duration);
    return true;
}

bool TMatroskaWriter::Finish()
{
    // The last cluster has to be in the file before its size can tell where the cues begin.
    if (!WriteCluster())
        return false;
    TBytes out;
    const int64_t cuesAt = file_.Size() - segmentData_;
    TBytes cues;
    for (const TCue& c : cues_) {
        TBytes point, position;
        PutUInt(point, Mkv::CueTime, uint64_t(c.Time));
        PutUInt(position, Mkv::CueTrack, uint64_t(c.Track + 1));
        PutUInt(position, Mkv::CueClusterPosition, uint64_t(c.Cluster));
        PutElement(point, Mkv::CueTrackPositions, position);
        PutElement(cues, Mkv::CuePoint, point);
    }
    if (!cues_.empty())
        PutElement(out, Mkv::Cues, cues);
    // Cues and tags go out in one write, so the tags begin after the bytes collected so far;
    // without cues that is cuesAt itself.
    const int64_t tagsAt = cuesAt + int64_t(out.size());
    TBytes tags;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i].Title.isEmpty())
            continue;
        TBytes tag, targets, simple;
        // Ties the title to its track by the UID that Begin gave it.
        PutUInt(targets, Mkv::TagTrackUid, i + 1);
        PutElement(tag, Mkv::Targets, targets);
        PutString(simple, Mkv::TagName, QStringLiteral("TITLE"));
        PutString(simple, Mkv::TagString, tracks_[i].Title);
        PutElement(tag, Mkv::SimpleTag, simple);
        PutElement(tags, Mkv::Tag, tag);
    }
    if (!tags.empty())
        PutElement(out, Mkv::Tags, tags);
    if (!Write(out))
        return false;
    // Taken after the last append; the writes that follow only replace bytes already there.
    const int64_t end = file_.Size();

    // The seek head in the room kept for it, the rest of the room void.
    TBytes seeks;
    const auto seek = [&seeks](uint32_t Id, int64_t At) {
        TBytes entry, id;
        // The target's ID is stored as raw bytes, in the same form in which it stands before the
        // element itself.
        PutId(id, Id);
        PutElement(entry, Mkv::SeekId, id);
        PutUInt(entry, Mkv::SeekPosition, uint64_t(At));
        PutElement(seeks, Mkv::Seek, entry);
    };
    seek(Mkv::Info, SeekRoom);
    seek(Mkv::Tracks, tracksAt_);
    if (!cues_.empty())
        seek(Mkv::Cues, cuesAt);
    if (!tags.empty())
        seek(Mkv::Tags, tagsAt);
    TBytes head;
    PutElement(head, Mkv::SeekHead, seeks);
    const int rest = SeekRoom - int(head.size());
    // The void that fills the rest needs nine bytes for its own ID and eight-byte size.
    if (rest < 9)
        return Fail("seek head too large");
    PutId(head, Mkv::Void);
    PutSize(head, uint64_t(rest - 9), 8);
    head.insert(head.end(), size_t(rest - 9), 0);

    TBytes size;
    PutSize(size, uint64_t(end - segmentData_), 8);
    // Ticks become ms with their fraction, the unit set by the timestamp scale; without any frame
    // the duration is 0.
    const double ms = earliest_ >= 0 ? double(latest_ - earliest_) / 90.0 : 0;
    const TBytes duration = FloatBytes(ms);
    // The size field is the eight bytes right before the segment's data. Each patch has the length
    // of its placeholder, so nothing behind it is touched.
    if (!file_.WriteAt(seekSpace_, head.data(), head.size()) || !file_.WriteAt(segmentData_ - 8, size.data(), size.size()) ||
        !file_.WriteAt(durationAt_, duration.data(), duration.size()))
        return Fail(file_.Failure().Why);
    return true;
}

/*
 * Writes frames straight into an MP4 file while collecting their sizes, times and positions in
 * memory, then describes them in a movie box at the end. Begin has to come first, since it sets up
 * one table per track and opens the media data box; Add appends a frame and extends its track's
 * table; Finish closes the media data and appends the boxes built from the tables. Boxes are
 * assembled in byte buffers by the small helpers, where a box is opened with an empty size that is
 * filled in when it is closed. Source times are in 90 kHz ticks and are converted to each track's
 * timescale on arrival.
 */
#include "media/Mp4Writer.h"

#include "shell/ISO639.h"
#include "toolkit/OutputFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint32_t MovieScale = 90'000;
constexpr uint64_t ChunkLimit = 1 << 20;   // a chunk ends before it grows beyond this

// The writers from U16 on put the high byte first, as MP4 demands. Each silently cuts its value to
// its width, so a value that may be larger has to be checked with Fits32 beforehand.
void U8(TBytes& o, uint64_t v) { o.push_back(uint8_t(v)); }
void U16(TBytes& o, uint64_t v) { o.push_back(uint8_t(v >> 8)); o.push_back(uint8_t(v)); }
void U24(TBytes& o, uint64_t v) { o.push_back(uint8_t(v >> 16)); U16(o, v); }
void U32(TBytes& o, uint64_t v) { U16(o, v >> 16); U16(o, v); }
void U64(TBytes& o, uint64_t v) { U32(o, v >> 32); U32(o, v); }
void Put(TBytes& o, const TBytes& b) { o.insert(o.end(), b.begin(), b.end()); }

// Returns the position of the size field for Close. It is an index and not a pointer, so it stays
// valid when the buffer grows.
size_t Open(TBytes& o, const char* Type)
{
    const size_t at = o.size();
    U32(o, 0);
    o.insert(o.end(), Type, Type + 4);
    return at;
}

size_t OpenFull(TBytes& o, const char* Type, int Version, uint32_t Flags)
{
    const size_t at = Open(o, Type);
    U8(o, uint64_t(Version));
    U24(o, Flags);
    return at;
}

// The size runs from the box's own header to the present end of the buffer. Inner boxes therefore
// have to be closed before outer ones, and a box before its next sibling begins.
void Close(TBytes& o, size_t At)
{
    const uint64_t size = o.size() - At;
    for (int i = 0; i < 4; ++i)
        o[At + size_t(i)] = uint8_t(size >> (24 - 8 * i));
}

// A descriptor of ISO 14496-1 (tag, one-byte length for short bodies, body).
void Descriptor(TBytes& o, uint8_t Tag, const TBytes& Body)
{
    U8(o, Tag);
    size_t n = Body.size();
    // The length is split into groups of 7 bits, highest first, and all but the last carry the top
    // bit: 200 becomes 0x81 0x48. An empty body still gets one length byte.
    TBytes length;
    do {
        length.insert(length.begin(), uint8_t(n & 0x7F));
        n >>= 7;
    } while (n > 0);
    for (size_t i = 0; i + 1 < length.size(); ++i)
        length[i] |= 0x80;
    Put(o, length);
    Put(o, Body);
}

// The identity matrix: 1.0 is 0x00010000 in 16.16 fixed point, but 0x40000000 in the last place,
// which is 2.30.
void Matrix(TBytes& o)
{
    for (const uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        U32(o, v);
}

bool Fits32(uint64_t v) { return v <= std::numeric_limits<uint32_t>::max(); }

int64_t Scale(int64_t Ticks, uint32_t Timescale)
{
    if (Timescale == 90'000)
        return Ticks;
    // The product is formed in 128 bits so that long times cannot overflow. Halves round away from
    // zero, alike on both sides: 3003 ticks at 48000 Hz are 1601.6 and give 1602, -3003 gives
    // -1602.
    const __int128 v = __int128(Ticks) * Timescale;
    return int64_t(v >= 0 ? (v + 45'000) / 90'000 : -((-v + 45'000) / 90'000));
}

// mdhd's language: three letters of 5 bits each.
uint16_t PackedLanguage(const QString& Language)
{
    // A code that is not three characters long counts as undetermined; "und" has the letter values
    // 21, 14 and 4 and packs to 0x55C4.
    const QString code = ISO639Terminology(Language.size() == 3 ? Language : QStringLiteral("und"));
    uint16_t packed = 0;
    for (const QChar c : code) {
        const int v = c.unicode() >= 'a' && c.unicode() <= 'z' ? c.unicode() - 0x60 : 0;
        packed = uint16_t((packed << 5) | v);
    }
    return packed;
}

} // namespace

bool TMp4Writer::Begin(const std::vector<TContainerTrack>& Tracks)
{
    tracks_ = Tracks;
    tables_.assign(tracks_.size(), TTrackTable{});
    // Audio counts in samples, so that frame lengths are whole numbers and do not drift by
    // rounding. Video, and audio without a known rate, stays at 90 kHz.
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (!tracks_[i].IsVideo() && tracks_[i].SampleRate > 0)
            tables_[i].Timescale = uint32_t(tracks_[i].SampleRate);
    TBytes head;
    const size_t ftyp = Open(head, "ftyp");
    head.insert(head.end(), {'i', 's', 'o', 'm'});
    U32(head, 512);
    for (const char* brand : {"isom", "iso2", "avc1", "mp41"})
        head.insert(head.end(), brand, brand + 4);
    Close(head, ftyp);
    // The media data box with a 64-bit size, set at the end.
    mdatAt_ = file_.Size() + int64_t(head.size());
    // A size of 1 says that the real size follows the type in 64 bits. Until Finish replaces it,
    // it holds 16, the length of this header alone.
    U32(head, 1);
    head.insert(head.end(), {'m', 'd', 'a', 't'});
    U64(head, 16);
    if (!file_.Write(head.data(), head.size()))
        return Fail(file_.Failure().Why);
    return true;
}

bool TMp4Writer::Add(int Track, const TContainerFrame& Frame)
{
    if (Track < 0 || Track >= int(tables_.size()))
        return Fail("no such track");
    TTrackTable& t = tables_[size_t(Track)];
    // A chunk holds neighbouring frames of one track, so a change of track begins a new one. A
    // frame larger than the limit gets a chunk to itself. The initial lastTrack_ of -1 makes the
    // first frame open a chunk.
    if (Track != lastTrack_ || chunkBytes_ + Frame.Size > ChunkLimit) {
        t.Chunks.push_back(uint64_t(file_.Size()));
        t.ChunkSamples.push_back(0);
        lastTrack_ = Track;
        chunkBytes_ = 0;
    }
    if (!file_.Write(Frame.Data, Frame.Size))
        return Fail(file_.Failure().Why);
    chunkBytes_ += Frame.Size;
    ++t.ChunkSamples.back();
    t.Sizes.push_back(uint32_t(Frame.Size));
    int64_t dts = Scale(Frame.Dts, t.Timescale);
    // Decoding times must rise.
    if (!t.Dts.empty() && dts <= t.Dts.back())
        dts = t.Dts.back() + 1;
    // The offset is taken against the corrected decoding time, so a frame whose decoding time was
    // pushed up by the step above keeps its presentation time.
    t.Dts.push_back(dts);
    t.Offsets.push_back(Scale(Frame.Pts, t.Timescale) - dts);
    // The frame's size has already been added, so the count is its 1-based sample number.
    if (Frame.Key)
        t.Keys.push_back(uint32_t(t.Sizes.size()));
    // Overwritten by each frame, so in the end it is the last one's. At least 1, because the time
    // table takes it as a step like the others.
    t.LastDuration = std::max<int64_t>(Scale(Frame.Duration, t.Timescale), 1);
    // Minimum and maximum are needed because frames arrive in decoding order, where the first or
    // last one need not be the first or last shown.
    t.FirstPts = std::min(t.FirstPts, Frame.Pts);
    t.EndPts = std::max(t.EndPts, Frame.Pts + Frame.Duration);
    t.Bytes += Frame.Size;
    return true;
}

QString TMp4Writer::Refusal(const TContainerTrack& Track) const
{
    // Their channel places would have to be read from the dependent frames' channel maps.
    if (Track.Codec == TContainerTrack::TCodec::EAC3 && Track.AC3Dependents)
        return QStringLiteral("MP4 cannot hold the E-AC-3 audio with dependent substreams");
    return {};
}

TBytes TMp4Writer::SampleEntry(const TContainerTrack& T) const
{
    TBytes o;
    const auto sampleEntryHead = [&o] {
        o.insert(o.end(), 6, 0);
        U16(o, 1);   // data reference index
    };
    // Leaves the entry open and returns its position: the caller adds the codec's own box inside
    // it and then closes both.
    const auto audioEntry = [&](const char* Type) {
        const size_t at = Open(o, Type);
        sampleEntryHead();
        U32(o, 0);
        U32(o, 0);
        U16(o, uint64_t(std::clamp(T.Channels, 1, 8)));
        U16(o, 16);
        U16(o, 0);
        U16(o, 0);
        // The rate is 16.16 fixed point with 16 bits for the whole part, so higher rates are
        // capped: 48000 is stored as 0xBB800000, 96000 as 65535.
        U32(o, uint64_t(std::min(T.SampleRate, 65'535)) << 16);
        return at;
    };
    switch (T.Codec) {
    case TContainerTrack::TCodec::H264: {
        const size_t at = Open(o, "avc1");
        sampleEntryHead();
        U16(o, 0);
        U16(o, 0);
        U32(o, 0);
        U32(o, 0);
        U32(o, 0);
        U16(o, uint64_t(T.Width));
        U16(o, uint64_t(T.Height));
        U32(o, 0x00480000);
        U32(o, 0x00480000);
        U32(o, 0);
        U16(o, 1);
        o.insert(o.end(), 32, 0);
        U16(o, 0x18);
        U16(o, 0xFFFF);
        const size_t avcc = Open(o, "avcC");
        // Copied as it is, so CodecPrivate must already be the decoder configuration record that
        // avcC holds.
        Put(o, T.CodecPrivate);
        Close(o, avcc);
        Close(o, at);
        break;
    }
    case TContainerTrack::TCodec::AC3: {
        const size_t at = audioEntry("ac-3");
        const size_t dac3 = Open(o, "dac3");
        const TTSAC3Reader::FrameHeader& h = T.AC3;
        // Fills 24 bits from the top, the last 5 staying zero. Two neighbouring frame size codes
        // share a bit rate, hence the halving. With fscod 0, BitStreamID 8, mode 0, coding mode 7,
        // LFE and frmsizcod 28 the result is 0x103DC0.
        const uint32_t bits = uint32_t(h.fscod & 3) << 22 | uint32_t(h.BitStreamID & 0x1F) << 17 |
                              uint32_t(h.BitStreamMode & 7) << 14 | uint32_t(h.AudioCodingMode & 7) << 11 |
                              uint32_t(h.LFE ? 1 : 0) << 10 | uint32_t((h.frmsizcod >> 1) & 0x1F) << 5;
        U24(o, bits);
        Close(o, dac3);
        Close(o, at);
        break;
    }
    case TContainerTrack::TCodec::EAC3: {
        // One independent substream (ETSI TS 102 366 F.6); its bit stream mode is not read: complete main.
        const size_t at = audioEntry("ec-3");
        const size_t dec3 = Open(o, "dec3");
        const TTSAC3Reader::FrameHeader& h = T.AC3;
        // The data rate follows from one frame: 768 bytes for 1536 samples at 48000 Hz are 192
        // kbit/s. Without a sample count it is given as 0. The field has 13 bits, and the 3 below
        // it stay zero for a single independent substream.
        const int64_t kbps = h.Samples > 0 ? int64_t(h.FrameSize) * 8 * T.SampleRate / h.Samples / 1000 : 0;
        U16(o, uint64_t(std::min<int64_t>(kbps, 0x1FFF)) << 3);
        U8(o, uint64_t(h.fscod & 3) << 6 | uint64_t(h.BitStreamID & 0x1F) << 1);
        U8(o, uint64_t(h.AudioCodingMode & 7) << 1 | (h.LFE ? 1 : 0));
        // Zero dependent substreams; Refusal turns away the tracks that have some.
        U8(o, 0);
        Close(o, dec3);
        Close(o, at);
        break;
    }
    default: {
        // MPEG audio and AAC: an elementary stream descriptor.
        const size_t at = audioEntry("mp4a");
        const size_t esds = OpenFull(o, "esds", 0, 0);
        // A descriptor's length stands before its body, so the nested ones are built from the
        // inside out: the decoder configuration, then the stream around it.
        TBytes config;
        const bool aac = T.Codec == TContainerTrack::TCodec::AAC;
        // AAC has its own object type. For MPEG audio the rate tells the version: MPEG-1 begins at
        // 32000 Hz, and the lower rates belong to MPEG-2.
        U8(config, aac ? 0x40 : T.SampleRate >= 32'000 ? 0x6B : 0x69);
        U8(config, 0x15);   // audio stream
        U24(config, 0);
        U32(config, 0);
        U32(config, 0);
        if (aac)
            Descriptor(config, 0x05, T.CodecPrivate);
        TBytes es;
        U16(es, 0);
        U8(es, 0);
        Descriptor(es, 0x04, config);
        Descriptor(es, 0x06, TBytes{0x02});
        Descriptor(o, 0x03, es);
        Close(o, esds);
        Close(o, at);
        break;
    }
    }
    return o;
}

// Needs at least one sample, since the first and last table entries are read unchecked; Movie
// leaves empty tracks out. MovieDuration returns the track's end on the movie's time line,
// including the empty edit.
TBytes TMp4Writer::TrackBox(size_t Track, uint64_t& MovieDuration) const
{
    const TContainerTrack& track = tracks_[Track];
    const TTrackTable& t = tables_[Track];
    const size_t n = t.Sizes.size();
    // The media time line begins at the first decoding time. The track is shown from its first presentation
    // on, at that presentation's time in the file (an empty edit before it), to the end of its last one.
    const int64_t firstDts = t.Dts.front();
    const uint64_t mediaDuration = uint64_t(t.Dts.back() - firstDts + t.LastDuration);
    // With a first decoding time of 5400 and a first presentation at 9000, both at 90 kHz, the
    // empty edit lasts 9000 ticks and the media is entered at 3600. A presentation before zero is
    // cut: the track starts at 0 and mediaStart skips the earlier part.
    const int64_t shown = std::max<int64_t>(t.FirstPts, 0);
    const int64_t mediaStart = std::max<int64_t>(Scale(shown, t.Timescale) - firstDts, 0);
    const int64_t emptyEdit = shown * MovieScale / 90'000;
    const uint64_t editDuration = uint64_t(std::max<int64_t>(t.EndPts - shown, 0)) * MovieScale / 90'000;
    MovieDuration = uint64_t(emptyEdit) + editDuration;

    TBytes o;
    const size_t trak = Open(o, "trak");
    // Version 1 widens the two dates and the duration to 64 bits, so the version and the fields
    // written below have to change together.
    const bool longTimes = !Fits32(MovieDuration);
    const size_t tkhd = OpenFull(o, "tkhd", longTimes ? 1 : 0, (track.Enabled ? 1 : 0) | 2 | 4);
    if (longTimes) {
        U64(o, 0);
        U64(o, 0);
    } else {
        U32(o, 0);
        U32(o, 0);
    }
    // Track numbers begin at 1, as 0 is not allowed.
    U32(o, Track + 1);
    U32(o, 0);
    if (longTimes)
        U64(o, MovieDuration);
    else
        U32(o, MovieDuration);
    U32(o, 0);
    U32(o, 0);
    U16(o, 0);
    U16(o, track.IsVideo() ? 0 : 1);         // alternate group: one of the audio tracks plays
    U16(o, track.IsVideo() ? 0 : 0x0100);    // volume
    U16(o, 0);
    Matrix(o);
    // The display size may differ from the coded one when pixels are not square; without it the
    // coded size serves.
    const int displayWidth = track.DisplayWidth > 0 ? track.DisplayWidth : track.Width;
    const int displayHeight = track.DisplayHeight > 0 ? track.DisplayHeight : track.Height;
    U32(o, track.IsVideo() ? uint64_t(displayWidth) << 16 : 0);
    U32(o, track.IsVideo() ? uint64_t(displayHeight) << 16 : 0);
    Close(o, tkhd);

    const size_t edts = Open(o, "edts");
    const bool longEdits = !Fits32(MovieDuration) || !Fits32(uint64_t(mediaStart));
    const size_t elst = OpenFull(o, "elst", longEdits ? 1 : 0, 0);
    U32(o, emptyEdit > 0 ? 2 : 1);
    const auto edit = [&](uint64_t Duration, int64_t MediaTime) {
        if (longEdits) {
            U64(o, Duration);
            U64(o, uint64_t(MediaTime));
        } else {
            U32(o, Duration);
            U32(o, uint64_t(uint32_t(int32_t(MediaTime))));
        }
        U16(o, 1);
        U16(o, 0);
    };
    // A media time of -1 marks an edit that shows nothing, which delays the track's start.
    if (emptyEdit > 0)
        edit(uint64_t(emptyEdit), -1);
    edit(editDuration, mediaStart);
    Close(o, elst);
    Close(o, edts);

    const size_t mdia = Open(o, "mdia");
    // Checked apart from the movie duration, because this one counts in the track's own timescale.
    const bool longMedia = !Fits32(mediaDuration);
    const size_t mdhd = OpenFull(o, "mdhd", longMedia ? 1 : 0, 0);
    if (longMedia) {
        U64(o, 0);
        U64(o, 0);
        U32(o, t.Timescale);
        U64(o, mediaDuration);
    } else {
        U32(o, 0);
        U32(o, 0);
        U32(o, t.Timescale);
        U32(o, mediaDuration);
    }
    U16(o, PackedLanguage(track.Language));
    U16(o, 0);
    Close(o, mdhd);
    const size_t hdlr = OpenFull(o, "hdlr", 0, 0);
    U32(o, 0);
    o.insert(o.end(), {uint8_t(track.IsVideo() ? 'v' : 's'), uint8_t(track.IsVideo() ? 'i' : 'o'),
                       uint8_t(track.IsVideo() ? 'd' : 'u'), uint8_t(track.IsVideo() ? 'e' : 'n')});
    U32(o, 0);
    U32(o, 0);
    U32(o, 0);
    const QByteArray name = (track.Title.isEmpty() ? QString(track.IsVideo() ? QStringLiteral("VideoHandler")
                                                                             : QStringLiteral("SoundHandler"))
                                                   : track.Title)
                                .toUtf8();
    o.insert(o.end(), name.begin(), name.end());
    U8(o, 0);
    Close(o, hdlr);

    const size_t minf = Open(o, "minf");
    if (track.IsVideo()) {
        const size_t vmhd = OpenFull(o, "vmhd", 0, 1);
        U16(o, 0);
        U16(o, 0);
        U16(o, 0);
        U16(o, 0);
        Close(o, vmhd);
    } else {
        const size_t smhd = OpenFull(o, "smhd", 0, 0);
        U16(o, 0);
        U16(o, 0);
        Close(o, smhd);
    }
    const size_t dinf = Open(o, "dinf");
    const size_t dref = OpenFull(o, "dref", 0, 0);
    U32(o, 1);
    // Flag 1 says that the media is in this same file, so no location follows.
    const size_t url = OpenFull(o, "url ", 0, 1);
    Close(o, url);
    Close(o, dref);
    Close(o, dinf);

    const size_t stbl = Open(o, "stbl");
    const size_t stsd = OpenFull(o, "stsd", 0, 0);
    U32(o, 1);
    Put(o, SampleEntry(track));
    Close(o, stsd);

    // Decoding time steps, run-length coded; the last sample lasts its own duration.
    TBytes runs;
    uint32_t runCount = 0, entries = 0;
    // Each step is at least 1 because Add keeps the decoding times rising, so -1 matches none and
    // the first sample opens a run. Four samples 3600 apart, the last lasting 3600, give the
    // single entry 4 x 3600.
    int64_t runDelta = -1;
    for (size_t i = 0; i < n; ++i) {
        const int64_t delta = i + 1 < n ? t.Dts[i + 1] - t.Dts[i] : t.LastDuration;
        if (delta == runDelta) {
            ++runCount;
            continue;
        }
        if (runCount > 0) {
            U32(runs, runCount);
            U32(runs, uint64_t(runDelta));
            ++entries;
        }
        runDelta = delta;
        runCount = 1;
    }
    // The loop writes a run only when the next one begins, so the last is still pending here.
    U32(runs, runCount);
    U32(runs, uint64_t(runDelta));
    ++entries;
    const size_t stts = OpenFull(o, "stts", 0, 0);
    U32(o, entries);
    Put(o, runs);
    Close(o, stts);

    // Without this table presentation and decoding times are equal, so it is needed only when some
    // offset is not zero. Version 1 makes the offsets signed; they turn negative when a decoding
    // time was pushed past its presentation.
    const bool anyOffset = std::any_of(t.Offsets.begin(), t.Offsets.end(), [](int64_t v) { return v != 0; });
    if (anyOffset) {
        const bool negative = std::any_of(t.Offsets.begin(), t.Offsets.end(), [](int64_t v) { return v < 0; });
        runs.clear();
        entries = 0;
        for (size_t i = 0; i < n;) {
            size_t j = i;
            while (j < n && t.Offsets[j] == t.Offsets[i])
                ++j;
            U32(runs, j - i);
            U32(runs, uint64_t(uint32_t(int32_t(t.Offsets[i]))));
            ++entries;
            i = j;
        }
        const size_t ctts = OpenFull(o, "ctts", negative ? 1 : 0, 0);
        U32(o, entries);
        Put(o, runs);
        Close(o, ctts);
    }
    // A missing table means that every sample is a key frame, so it is written only when some are
    // not.
    if (t.Keys.size() < n) {
        const size_t stss = OpenFull(o, "stss", 0, 0);
        U32(o, t.Keys.size());
        for (const uint32_t k : t.Keys)
            U32(o, k);
        Close(o, stss);
    }
    runs.clear();
    entries = 0;
    // An entry holds until the next one, so only changes are written: chunks of 5, 5 and 3 samples
    // give (1, 5, 1) and (3, 3, 1), the last number being the sample entry used.
    for (size_t c = 0; c < t.ChunkSamples.size(); ++c)
        if (c == 0 || t.ChunkSamples[c] != t.ChunkSamples[c - 1]) {
            U32(runs, c + 1);
            U32(runs, t.ChunkSamples[c]);
            U32(runs, 1);
            ++entries;
        }
    const size_t stsc = OpenFull(o, "stsc", 0, 0);
    U32(o, entries);
    Put(o, runs);
    Close(o, stsc);
    const size_t stsz = OpenFull(o, "stsz", 0, 0);
    // Zero means that there is no common size and that one size per sample follows.
    U32(o, 0);
    U32(o, n);
    for (const uint32_t s : t.Sizes)
        U32(o, s);
    Close(o, stsz);
    // Chunk offsets rise with the file, so the last one decides the width for all.
    const bool longOffsets = !t.Chunks.empty() && !Fits32(t.Chunks.back());
    const size_t stco = OpenFull(o, longOffsets ? "co64" : "stco", 0, 0);
    U32(o, t.Chunks.size());
    for (const uint64_t c : t.Chunks) {
        if (longOffsets)
            U64(o, c);
        else
            U32(o, c);
    }
    Close(o, stco);
    Close(o, stbl);
    Close(o, minf);
    Close(o, mdia);
    Close(o, trak);
    return o;
}

TBytes TMp4Writer::Movie() const
{
    TBytes traks;
    uint64_t longest = 0;
    uint32_t tracks = 0;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (tables_[i].Sizes.empty())
            continue;
        uint64_t duration = 0;
        Put(traks, TrackBox(i, duration));
        longest = std::max(longest, duration);
        // Numbers follow the place in the track list, gaps included: with the second of three
        // tracks empty, 1 and 3 are used and the next free number is 4.
        tracks = uint32_t(i + 1);
    }
    TBytes o;
    const size_t moov = Open(o, "moov");
    const bool longTimes = !Fits32(longest);
    const size_t mvhd = OpenFull(o, "mvhd", longTimes ? 1 : 0, 0);
    if (longTimes) {
        U64(o, 0);
        U64(o, 0);
        U32(o, MovieScale);
        U64(o, longest);
    } else {
        U32(o, 0);
        U32(o, 0);
        U32(o, MovieScale);
        U32(o, longest);
    }
    U32(o, 0x00010000);   // rate
    U16(o, 0x0100);       // volume
    U16(o, 0);
    U32(o, 0);
    U32(o, 0);
    Matrix(o);
    o.insert(o.end(), 24, 0);
    U32(o, tracks + 1);
    Close(o, mvhd);
    Put(o, traks);
    Close(o, moov);
    return o;
}

bool TMp4Writer::Finish()
{
    // Taken before the movie box is appended, so that the box stays outside the media data. The
    // size counts the 16 header bytes too and goes 8 bytes in, behind the short size and the type.
    const int64_t mdatEnd = file_.Size();
    TBytes size;
    U64(size, uint64_t(mdatEnd - mdatAt_));
    if (!file_.WriteAt(mdatAt_ + 8, size.data(), size.size()))
        return Fail(file_.Failure().Why);
    const TBytes movie = Movie();
    if (!file_.Write(movie.data(), movie.size()))
        return Fail(file_.Failure().Why);
    return true;
}

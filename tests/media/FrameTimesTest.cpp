/*
 * Feeds hand-made elementary streams to TFrameTimes and compares the complete list of presentation
 * times with the expected one. The builders make just enough of each H.264, MPEG-2 or MPEG audio
 * unit for its start and duration to be recognized. A test calls SetKind first, then AddData for
 * each PES payload in stream order, and reads PresentationTimes at the end. The first test covers
 * the rules for giving out times, the second moves a single cut through one stream.
 */
#include "media/FrameTimes.h"

#include "toolkit/VideoTestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Bytes;
using videotest::Cat;
using videotest::Sc3;
using videotest::Sc4;

// In ticks of the 90 kHz PES clock: 90,000 / 25. A field lasts half of it, 1,800.
constexpr int64_t Picture = 3'600;   // 25 pictures a second
// 1,152 * 90,000 / 48,000 = 2,160 ticks.
constexpr int64_t Mp2Ticks = 2'160;  // 1152 samples at 48 kHz
// Marks a piece whose PES has no time stamp; AddData is then told so by its last argument.
constexpr int64_t NoTime = -1;

struct Piece {
    Bytes data;
    int64_t time = NoTime;
};

// ---- H.264: the sequence parameter set of an interlaced stream and its slices (8-bit frame_num, 9-bit POC).

Bytes Sps()
{
    videotest::SpsSpec s;
    // Only a stream that is not limited to frames has the field flag in its slice headers. Slice
    // writes that flag, so with true here its bits would be read at the wrong places.
    s.frameMbsOnly = false;
    s.mbaff = false;
    return Sc4(videotest::BuildSps(s));
}

Bytes Aud() { return Sc4({0x09, 0xF0}); }

enum class Pic { Frame, Top, Bottom };

// The fields must follow the order of the H.264 slice header, as a parser finds each one only by
// reading those before it. The widths of 8 and 9 bits have to match the parameter set from Sps. A
// FirstMb above 0 makes a further slice of the same picture, which must not count as a new one.
Bytes Slice(Pic Kind, int FirstMb = 0, bool Idr = false)
{
    videotest::BitWriter w;
    w.U(8, Idr ? 0x65 : 0x41);
    w.UE(static_cast<uint64_t>(FirstMb));
    w.UE(Idr ? 7 : 5);
    w.UE(0);
    w.U(8, 0);
    w.U(1, Kind != Pic::Frame);
    if (Kind != Pic::Frame)
        w.U(1, Kind == Pic::Bottom);
    if (Idr)
        w.UE(0);
    w.U(9, 0);
    w.U(16, 0xA5A5);
    w.Trailing();
    // Escaping comes before the start code is added: it breaks up runs of zeros in the payload
    // that would look like a start code, and would damage the real one if done afterwards.
    return Sc3(videotest::Escape(w.Data()));
}

Bytes H264Picture(Pic Kind) { return Cat({Aud(), Slice(Kind)}); }

// ---- MPEG-2 video: a picture header and its coding extension.

Bytes Mpeg2Picture(int Structure = 3)
{
    // The structure goes into the lowest two bits of the extension's picture_structure byte: 1 is
    // a top field, 2 a bottom field, 3 a whole frame.
    return Cat({{0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8},
                {0, 0, 1, 0xB5, 0x8F, 0xFF, static_cast<uint8_t>(0xF0 | Structure), 0x80},
                {0, 0, 1, 0x01, 0x12, 0x34}});
}

// ---- MPEG-1 layer II, 192 kbit/s at 48 kHz: 576 bytes a frame.

Bytes Mp2Frame()
{
    // 144 * 192,000 / 48,000 = 576 bytes. The filler 0x55 cannot be mistaken for the 0xFF that
    // begins a frame.
    Bytes f(576, 0x55);
    f[0] = 0xFF;
    f[1] = 0xFD;
    f[2] = 0xA4;
    f[3] = 0x00;
    return f;
}

// For both helpers N must not exceed the size of B.
Bytes Head(const Bytes& B, size_t N) { return Bytes(B.begin(), B.begin() + std::ptrdiff_t(N)); }
Bytes Tail(const Bytes& B, size_t N) { return Bytes(B.end() - std::ptrdiff_t(N), B.end()); }

TEST(FrameTimes, EachFrameHasTheTimeOfItsPesOrFollowsTheFrameBefore)
{
    // A PES time belongs to the first frame that starts in that PES. In the split case the frame
    // of 100 + 476 bytes follows the one before it, at 9,000 + 2 * 2,160 = 13,320, and the second
    // PES's 15,480 goes to the next frame.
    const Bytes frame = Mp2Frame();
    // Times are expected in the order of display, so a picture fed second with 104,400 comes out
    // last. Pictures before the first stamp are counted back from it: two frames before 90,000
    // give 82,800 and 86,400.
    const struct Case {
        const char* name;
        TFrameTimes::TKind kind;
        std::vector<Piece> pieces;
        std::vector<int64_t> times;
    } cases[] = {
        {"H.264: two fields to a PES, the first one in two slices",
         TFrameTimes::TKind::H264,
         {{Cat({Sps(), Aud(), Slice(Pic::Top, 0, true), Slice(Pic::Top, 60, true), Aud(), Slice(Pic::Bottom)}), 90'000},
          {Cat({H264Picture(Pic::Top), H264Picture(Pic::Bottom)}), 93'600}},
         {90'000, 91'800, 93'600, 95'400}},
        {"H.264: the second field in a PES without a time",
         TFrameTimes::TKind::H264,
         {{Cat({Sps(), H264Picture(Pic::Top)}), 90'000}, {H264Picture(Pic::Bottom)}, {H264Picture(Pic::Frame), 93'600}},
         {90'000, 91'800, 93'600}},
        {"H.264: pictures coded in another order than they are shown",
         TFrameTimes::TKind::H264,
         {{Cat({Sps(), H264Picture(Pic::Frame)}), 93'600}, {H264Picture(Pic::Frame), 104'400}, {H264Picture(Pic::Frame), 97'200},
          {H264Picture(Pic::Frame), 100'800}},
         {93'600, 97'200, 100'800, 104'400}},
        {"H.264: pictures before the first time stamp lie just before it",
         TFrameTimes::TKind::H264,
         {{Cat({Sps(), H264Picture(Pic::Frame)})}, {H264Picture(Pic::Frame)}, {H264Picture(Pic::Frame), 90'000}},
         {82'800, 86'400, 90'000}},
        {"H.264: no time stamp at all",
         TFrameTimes::TKind::H264,
         {{Cat({Sps(), H264Picture(Pic::Frame), H264Picture(Pic::Frame)})}},
         {}},
        {"MPEG-2: a start code split between two PES",
         TFrameTimes::TKind::Mpeg2Video,
         {{Cat({Mpeg2Picture(), {0x40, 0x00, 0x00}}), 90'000}, {Tail(Mpeg2Picture(), Mpeg2Picture().size() - 2), 93'600}},
         {90'000, 93'600}},
        {"MPEG-2: field pictures last half a picture",
         TFrameTimes::TKind::Mpeg2Video,
         {{Cat({Mpeg2Picture(1), Mpeg2Picture(2)}), 90'000}, {Mpeg2Picture(3), 93'600}, {Mpeg2Picture(3)}},
         {90'000, 91'800, 93'600, 97'200}},
        {"MPEG audio: frames of a PES and one split between two",
         TFrameTimes::TKind::MpegAudio,
         {{Cat({frame, frame, Head(frame, 100)}), 9'000}, {Cat({Tail(frame, 476), frame}), 9'000 + 3 * Mp2Ticks}},
         {9'000, 9'000 + Mp2Ticks, 9'000 + 2 * Mp2Ticks, 9'000 + 3 * Mp2Ticks}},
        {"MPEG audio: bytes that are no frame before the first one",
         TFrameTimes::TKind::MpegAudio,
         {{Cat({{0xFF, 0xFD, 0xF4, 0x00, 0x12}, Bytes(40, 0x55), frame, frame}), 0}},
         {0, Mp2Ticks}},
        {"MPEG audio: a frame cut short where the recording was cut goes",
         TFrameTimes::TKind::MpegAudio,
         {{Cat({frame, frame, Head(frame, 300)}), 0}, {Cat({frame, frame}), 90'000}},
         {0, Mp2Ticks, 90'000, 90'000 + Mp2Ticks}},
        {"MPEG audio: a whole frame before the rest of a broken one stays",
         TFrameTimes::TKind::MpegAudio,
         {{Cat({frame, frame, Tail(frame, 184)}), 0}, {frame, 90'000}},
         {0, Mp2Ticks, 90'000}},
        {"MPEG audio: the last frame counts when it is whole",
         TFrameTimes::TKind::MpegAudio,
         {{Cat({frame, frame}), 0}},
         {0, Mp2Ticks}},
        {"MPEG audio: a last frame cut short does not",
         TFrameTimes::TKind::MpegAudio,
         {{Cat({frame, Head(frame, 354)}), 0}},
         {0}},
    };
    for (const Case& c : cases) {
        TFrameTimes times;
        times.SetKind(c.kind, Picture);
        for (const Piece& p : c.pieces)
            times.AddData(p.data.data(), int(p.data.size()), p.time, p.time != NoTime);
        // Nothing marks the end of the data, so the unit still open after the last piece has to be
        // counted here if it is complete.
        EXPECT_EQ(times.PresentationTimes(), c.times) << c.name;
    }
}

// The pieces come as the PES reader hands them over; the same bytes cut elsewhere give the same times, also
// when the cut splits a start code prefix. (A zero byte that ends a piece before a whole prefix is taken as
// the end of the unit before it.)
TEST(FrameTimes, TheTimesDoNotDependOnWherePesDataIsCut)
{
    const Bytes stream = Cat({Sps(), H264Picture(Pic::Top), H264Picture(Pic::Bottom), H264Picture(Pic::Frame)});
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        // The length is tested first because stream[cut + 2] is read. The cuts left out fall
        // behind the first zero of a four-byte start code.
        if (cut + 3 <= stream.size() && stream[cut - 1] == 0 && stream[cut] == 0 && stream[cut + 1] == 0 && stream[cut + 2] == 1)
            continue;
        TFrameTimes times;
        times.SetKind(TFrameTimes::TKind::H264, Picture);
        times.AddData(stream.data(), int(cut), 90'000, true);
        // Only the first piece has a time. The later pictures run on from it wherever the cut
        // lies: a field later 91,800, another field later 93,600.
        times.AddData(stream.data() + cut, int(stream.size() - cut), 0, false);
        EXPECT_EQ(times.PresentationTimes(), (std::vector<int64_t>{90'000, 91'800, 93'600})) << "cut at " << cut;
    }
}

} // namespace

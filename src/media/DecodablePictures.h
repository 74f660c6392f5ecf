#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// Which pictures the preview's decoder is given at the start of a recording and which of its pictures are
// shown. A capture begins inside a group of pictures: before its first key picture come pictures that refer
// to pictures the decoder never had, the stragglers of the group before and the leading pictures of an open
// group (shown before its key picture, decoded after it). Decoded, they are grey and green blocks. Until the
// first key picture has come, no picture is decoded (only the parameter sets the stragglers carry); after
// it, the pictures shown before it are dropped. After a seek the demuxer starts at a key picture before the
// place sought; holding pictures back there too would leave a seek whose data hold no key picture (one the
// demuxer places after it, near the end) without any picture. Only a seek to the first seconds makes the
// demuxer start before the first key picture again (it steps back from its target to look for one): the
// gate closes again for it. A stream that marks no key pictures (periodic intra refresh) would show
// nothing: after MaxHeldBack pictures the gate stays open.
// Called from the decoder's input and output threads.
class TDecodablePictures {
public:
    static constexpr int MaxHeldBack = 600;
    // How far after the first key picture (ns) a seek's segment may start for the demuxer to begin before it.
    static constexpr int64_t ReachBack = 3'000'000'000;

    // Whether the gate waits for a key picture: only then are coded pictures looked at.
    bool AwaitingKey();
    // Whether a coded picture on its way into the decoder is decoded; Pts is empty when it has none. A key
    // picture opens the gate; without a time it holds back no leading picture.
    bool Decodes(bool Key, std::optional<int64_t> Pts);
    // Whether a decoded picture with this time is shown.
    bool Shows(std::optional<int64_t> Pts);
    // A seek's segment reaches the decoder, starting at SegmentStart (the pictures' time).
    void Sought(int64_t SegmentStart);

    // The parameter sets (SPS, PPS, their extensions) of an H.264 access unit, framed as the unit is: units
    // with a length prefix of LengthPrefix bytes, or with start codes when it is 0 (each given a four-byte
    // one). A unit whose length runs past the data ends the walk.
    static std::vector<uint8_t> H264ParameterSets(const uint8_t* Data, size_t Size, size_t LengthPrefix);
    // Whether an H.264 access unit, framed so, is a key picture: its first slice is an IDR slice or an I (or
    // SI) slice. The parser's own mark is no guide: it marks whatever carries parameter sets, a P picture too.
    static bool H264IsKeyPicture(const uint8_t* Data, size_t Size, size_t LengthPrefix);

private:
    std::mutex lock_;
    bool awaitingKey_ = true;
    std::optional<int64_t> keyPts_;
    std::optional<int64_t> firstKeyPts_;
    int heldBack_ = 0;
    bool open_ = false;
};

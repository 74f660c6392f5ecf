#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

// Which decoded pictures the preview may show. A decoder started on a recording's start or after a seek
// gets pictures that refer to pictures it never had: the stragglers of a group before its first key picture
// and the leading pictures of an open group (shown before the key picture, decoded after it). Decoders hand
// them out as grey and green blocks. Until the first key picture has come in, every decoded picture is held
// back; after it, those that are shown before it. A stream that marks no key pictures (periodic intra
// refresh) would show nothing: after MaxHeldBack pictures the gate stays open for good.
// Called from the decoder's input and output threads and from the seeking one.
class TDecodablePictures {
public:
    static constexpr int MaxHeldBack = 600;

    // A flush: the decoder starts again.
    void Restart();
    // A coded picture on its way into the decoder; Pts is empty when it has none. Only a key picture with a
    // time opens the gate.
    void Coded(bool Key, std::optional<int64_t> Pts);
    // Whether a decoded picture with this time is shown.
    bool Shows(std::optional<int64_t> Pts);

private:
    std::mutex lock_;
    bool awaitingKey_ = true;
    std::optional<int64_t> keyPts_;
    int heldBack_ = 0;
    bool open_ = false;
};

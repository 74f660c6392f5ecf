#include "media/DecodablePictures.h"

void TDecodablePictures::Restart()
{
    std::lock_guard guard(lock_);
    awaitingKey_ = true;
    keyPts_.reset();
}

void TDecodablePictures::Coded(bool Key, std::optional<int64_t> Pts)
{
    std::lock_guard guard(lock_);
    // After a seek the parser marks the first piece it hands on as a key, time or not: a key picture that
    // starts a group carries its time.
    if (awaitingKey_ && Key && Pts) {
        awaitingKey_ = false;
        keyPts_ = Pts;
    }
}

bool TDecodablePictures::Shows(std::optional<int64_t> Pts)
{
    std::lock_guard guard(lock_);
    if (open_)
        return true;
    if (awaitingKey_) {
        if (++heldBack_ > MaxHeldBack) {
            open_ = true;
            return true;
        }
        return false;
    }
    heldBack_ = 0;
    if (!keyPts_ || !Pts)
        return true;
    if (*Pts < *keyPts_)
        return false;
    // Pictures come out in the order they are shown: from here on none leads the key picture, and a later
    // jump of the clock back in time must not hide anything.
    keyPts_.reset();
    return true;
}

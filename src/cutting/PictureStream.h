#pragma once

#include "toolkit/Failure.h"

class QIODevice;
class TCuttingImageList;

// The stream that carries the cut editor's pictures to the main window and back between openings of
// the editor, from the stream's current position, little-endian: the count n (int32), then n times the
// byte length (int32) of a Windows BMP file image and the image.
class TPictureStream {
public:
    enum class TLoad {
        Loaded,
        // Nothing was there to load.
        Empty,
        // The stream holds pictures for another number of slices.
        OtherCount,
    };

    // False when the device took less than was written.
    static bool Save(const TCuttingImageList& List, QIODevice& Stream);
    // Replaces the pictures the list holds and appends the others, but only once the whole stream was
    // read and checked: a stream that is cut short or damaged fails and changes nothing. ExpectedCount < 0
    // takes any count.
    static TOutcome<TLoad> Load(TCuttingImageList& List, QIODevice& Stream, int ExpectedCount);
};

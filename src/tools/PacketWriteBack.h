#pragma once

#include "toolkit/Failure.h"

class TTSPacketReader;

// Writes the packet a reader shows back into its file: the file is opened for writing only for this, the
// 188 bytes go exactly over the packet's place (behind the 4-byte prefix of a 192-byte unit) and the write
// is checked; the reader then opens the file again on the same packet. A list of files, or a packet that
// would reach past the end of the file, is refused with the reason.
class TPacketWriteBack {
public:
    static TOutcome<> Write(TTSPacketReader& Reader);
};

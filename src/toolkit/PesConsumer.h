#pragma once

#include "toolkit/TSPesReader.h"

#include <cstdint>

// An elementary-stream reader fed with whole PES packets: by the PES reader it is attached to (SetTSPesReader),
// or directly by whoever owns the bytes (a push source calls ProcessPES itself).
//
// ProcessPES receives the gathered PES (Buffer.Data[0] is its first byte when the PES start was seen), the
// elementary-stream bytes Buffer.Data[ESStart .. ESStart + ESLength), the PES's PTS (0 when it had none) and
// the index of the packet whose PES start closed this PES. A PES reader never hands over ESLength <= 0;
// direct callers may, and implementations check every range against Buffer.Length before reading.
class TTSPesConsumer {
public:
    TTSPesConsumer() = default;
    TTSPesConsumer(const TTSPesConsumer&) = delete;
    TTSPesConsumer& operator=(const TTSPesConsumer&) = delete;
    // Unregisters from the attached PES reader.
    virtual ~TTSPesConsumer();

    // The PES reader hands over PES packets only while this is true.
    virtual bool Active() const = 0;
    virtual void ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex) = 0;

    TTSPesReader* TSPesReader() const { return pesReader_; }
    // Unregisters from the previous PES reader and registers with the new one (nullptr: detach only).
    void SetTSPesReader(TTSPesReader* Reader);

protected:
    // After every change of the attached reader (also when it goes away); readers that copy its PID do it here.
    virtual void TSPesReaderChanged() {}

private:
    friend class TTSPesReader;
    // The attached PES reader is being destroyed.
    void DetachPesReader(TTSPesReader* Reader);

    TTSPesReader* pesReader_ = nullptr;
};

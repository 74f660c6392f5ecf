#pragma once

#include "toolkit/PesConsumer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

enum TEsStreamType : uint8_t {
    estUnknown,
    estMPEG2Video,
    estMPEG1Audio,
    estMPEG2Audio,
    estMP3,
    estAC3,
    estDTS,
    estH264,
    estVC1,
    astMPEG4,
    estAAC,
    estTeletext,
    estSubTitles,
    estEAC3,
    estSrtSubTitles,
    estHEVC,
};

// Names the codec of an elementary stream from byte signatures in its PES payloads, whatever the PMT declares.
// Each PES is scanned position by position for the first signature that fits; the results are counted per type.
class TTSStreamTypeReader : public TTSPesConsumer {
public:
    TTSStreamTypeReader() = default;
    ~TTSStreamTypeReader() override;

    bool Active() const override { return active_; }
    void SetActive(bool Value);
    int PID() const { return pid_; }
    void SetPID(int Value) { pid_ = Value; }
    // The type found last; a PES in which nothing fits leaves it as it was.
    TEsStreamType ESStreamType() const { return type_; }
    void SetESStreamType(TEsStreamType Value) { type_ = Value; }
    int64_t ScannedPackets() const { return scanned_; }
    void SetScannedPackets(int64_t Value) { scanned_ = Value; }
    // The first eight elementary-stream bytes of the last PES ("0B,77,...,"), built only for an event.
    const std::string& FirstEightBytes() const { return firstEightBytes_; }
    // How often each type was counted (estUnknown .. estEAC3 and estHEVC; estSrtSubTitles never is).
    int64_t TypeCount(TEsStreamType Type) const { return Counted(Type) ? counts_[Type] : 0; }

    std::function<void(TTSStreamTypeReader& Sender, TEsStreamType EsStreamType, const std::string& FirstEightBytes)>
        OnIdentified;
    std::function<void(TTSStreamTypeReader& Sender, const std::string& FirstEightBytes)> OnNotIdentified;

    void ProcessPES(const TRawPesBuffer& Buffer, int ESStart, int ESLength, int64_t PTS, int64_t PacketIndex) override;
    // The highest count; the first in enumeration order among equals; estUnknown when nothing was counted.
    TEsStreamType MostFrequentType() const;
    static std::string StreamTypeName(TEsStreamType Type);

protected:
    void TSPesReaderChanged() override;

private:
    void ResetResult();
    static bool Counted(TEsStreamType Type) { return Type <= estHEVC && Type != estSrtSubTitles; }
    // Sets Type to the first signature that fits at p (bytes up to End may be read); false when none fits.
    static bool MatchAt(const uint8_t* p, const uint8_t* End, int StreamID, TEsStreamType& Type);

    bool active_ = false;
    int pid_ = 0;
    TEsStreamType type_ = estUnknown;
    int64_t scanned_ = 0;
    std::string firstEightBytes_;
    std::array<int64_t, estHEVC + 1> counts_{};
};

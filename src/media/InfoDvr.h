#pragma once

#include "media/DvrBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// Old format: packets inside "000.dvr" behind its header; new format: packets in "000.ts".
enum TDVRRecordingType { dvrStandard = 0, dvrTS = 1 };

// The 32 KiB recording-information file of an ALi receiver recording ("info.dvr" of the old format,
// "info3.dvr" of the new one). Every setter writes its value into the buffer at once, at the places of the
// current recording type; the check sum is computed by SaveToFile.
class TInfoDvr {
public:
    static constexpr int BufferSize = 32'768;

    TInfoDvr() { Reset(); }

    // Zero-fills the buffer and writes the fixed bytes of the current type; the values stay.
    void Reset();
    const QByteArray& Buffer() const { return buffer_; }

    TDVRRecordingType DVR_Recording_Type = dvrStandard;

    void SetProgrammTitel(const QString& Value);
    void SetSizeInKB(uint32_t Value);
    void SetH264Flag(bool Value);
    void SetAC3Flag(bool Value);
    void SetPID_Audio(uint16_t Value);
    void SetPID_Video(uint16_t Value);
    void SetPID_PMT(uint16_t Value);
    void SetPID_PCR(uint16_t Value);
    void SetProgramNumber(uint16_t Value);
    void SetNumberFiles(uint16_t Value);
    void SetFileID(uint16_t Value);
    void SetTimeStart(const QDateTime& Value);
    void SetTimeEnd(const QDateTime& Value);
    void SetDurationInSeconds(int64_t Value);
    void SetDurationInMSeconds(int64_t Value);
    void UpdateDuration();

    const QString& ProgrammTitel() const { return title_; }

    // Part entry n; false and nothing written when n is not below NumberFiles or the entry would not fit
    // into the buffer.
    bool SetPartEntry(int n, int64_t DurationMs, int LastIndexEntry, int64_t PacketCount, int64_t StartMsOfDay);
    // The check sum into the last four bytes, then the 32,768 bytes into FileName (made or replaced).
    bool SaveToFile(const QString& FileName);

    // ((hour x 60 + minute) x 60 + second) x 1000 + millisecond.
    static int64_t MsOfDay(const QDateTime& Time);

private:
    void WriteVideoPid();
    void WriteAudioPid();
    void WriteTime(int BlockOffset, int MsOffset, const QDateTime& Time);
    void WriteDurationCopies();

    QByteArray buffer_;
    QString title_;
    uint32_t sizeInKB_ = 0;
    bool h264_ = false;
    bool ac3_ = false;
    uint16_t audioPid_ = 0, videoPid_ = 0, pmtPid_ = 0, pcrPid_ = 0;
    uint16_t programNumber_ = 0, numberFiles_ = 0, fileId_ = 0;
    QDateTime timeStart_, timeEnd_;
    int64_t durationS_ = 0, durationMs_ = 0;
};

#pragma once

#include "repair/RingRepairs.h"
#include "toolkit/RawPacketBuffer.h"
#include "toolkit/TSAC3Reader.h"
#include "toolkit/TSH264Reader.h"
#include "toolkit/TSMPEG2Reader.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>

class TErrorAreas;
class TRemuxLoop;
class TTSPacketReader;
class TTSPacketWriter;
class TTSPesReader;

// The handlers of the write pass's reader and writer events: each turns an event into its log line,
// counts errors and warnings on the PID, records serious errors for the error areas and starts the repairs in the writer's ring. Most act only inside the
// stream range (the run has started and not yet ended). The questions (scrambled packets) go through
// the decision policy.
class TRunEventHandlers {
public:
    TRunEventHandlers(TRemuxLoop& Loop, TErrorAreas& Areas);

    std::array<TTSAC3Reader, 4> TSAC3Readers;
    TRingRepairs Repairs;

    // Before the reader opens: attaches the elementary-stream readers for the run's streams and sets the
    // handlers on the loop's readers and writers; clears the run's counters and error records.
    void WireReaderEvents();

    static void H264VideoInfoText(const TTSH264VideoInfo& Info, QString& Text);

    // The handlers.
    void RemuxPacketReaderDisconinuity(TTSPacketReader& Sender, int64_t PacketNo, int PID, int CurrentDiscontID,
                                       int LastDiscontID);
    void TSAC3Reader1CRCError(TTSAC3Reader& Sender, int PID, int64_t PacketIndex, int64_t FramePTS);
    void TSAC3Reader1AC3PropertyChange(TTSAC3Reader& Sender, int PID, int64_t FramePTS, const std::string& Old,
                                       const std::string& New);
    void TSAC3Reader1AC3BufferOverflow(TTSAC3Reader& Sender, int PID, int64_t FramePTS, int64_t PacketIndex);
    void TSH264Reader1H264Error(TTSH264Reader& Sender, int64_t PTS, TH264ErrorType ErrorType, int64_t Param1,
                                int64_t Param2);
    void TSH264Reader1VideoInfoChange(TTSH264Reader& Sender, int64_t PTS, const TTSH264VideoInfo& Old,
                                      const TTSH264VideoInfo& New);
    // Kind names the stream in the line: "video", "audio" or "text".
    void TSPesReader_VideoDisconinuity(TTSPesReader& Sender, int64_t PTS, int PID, int CurrentDiscontID,
                                       int LastDiscontID, const char* Kind);
    void TSMPEG2Reader1Mpeg2BufferError(TTSMPEG2Reader& Sender, int64_t PacketIndex, int CurrentBufferSize,
                                        int CurrentPosition);
    void TSMPEG2Reader1Mpeg2BufferOverflowError(TTSMPEG2Reader& Sender, int64_t PacketIndex, int Size, int MaxSize);
    void TSPesReader_VideoPESPacketCompleted(TTSPesReader& Sender, int64_t PTS, int PID, bool isValid);
    void TSPesReader_Text1PESPacketCompleted(TTSPesReader& Sender, int64_t PTS, int PID, bool isValid);
    void TSPesReader_VideoPTSWrapArround(TTSPesReader& Sender, int64_t PacketIndex, int64_t OldPts, int64_t NewPTS,
                                         int PID, int BitsWrapped);
    void RemuxPacketReaderInvalidPacketEvent(TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors);
    void RemuxPacketReaderScrambledPacketEvent(TTSPacketReader& Sender, int64_t PacketNo, int PID,
                                               int& transport_scrambling_control, bool& Ignore);
    void TSPacketReader1PacketResynchEvent(TTSPacketReader& Sender, int64_t PacketNo, int Offset);
    void RemuxPacketReaderNewPacket(TTSPacketReader& Sender);
    void TSPacketWriter1BufferWriteError(TTSPacketWriter& Sender, const std::string& Filename, int64_t Position,
                                         int64_t BytesWritten, int64_t BytesShould);

    static constexpr int64_t DiscontinuityLogLimit = 500;

private:
    bool InsideStreamRange() const;
    int64_t Rel(int64_t Pts) const;
    int64_t TimeFromStart(int64_t Pts) const;
    // The place of a PTS in the written file (27 MHz), measured from the same start as TimeFromStart, so
    // that a check and a fix of one recording name one place alike.
    int64_t OutputPosition(int64_t Pts) const;
    int64_t StartPts() const;
    void AddEsErrorRecord(const QString& Text, int Pid, int64_t PacketIndex, int64_t Pts, int64_t Duration);
    // Logs the line of an invalid PES and counts its error; the packet index of its first packet.
    int64_t LogInvalidPes(TTSPesReader& Sender, int PID, TPESPaketErrors Errors, int64_t OutputTime);

    TRemuxLoop& loop_;
    TErrorAreas& areas_;
    int64_t lastPcr_ = -1;
    int64_t lastPcrIndex_ = -1;
    int64_t pcrStep_ = 0;
    int64_t pcrOtherPids_ = 0;
    bool writeErrorShown_ = false;
    // Invalid-packet lines logged per PID in this run.
    std::array<int16_t, PidCount> invalidPacketLines_{};
};

#pragma once

#include "toolkit/H264SPSParameters.h"
#include "toolkit/TSFrameTypeReader.h"
#include "toolkit/TSH264Reader.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TRecordingState;
class TTSPacketReader;
class TTSPesReader;

// One PES of the frame-scan list.
struct TFrameScanEntry {
    int64_t FirstPacket = 0;
    int64_t LastPacket = 0;
    int64_t Pts = 0;
    QString FrameType;      // the H.264 slice sequence ("IDR|SPS|..."); empty without an H.264 reader
    int32_t FrameNum = 0;
    int32_t PicOrderCntLsb = 0;
};

inline constexpr int MaxFrameScanEntries = 512;
inline constexpr int MaxFrameTypeEntries = 50'000;

// One picture of the frame-type list.
struct TiFrameListEntry {
    uint8_t FrameType = vft_unknown;
    int32_t Order = 0;
    int32_t FrameNr = 0;
    int64_t PacketIndex = 0;
    int64_t Pts = 0;
};

// Classifies the pictures of the video stream near a place of the recording. The frame-scan list holds up
// to 512 PES of one PID between two PCR times with their packet ranges and PTS; the cut-point alignment
// and the run's search for stream cut positions pick frames from it. The frame-type list holds up to
// 50,000 pictures classified as I, P or B. The scans read the recording with readers of their own.
class TFrameScan {
public:
    // How far around a cut point the scans look: 2 s of the 27 MHz clock.
    static constexpr int64_t CutReach = 54'000'000;

    explicit TFrameScan(TRecordingState& State);
    ~TFrameScan();
    TFrameScan(const TFrameScan&) = delete;
    TFrameScan& operator=(const TFrameScan&) = delete;

    // The recording the scans read (a file or a multi-file list) and what the analysis knows of it.
    void SetRecordingFileName(const std::string& Value) { fileName_ = Value; }
    const std::string& RecordingFileName() const { return fileName_; }
    void SetFirstValidPacket(int64_t Value) { firstValidPacket_ = Value; }
    // The video PID and whether an H.264 reader names the slices of its pictures.
    void SetVideoPid(int Value) { videoPid_ = Value; }
    int VideoPid() const { return videoPid_; }
    void SetH264Active(bool Value) { h264Active_ = Value; }
    bool H264Active() const { return h264Active_; }

    std::array<TFrameScanEntry, MaxFrameScanEntries> FrameScanList;
    int FrameScanCount = 0;
    std::vector<TiFrameListEntry> FrameTypeList;
    int FrameTypeCount = 0;

    // Names the NAL units of each H.264 access unit of the video PID during a scan of it; slice numbers
    // are known from the window's first sequence parameter set on.
    TTSH264Reader FrameScanH264Reader;
    void SlicesSequence(const QString& Sequence, int32_t FrameNum, int32_t PicOrderCntLsb);

    void ClearFrameScanList();
    // Fills the list with the PES of PID that pass while the PCR of PcrPid runs from StartPCR to EndPCR
    // (27 MHz); WrapBasePCR is the recording's first PCR.
    void ScanFramesInPcrRange(int PID, int PcrPid, int64_t StartPCR, int64_t EndPCR, int64_t WrapBasePCR);
    // The first packet of PID at or after the first PCR of PcrPid not below PCR; -1 when the file ends first.
    int64_t FindPidPacketAfterPcr(int PID, int PcrPid, int64_t PCR);
    // The entry whose PTS is nearest to PCR / 300 (the first of equally near ones); 0 on an empty list.
    int FindNearestFrame(int64_t PCR) const;
    // From the recording's PCR list: the packet of the entry at or before the place where the list reaches
    // PCR (the first entry's for a PCR below it); -1 for an empty list.
    int64_t PacketIndexOfPcr(int64_t PCR) const;

    // The frame-type list: the pictures of PID from StartPacket on, over at most Count packets and, with
    // MaxFrames above 0, at most MaxFrames entries. H.264 slice headers are read with the sequence
    // parameters loaded by LoadSPSParameters (those of the analysis's H.264 reader).
    void ScanFrameTypes(int PID, bool IsH264, int MaxFrames, int64_t Count, int64_t StartPacket);
    void LoadSPSParameters(const TH264SPSParameters& Value) { sps_ = Value; }
    void ClearFrameTypeList();
    void AppendH264Frame(uint8_t FrameType, int32_t FrameNr, int32_t FrameOrder, int64_t PacketIndex, int64_t PTS);
    void AppendMpeg2Frame(uint8_t FrameType, int32_t TempRef, int64_t PacketIndex, int64_t PTS);
    // No frame is taken before the list was cleared for a scan, nor past MaxFrameTypeEntries.
    bool FrameTypeListFull() const;
    bool HasCompleteFirstGop() const;
    void LogFirstGop() const;

private:
    bool OpenReader(TTSPacketReader& Reader);
    void IgnoreScramblingWhenAnswered(TTSPacketReader& Reader);

    TRecordingState& state_;
    std::string fileName_;
    int64_t firstValidPacket_ = 0;
    int videoPid_ = -1;
    bool h264Active_ = false;
    TH264SPSParameters sps_{};
    bool frameTypeListOpen_ = false;

    // The pending entry that the reader events fill.
    bool waiting_ = false;
    TFrameScanEntry pending_;
    bool pendingValid_ = false;
};

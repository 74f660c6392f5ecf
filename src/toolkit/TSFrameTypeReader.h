#pragma once

#include "toolkit/H264SPSParameters.h"
#include "toolkit/H264SliceHeader.h"
#include "toolkit/PacketConsumer.h"
#include "toolkit/TSH264Slice.h"
#include "toolkit/TSPacketHeader.h"

#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

class TTSPacketReader;

enum TTSVideoFrameType : uint8_t { vft_unknown, vft_I, vft_P, vft_B };
enum TTSMPEGMode : uint8_t { mmMpeg2, mmH264 };

struct TTSFrameListEntry {
    // MPEG-2: the PES PTS less the temporal reference in 90 kHz ticks; H.264: the PES PTS.
    int64_t PTS = 0;
    TTSVideoFrameType FrameType = vft_unknown;
    bool BottomFieldFlag = false;
    int32_t FrameNum = 0;
    int32_t PicOrderCntLsb = 0;
    // The packet that started the PES.
    int64_t PacketIndex = 0;
};

// Classifies the coded pictures of one video PID as I, P or B straight from the packets of a packet reader:
// gathers the elementary bytes of each PES and classifies them when the next PES starts. One entry and one
// event per coded picture (frame or field): the slices of a picture are taken together, an I picture being
// one whose slices are all I or SI, a B picture one with any B slice, P otherwise. Also finds the next
// I picture ahead of the packet reader. Driven by the packet reader's thread.
class TTSFrameTypeReader : public TTSFrameTypePacketConsumer {
public:
    static constexpr int CollectBufferSize = 2'000'000;

    TTSFrameTypeReader();
    ~TTSFrameTypeReader() override;
    TTSFrameTypeReader(const TTSFrameTypeReader&) = delete;
    TTSFrameTypeReader& operator=(const TTSFrameTypeReader&) = delete;

    void SetActive(bool Value);
    void SetPID(int Value) { SetConsumerPID(Value); }
    TTSMPEGMode MpegMode() const { return mode_; }
    void SetMpegMode(TTSMPEGMode Value) { mode_ = Value; }
    int64_t PCR() const { return pcr_; }
    void SetPCR(int64_t Value) { pcr_ = Value; }
    int64_t PTS() const { return pts_; }
    void SetPTS(int64_t Value) { pts_ = Value; }
    int64_t DTS() const { return dts_; }
    void SetDTS(int64_t Value) { dts_ = Value; }
    int64_t ESCR() const { return escr_; }
    void SetESCR(int64_t Value) { escr_ = Value; }
    // Frames per second for MPEG-2 temporal references; 0 (or less) is ignored.
    double FPS() const { return fps_; }
    void SetFPS(double Value);
    int FrameListSize() const { return static_cast<int>(frameList_.size()); }
    void SetFrameListSize(int Value);
    int64_t PacketIndex() const { return packetIndex_; }

    // The ring of the last FrameListSize entries; FrameListIndex is where the next one goes.
    const TTSFrameListEntry& FrameList(int Index) const { return frameList_[static_cast<size_t>(Index)]; }
    int FrameListIndex() const { return frameListIndex_; }
    int AddFrame(const TTSFrameListEntry& Entry);

    void ProcessPacket(TRawPacketBuffer& Packet, int PID, int PayloadOffset, int64_t PacketIndex,
                       int ContinuityCounter, bool PayloadUnitStart) override;

    // Puts elementary bytes into the collect buffer for a direct classification; false when they do not fit.
    bool SetCollectedData(const uint8_t* Data, int Length);
    int CollectedLength() const { return fill_; }
    // One letter "I", "P" or "B" per coded picture of the collect buffer, from Start on (3- or 4-byte start codes).
    void ClassifyH264Slices(int Start, std::string& Text);
    // The same of Length elementary bytes at Data, read where they lie (the collect buffer stays as it is).
    void ClassifyH264SlicesOf(const uint8_t* Data, int Length, std::string& Text);
    void ClassifyMPEG2Pictures(std::string& Text);
    // Reads on from the packet reader's packet, at most MaxPackets packets and never past the end of the
    // file, until an I picture: true with its PTS and the lowest PTS met before it. The packet reader's
    // Active is restored.
    bool FindNextIFrame(int64_t MaxPackets, int64_t& IFramePTS, int64_t& LowestPTS);
    void LoadSPSParameters(const TH264SPSParameters& Source) { sps_ = Source; }

    std::function<void(TTSFrameTypeReader& Sender, int64_t PCR, int64_t PTS, int64_t DTS, int64_t PacketIndex)>
        OnPayloadStart;
    std::function<void(TTSFrameTypeReader& Sender, TTSVideoFrameType FrameType, TH264NALUnitType SliceType,
                       int FrameNr, int FrameOrder, bool BottomFieldFlag, int64_t PCR, int64_t PTS, int64_t DTS,
                       int64_t PacketIndex)>
        OnH264FrameEvent;
    std::function<void(TTSFrameTypeReader& Sender, TTSVideoFrameType FrameType, int TempRef, int64_t PCR,
                       int64_t PTS, int64_t DTS, int64_t PacketIndex)>
        OnMPEG2FrameEvent;

private:
    struct Picture {
        bool Open = false;
        bool Idr = false;
        TTSVideoFrameType Type = vft_unknown;
        TH264NALUnitType SliceType = frt_Unknown;
        TH264SliceHeader Header;
    };

    void Classify();
    // True when the scan for an I picture is satisfied and the classification should stop.
    bool ClosePicture(Picture& P, std::string& Text);
    // ClassifyH264Slices of the Fill bytes at B, which it never reads past.
    void ClassifyH264SlicesIn(const uint8_t* B, int Fill, int Start, std::string& Text);
    int64_t TemporalOffset(int TemporalReference) const;

    TTSMPEGMode mode_ = mmH264;
    int64_t pcr_ = 0;
    int64_t pts_ = 0;
    int64_t dts_ = 0;
    int64_t escr_ = 0;
    bool ptsSeen_ = false;
    double fps_ = 25.0;
    int64_t packetIndex_ = 0;
    int64_t lastIndex_ = -1;
    int64_t pesStartIndex_ = 0;
    bool pesStartSeen_ = false;
    // Room for the zero bytes put behind the data before a classification.
    std::unique_ptr<uint8_t[]> buffer_;
    int fill_ = 0;
    TH264SPSParameters sps_{};
    std::vector<TTSFrameListEntry> frameList_;
    int frameListIndex_ = 0;
    TTSPacketHeader localHeader_;
    std::string text_;

    bool scanning_ = false;
    bool stopAtI_ = false;
    bool foundI_ = false;
    int64_t foundPCR_ = -1;
    int64_t foundPTS_ = -1;
    int64_t foundDTS_ = -1;
    TTSVideoFrameType foundType_ = vft_unknown;
    TH264NALUnitType foundSliceType_ = frt_Unknown;
    int foundTempRef_ = -1;
    int foundPicOrderCntLsb_ = -1;
};

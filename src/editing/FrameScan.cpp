#include "editing/FrameScan.h"

#include "analysis/MultiFileList.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"
#include "shell/EngineHost.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int64_t MinScanLimit = 1'000'000;

QString PcrText(int64_t Pcr)
{
    return QString::fromStdString(PcrToTimeText(Pcr));
}

// The PCR of the current packet on the recording's continued clock when it is one of PcrPid, else -1.
int64_t PacketPcr(const TTSPacketReader& Reader, int PcrPid, const TClockStretches& Stretches)
{
    const TTSPacketHeader& h = Reader.TSPacketHeader();
    if (!h.Valid() || h.PID() != PcrPid || h.AdaptationFieldControl() < afc_adaptation_field_only || !h.AdaptationField().PCRFlag())
        return -1;
    return Stretches.ContinuedPcr(Reader.PacketIndex(), h.AdaptationField().PCR().PCR());
}

} // namespace

TFrameScan::TFrameScan(TRecordingState& State) : state_(State)
{
    FrameScanH264Reader.OnSlicesSequence = [this](TTSH264Reader& Sender, int64_t, int, const std::string& Sequence) {
        SlicesSequence(QString::fromStdString(Sequence), static_cast<int32_t>(Sender.H264Slice().FrameNum()),
                       static_cast<int32_t>(Sender.H264Slice().PicOrderCntLsb()));
    };
}

TFrameScan::~TFrameScan() = default;

void TFrameScan::ClearFrameScanList()
{
    FrameScanList.fill(TFrameScanEntry{});
    FrameScanCount = 0;
}

// Once the person chose to ignore the scrambling bits, the scans read such packets as clear ones.
void TFrameScan::IgnoreScramblingWhenAnswered(TTSPacketReader& Reader)
{
    Reader.OnScrambledPacketEvent = [this](TTSPacketReader&, int64_t, int, int&, bool& Ignore) {
        if (state_.ScrambledPacketMode == 1)
            Ignore = true;
    };
}

bool TFrameScan::OpenReader(TTSPacketReader& Reader)
{
    IgnoreScramblingWhenAnswered(Reader);
    if (state_.MultiFileMode && !state_.MultiFiles.IsEmpty()) {
        TMultiFileList(state_).LoadMultiFileIntoReader(Reader);
    } else {
        Reader.ClearFileList();
        Reader.SetFileName(fileName_);
    }
    Reader.SetActive(true);
    if (!Reader.Active()) {
        state_.Host().StyledMessageDlg(QStringLiteral("Error opening ") + QString::fromStdString(fileName_), true);
        return false;
    }
    return true;
}

int64_t TFrameScan::PacketIndexOfPcr(int64_t PCR) const
{
    const TPCRIndexList& list = state_.PcrList;
    if (list.Count <= 0)
        return -1;
    int64_t result = list.Entries[0].PacketIndex;
    for (int i = 0; i < list.Count; ++i) {
        if (list.Entries[static_cast<size_t>(i)].Pcr > PCR)
            break;
        result = list.Entries[static_cast<size_t>(i)].PacketIndex;
    }
    return result;
}

void TFrameScan::SlicesSequence(const QString& Sequence, int32_t FrameNum, int32_t PicOrderCntLsb)
{
    pending_.FrameType = Sequence.left(255);
    pending_.FrameNum = FrameNum;
    pending_.PicOrderCntLsb = PicOrderCntLsb;
}

void TFrameScan::ScanFramesInPcrRange(int PID, int PcrPid, int64_t StartPCR, int64_t EndPCR, int64_t WrapBasePCR)
{
    waiting_ = false;
    pending_ = TFrameScanEntry{};
    int64_t offset = 0;
    for (const TPidStatistics& s : state_.PidStatistics)
        if (s.Pid == PID) {
            offset = s.TimeBaseCorrection;
            break;
        }
    if (offset != 0)
        state_.Log(QStringLiteral("Patching PTS of PES pakets for PID ") + PidHex4(PID) + QStringLiteral(" ") +
                   QString::fromStdString(PtsToTimeText(offset)));
    ClearFrameScanList();

    TTSPacketReader reader;
    TTSPesReader pes;
    pes.SetTSPacketReader(&reader);
    pes.SetPID(PID);
    // A PES of the wrong length still tells where its frame starts.
    TPESPaketErrorsIgnore ignore = ControlBitErrors();
    ignore.Include(pseSizeMismatch);
    pes.PESHeader().SetIgnorePaketErrors(ignore);
    pes.OnPESPacketCompleted = [&](TTSPesReader& Sender, int64_t PTS, int, int, int, int PacketCount, bool isValid) {
        if (!waiting_ || !isValid || PacketCount <= 0)
            return;
        const int64_t first = Sender.Rows(0).PacketIndex;
        const int64_t last = Sender.Rows(PacketCount - 1).PacketIndex;
        if (last < first) {
            state_.Log(QStringLiteral("PES paket order wrong! Paket ignored"));
            return;
        }
        waiting_ = false;
        pending_.FirstPacket = first;
        pending_.LastPacket = last;
        pending_.Pts = PTS != 0 ? state_.ClockStretches.ContinuedPts(first, PTS) : 0;
        pendingValid_ = true;
    };
    // The readers are switched on before any packet so that the first PES of the window is named too.
    const bool slices = h264Active_ && PID == videoPid_;
    FrameScanH264Reader.SetTSPesReader(slices ? &pes : nullptr);
    FrameScanH264Reader.SetActive(slices);

    const bool wrap = state_.PcrWrapDetected;
    if (wrap) {
        if (StartPCR < WrapBasePCR)
            StartPCR += PcrModulus;
        if (EndPCR < WrapBasePCR)
            EndPCR += PcrModulus;
    }
    reader.SetPCRWrapOffset(0);
    if (!OpenReader(reader)) {
        FrameScanH264Reader.SetActive(false);
        FrameScanH264Reader.SetTSPesReader(nullptr);
        return;
    }
    pes.SetActive(true);
    const int64_t limit = std::max<int64_t>(MinScanLimit, reader.PacketCount() / 80);
    auto raised = [&](int64_t pcr) { return wrap && pcr < WrapBasePCR ? pcr + PcrModulus : pcr; };

    const int64_t foundAt = PacketIndexOfPcr(StartPCR);
    reader.SetPacketIndex(std::max(firstValidPacket_, foundAt));
    int64_t current = std::max<int64_t>(0, PacketPcr(reader, PcrPid, state_.ClockStretches));
    if (current > 0)
        current = raised(current);
    int64_t counted = 0;
    while (current < StartPCR && !reader.Eof() && counted < limit) {
        reader.NextPacket();
        ++counted;
        const int64_t pcr = PacketPcr(reader, PcrPid, state_.ClockStretches);
        if (pcr >= 0)
            current = raised(pcr);
    }
    if (current < StartPCR) {
        state_.Log(QStringLiteral("Start PCR not found for PID ") + PidHex4(PID) + QStringLiteral(": ") + PcrText(StartPCR) +
                   QStringLiteral(" [") + PcrText(current) + QStringLiteral("] / search started at packet: ") +
                   QString::number(foundAt));
    } else {
        counted = 0;
        int64_t previousPts = 0;
        bool done = false;
        while (!done && !reader.Eof()) {
            waiting_ = true;
            pendingValid_ = false;
            while (waiting_ && !reader.Eof() && counted < limit) {
                reader.NextPacket();
                ++counted;
                const int64_t pcr = PacketPcr(reader, PcrPid, state_.ClockStretches);
                if (pcr >= 0)
                    current = raised(pcr);
            }
            if (!pendingValid_) {
                state_.Log(QStringLiteral("End PCR not found for PID ") + PidHex4(PID) + QStringLiteral(": ") + PcrText(EndPCR) +
                           QStringLiteral(" [") + PcrText(current) + QStringLiteral("]"));
                break;
            }
            if (current >= EndPCR)
                done = true;
            TFrameScanEntry& e = FrameScanList[static_cast<size_t>(FrameScanCount)];
            e = pending_;
            e.Pts = pending_.Pts != 0 ? pending_.Pts + offset : previousPts + 10;
            previousPts = e.Pts;
            if (wrap && e.Pts < state_.FirstPts)
                e.Pts += PtsModulus;
            if (++FrameScanCount >= MaxFrameScanEntries)
                done = true;
        }
    }
    pes.SetActive(false);
    reader.SetActive(false);
    FrameScanH264Reader.SetActive(false);
    FrameScanH264Reader.SetTSPesReader(nullptr);
}

int64_t TFrameScan::FindPidPacketAfterPcr(int PID, int PcrPid, int64_t PCR)
{
    TTSPacketReader reader;
    if (!OpenReader(reader))
        return -1;
    reader.SetPacketIndex(std::max(firstValidPacket_, PacketIndexOfPcr(PCR - CutReach)));
    while (!reader.Eof()) {
        const int64_t pcr = PacketPcr(reader, PcrPid, state_.ClockStretches);
        if (pcr >= 0 && pcr >= PCR)
            break;
        reader.NextPacket();
    }
    int64_t result = -1;
    while (!reader.Eof()) {
        if (reader.TSPacketHeader().Valid() && reader.TSPacketHeader().PID() == PID) {
            result = reader.PacketIndex();
            break;
        }
        reader.NextPacket();
    }
    reader.SetActive(false);
    return result;
}

int TFrameScan::FindNearestFrame(int64_t PCR) const
{
    if (FrameScanCount <= 0)
        return FrameScanCount / 2;
    const int64_t target = PCR / 300;
    int best = 0;
    for (int i = 1; i < FrameScanCount; ++i)
        if (std::llabs(FrameScanList[static_cast<size_t>(i)].Pts - target) <
            std::llabs(FrameScanList[static_cast<size_t>(best)].Pts - target))
            best = i;
    return best;
}

// ---- The frame-type list ------------------------------------------------------------------------------------

void TFrameScan::ScanFrameTypes(int PID, bool IsH264, int MaxFrames, int64_t Count, int64_t StartPacket)
{
    ClearFrameTypeList();
    TTSPacketReader reader;
    TTSFrameTypeReader frames;
    frames.SetPID(PID);
    frames.SetFPS(state_.VideoFormat.FrameRate);
    frames.LoadSPSParameters(sps_);
    frames.SetMpegMode(IsH264 ? mmH264 : mmMpeg2);
    frames.OnH264FrameEvent = [this](TTSFrameTypeReader&, TTSVideoFrameType FrameType, TH264NALUnitType, int FrameNr,
                                     int FrameOrder, bool, int64_t, int64_t PTS, int64_t, int64_t PacketIndex) {
        AppendH264Frame(FrameType, FrameNr, FrameOrder, PacketIndex, PTS);
    };
    frames.OnMPEG2FrameEvent = [this](TTSFrameTypeReader&, TTSVideoFrameType FrameType, int TempRef, int64_t,
                                      int64_t PTS, int64_t, int64_t PacketIndex) {
        AppendMpeg2Frame(FrameType, TempRef, PacketIndex, PTS);
    };
    if (!OpenReader(reader))
        return;
    frames.SetTSPacketReader(&reader);
    frames.SetActive(true);
    reader.SetPacketIndex(std::max<int64_t>(0, StartPacket));
    TEngineHost& host = state_.Host();
    const int64_t end = StartPacket + std::max<int64_t>(0, Count);
    while (!reader.Eof() && reader.PacketIndex() < reader.PacketCount() - 1 && reader.PacketIndex() < end) {
        if (MaxFrames > 0) {
            host.SetProgress(FrameTypeCount, MaxFrames);
            if (FrameTypeCount >= MaxFrames)
                break;
        } else {
            host.SetProgress(reader.PacketIndex() - StartPacket, Count);
        }
        reader.NextPacket();
    }
    frames.SetActive(false);
    frames.SetTSPacketReader(nullptr);
    reader.SetActive(false);
}

void TFrameScan::ClearFrameTypeList()
{
    // Room for the most a scan takes, touched only as frames are found (entries past the count are never
    // read).
    FrameTypeList.clear();
    FrameTypeList.reserve(MaxFrameTypeEntries);
    FrameTypeCount = 0;
    frameTypeListOpen_ = true;
}

bool TFrameScan::FrameTypeListFull() const
{
    return !frameTypeListOpen_ || FrameTypeCount >= MaxFrameTypeEntries;
}

void TFrameScan::AppendH264Frame(uint8_t FrameType, int32_t FrameNr, int32_t FrameOrder, int64_t PacketIndex, int64_t PTS)
{
    if (FrameTypeListFull())
        return;
    if (FrameTypeCount > 0) {
        const TiFrameListEntry& previous = FrameTypeList[static_cast<size_t>(FrameTypeCount - 1)];
        if (previous.PacketIndex == PacketIndex && previous.Pts == PTS)
            return;
    }
    FrameTypeList.push_back({FrameType, FrameOrder, FrameNr, PacketIndex, PTS});
    ++FrameTypeCount;
}

void TFrameScan::AppendMpeg2Frame(uint8_t FrameType, int32_t TempRef, int64_t PacketIndex, int64_t PTS)
{
    if (FrameTypeListFull())
        return;
    FrameTypeList.push_back({FrameType, TempRef, 0, PacketIndex, PTS});
    ++FrameTypeCount;
}

bool TFrameScan::HasCompleteFirstGop() const
{
    int i = 0;
    for (int j = 0; j < FrameTypeCount; ++j)
        if (FrameTypeList[static_cast<size_t>(j)].FrameType == vft_I) {
            i = j;
            break;
        }
    if (i >= FrameTypeCount - 3 || FrameTypeList[static_cast<size_t>(i + 1)].FrameType != vft_P)
        return false;
    for (int j = i + 1; j < FrameTypeCount; ++j)
        if (FrameTypeList[static_cast<size_t>(j)].FrameType == vft_I)
            return true;
    return false;
}

void TFrameScan::LogFirstGop() const
{
    int first = -1;
    for (int j = 0; j < FrameTypeCount; ++j)
        if (FrameTypeList[static_cast<size_t>(j)].FrameType == vft_I) {
            first = j;
            break;
        }
    if (first < 0)
        return;
    QString text = QStringLiteral("I") + QString::number(FrameTypeList[static_cast<size_t>(first)].Order) + QStringLiteral(" ");
    int count = 1;
    for (int j = first + 1; j < FrameTypeCount; ++j) {
        const TiFrameListEntry& e = FrameTypeList[static_cast<size_t>(j)];
        if (e.FrameType == vft_I) {
            state_.Log(QStringLiteral("First GOP = %1 frames : %2").arg(count).arg(text));
            return;
        }
        if (e.FrameType == vft_B || e.FrameType == vft_P) {
            text += (e.FrameType == vft_B ? QStringLiteral("B") : QStringLiteral("P")) + QString::number(e.Order) + QStringLiteral(" ");
            ++count;
        }
    }
}

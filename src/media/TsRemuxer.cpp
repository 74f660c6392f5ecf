#include "media/TsRemuxer.h"

#include "media/ElementaryFramer.h"
#include "platform/FailureText.h"
#include "toolkit/ClockStretches.h"
#include "toolkit/TimeHelpers.h"
#include "toolkit/PacketConsumer.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t SearchPackets = 500'000;   // where the PAT and PMT are looked for
constexpr size_t HoldBytes = 64 << 20;        // frames held back until every stream has begun
constexpr int64_t IdlePackets = 16'384;

using TBytes = std::vector<uint8_t>;
using TCodec = TContainerTrack::TCodec;

int64_t ReadTimestamp(const uint8_t* p)
{
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) | (int64_t(p[3]) << 7) |
           (int64_t(p[4]) >> 1);
}

// ---- The run ---------------------------------------------------------------------------------------------------

struct TRemuxRun {
    // One chosen stream: its PES gathered from its packets, its frames cut and handed on.
    struct TInput : TTSPesPacketConsumer {
        TRemuxRun* Run = nullptr;
        int Index = 0;               // in the chosen order, also its stream on the clock
        int Track = -1;              // in the file; -1 before the file begins or when it was left out
        TContainerTrack Chosen;
        std::unique_ptr<TElementaryFramer> Framer;
        TBytes Pes;
        int64_t PesPacket = 0;       // where the PES being gathered begins
        bool Any = false;            // a frame came

        void Listen(int Pid)
        {
            SetConsumerPID(Pid);
            SetConsumerActive(true);
        }

        void ProcessPacket(TRawPacketBuffer& Packet, bool Start, int Offset, int64_t PacketIndex, int) override
        {
            if ((Packet.Data[3] >> 6) != 0 || Offset < 4 || Offset >= TSPacketSize)
                return;
            if (Start) {
                Complete();
                PesPacket = PacketIndex;
            } else if (Pes.empty())
                return;
            Pes.insert(Pes.end(), Packet.Data + Offset, Packet.Data + TSPacketSize);
        }
        void Complete()
        {
            if (Pes.size() >= 9 && Pes[0] == 0 && Pes[1] == 0 && Pes[2] == 1) {
                const uint8_t id = Pes[3];
                const bool plain = !StreamIds::HasOptionalPesHeader(id);
                size_t payload = 6;
                bool hasPts = false, hasDts = false;
                int64_t pts = 0, dts = 0;
                if (!plain) {
                    const int flags = Pes[7] >> 6;
                    payload = 9 + size_t(Pes[8]);
                    if ((flags & 2) && Pes.size() >= 14) {
                        hasPts = true;
                        pts = ReadTimestamp(&Pes[9]);
                    }
                    if (flags == 3 && Pes.size() >= 19) {
                        hasDts = true;
                        dts = ReadTimestamp(&Pes[14]);
                    }
                }
                if (payload < Pes.size()) {
                    int64_t ptsTime = 0, dtsTime = 0;
                    if (hasPts) {
                        ptsTime = Run->Time(Index, PesPacket, pts);
                        dtsTime = hasDts ? ptsTime - PtsDifference(pts, dts) : ptsTime;
                    }
                    Framer->Add(Pes.data() + payload, Pes.size() - payload, hasPts, ptsTime, dtsTime);
                }
            }
            Pes.clear();
        }
    };

    TTSPacketReader Reader;
    TUnwrappedTimes Times;
    bool OriginSet = false;
    std::vector<std::unique_ptr<TInput>> Inputs;
    TContainerWriter* Writer = nullptr;
    bool Begun = false;
    bool Failed = false;
    int64_t Origin = 0;
    struct THeld {
        int Input;
        TElementaryFrame Frame;
    };
    std::vector<THeld> Held;
    size_t HeldBytes = 0;
    std::function<void(const QString&)> Log;
    std::function<void(const QString&)> LeftOut;

    int64_t Time(int Input, int64_t Packet, int64_t Pts)
    {
        if (!OriginSet) {
            Times.SetOrigin(Times.Stretches().ContinuedPts(Packet, Pts));
            OriginSet = true;
        }
        return Times.Follow(Input, Packet, Pts).Time;
    }

    void Take(int Input, TElementaryFrame&& Frame)
    {
        // A frame before its stream's first time stamp has no place in the file.
        if (!Frame.Timed)
            return;
        TInput& in = *Inputs[size_t(Input)];
        in.Any = true;
        if (!Begun) {
            HeldBytes += Frame.Data.size();
            Held.push_back({Input, std::move(Frame)});
            const bool all = std::all_of(Inputs.begin(), Inputs.end(), [](const auto& I) { return I->Any; });
            if (all || HeldBytes > HoldBytes)
                Begin();
            return;
        }
        Write(in, Frame);
    }

    void Write(const TInput& In, const TElementaryFrame& Frame)
    {
        if (In.Track < 0 || Failed)
            return;
        TContainerFrame f;
        f.Pts = Frame.Pts - Origin;
        f.Dts = Frame.Dts - Origin;
        f.Duration = Frame.Duration;
        f.Key = Frame.Key;
        f.Data = Frame.Data.data();
        f.Size = Frame.Data.size();
        if (!Writer->Add(In.Track, f))
            Failed = true;
    }

    // The file begins with the streams that have begun; the others are left out.
    void Begin()
    {
        Begun = true;
        std::vector<TContainerTrack> tracks;
        for (auto& in : Inputs) {
            if (!in->Any) {
                Log(QStringLiteral("PID %1 gave no frame before the others had begun: the stream is left out").arg(in->PID()));
                continue;
            }
            TContainerTrack t = in->Framer->Track();
            const QString refusal = Writer->Refusal(t);
            if (!refusal.isEmpty()) {
                LeftOut(QStringLiteral("%1 of PID %2: the track is left out.").arg(refusal).arg(in->PID()));
                continue;
            }
            t.Title = in->Chosen.Title;
            t.Language = in->Chosen.Language;
            t.Default = in->Chosen.Default;
            t.Enabled = in->Chosen.Enabled;
            in->Track = int(tracks.size());
            tracks.push_back(t);
        }
        if (tracks.empty())
            return;
        // The file's times begin at the earliest frame: no later frame is shown before it.
        Origin = std::numeric_limits<int64_t>::max();
        for (const THeld& h : Held)
            Origin = std::min({Origin, h.Frame.Pts, h.Frame.Dts});
        if (!Writer->Begin(tracks)) {
            Failed = true;
            return;
        }
        for (const THeld& h : Held)
            Write(*Inputs[size_t(h.Input)], h.Frame);
        Held.clear();
        HeldBytes = 0;
    }
};

} // namespace

TTsRemuxer::TTsRemuxer() = default;
TTsRemuxer::~TTsRemuxer() = default;

bool TTsRemuxer::Open(const QString& FileName)
{
    fileName_ = FileName;
    streams_.clear();
    failure_ = {};
    TTSPacketReader reader;
    reader.SetFileName(QFile::encodeName(FileName).toStdString());
    reader.SetActive(true);
    if (!reader.Active()) {
        failure_ = QtFailure(QStringLiteral("Loading transport stream failed.") + QStringLiteral(" ") + FileName);
        return false;
    }
    TTSPatReader pat;
    TTSPmtReader pmt;
    bool received = false;
    pat.OnPatReceived = [&pmt](TTSPatReader& Sender) {
        if (pmt.Active())
            return;
        for (int i = 0; i < Sender.PATEntryCount(); ++i)
            if (Sender.Programs[size_t(i)].ProgramNumber != 0) {
                pmt.SetPID(Sender.Programs[size_t(i)].MapPID);
                pmt.SetActive(true);
                return;
            }
    };
    pmt.OnPmtReceived = [&received](TTSPmtReader&) { received = true; };
    pat.SetPID(0);
    pat.SetTSPacketReader(&reader);
    pat.SetActive(true);
    pmt.SetTSPacketReader(&reader);
    reader.GotoFirstValidPacket();
    for (int64_t n = 0; !received && !reader.Eof() && n < SearchPackets; ++n)
        reader.NextPacket();
    pat.SetActive(false);
    pmt.SetActive(false);
    pat.SetTSPacketReader(nullptr);
    pmt.SetTSPacketReader(nullptr);
    if (!received) {
        failure_ = QtFailure(QStringLiteral("Loading transport stream failed.") + QStringLiteral(" No video or audio stream found."));
        return false;
    }
    pcrPid_ = pmt.PcrPid();
    for (int i = 0; i < pmt.PMTEntryCount(); ++i) {
        const TTSPmtEntry& e = pmt.PMTEntries(i);
        TStream s;
        s.Pid = int(e.PID);
        s.StreamType = int(e.StreamType);
        s.Language = QString::fromLatin1(e.Language.c_str()).trimmed();
        s.Kind = QString::fromStdString(e.Description.empty() ? TTSPmtReader::StreamTypeText(s.StreamType) : e.Description);
        const int t = s.StreamType;
        if (t == StreamTypes::AvcVideo) {
            s.Video = s.Muxable = true;
            s.Codec = TCodec::H264;
        } else if (t == StreamTypes::Mpeg1Video || t == StreamTypes::Mpeg2Video) {
            s.Video = s.Muxable = true;
            s.Codec = TCodec::Mpeg2Video;
        } else if (t == StreamTypes::Mpeg1Audio || t == StreamTypes::Mpeg2Audio) {
            s.Label = QStringLiteral("MPEG1");
            s.Muxable = true;
            s.Codec = TCodec::MpegAudio;
        } else if (t == StreamTypes::AacAdts) {
            s.Label = QStringLiteral("AAC");
            s.Muxable = true;
            s.Codec = TCodec::AAC;
        } else if (t == StreamTypes::AacLatm) {
            s.Label = QStringLiteral("LATM AAC");
        } else if (t == StreamTypes::AtscAc3 || (t == StreamTypes::PesPrivateData && e.IsAC3)) {
            s.Label = QStringLiteral("AC3");
            s.Muxable = true;
            s.Codec = TCodec::AC3;
        } else if (t == StreamTypes::AtscEnhancedAc3 || (t == StreamTypes::PesPrivateData && e.IsEAC3)) {
            s.Label = QStringLiteral("EAC3");
            s.Muxable = true;
            s.Codec = TCodec::EAC3;
        } else if (e.IsDTS) {
            s.Label = QStringLiteral("DTS");
        } else if (!e.IsVideo && !e.IsAudio) {
            continue;
        } else {
            s.Video = e.IsVideo;
        }
        streams_.push_back(s);
    }
    std::stable_sort(streams_.begin(), streams_.end(), [](const TStream& A, const TStream& B) { return A.Pid < B.Pid; });
    if (streams_.empty()) {
        failure_ = QtFailure(QStringLiteral("Loading transport stream failed.") + QStringLiteral(" No video or audio stream found."));
        return false;
    }
    return true;
}

TTsRemuxer::TResult TTsRemuxer::Run(TContainerWriter& Writer, const std::vector<std::pair<int, TContainerTrack>>& Chosen)
{
    failure_ = {};
    TRemuxRun run;
    run.Writer = &Writer;
    run.Log = [this](const QString& Line) {
        if (OnLog)
            OnLog(Line);
    };
    run.LeftOut = [this](const QString& Line) {
        if (OnLeftOut)
            OnLeftOut(Line);
    };
    run.Reader.SetFileName(QFile::encodeName(fileName_).toStdString());
    run.Reader.SetActive(true);
    if (!run.Reader.Active()) {
        failure_ = QtFailure(QStringLiteral("Loading transport stream failed.") + QStringLiteral(" ") + fileName_);
        return TResult::Failed;
    }
    // The stretches of the programme's clock, before any stream listens: each stream's frames are timed on
    // the continued clock.
    bool stopped = false;
    if (pcrPid_ >= 0) {
        TClockStretches stretches;
        const auto idle = [&](int64_t) { return stopped = OnIdle && OnIdle(); };
        stretches.Scan(TClockStretches::ReadThrough(run.Reader, IdlePackets, idle), run.Reader.FirstValidPacket(), run.Reader.PacketCount(),
                       pcrPid_);
        run.Times.SetStretches(stretches);
    }
    if (stopped)
        return TResult::Aborted;
    for (const auto& [index, track] : Chosen) {
        if (index < 0 || index >= int(streams_.size()) || !streams_[size_t(index)].Muxable)
            continue;
        auto in = std::make_unique<TRemuxRun::TInput>();
        in->Run = &run;
        in->Index = int(run.Inputs.size());
        in->Chosen = track;
        in->Framer = TElementaryFramer::Make(streams_[size_t(index)].Codec);
        TRemuxRun::TInput* raw = in.get();
        in->Framer->OnFrame = [&run, raw](TElementaryFrame&& Frame) { run.Take(raw->Index, std::move(Frame)); };
        in->Listen(streams_[size_t(index)].Pid);
        in->SetTSPacketReader(&run.Reader);
        run.Inputs.push_back(std::move(in));
    }
    if (run.Inputs.empty()) {
        failure_ = QtFailure(QStringLiteral("The transport stream has no stream that can be muxed."));
        return TResult::Failed;
    }
    const int64_t count = std::max<int64_t>(run.Reader.PacketCount(), 1);
    int percent = -1;
    run.Reader.GotoFirstValidPacket();
    for (int64_t n = 1; !run.Reader.Eof() && !run.Failed; ++n) {
        if (n % IdlePackets == 1) {
            const int now = int(std::min<int64_t>(100, run.Reader.PacketIndex() * 100 / count));
            if (now != percent && OnProgress)
                OnProgress(percent = now);
            if (OnIdle && OnIdle())
                return TResult::Aborted;
        }
        run.Reader.NextPacket();
    }
    if (!run.Reader.ReadFailure().Why.empty()) {
        failure_ = QtFailure(QStringLiteral("The recording could not be read to its end: ") + QString::fromStdString(run.Reader.ReadFailure().Why));
        return TResult::Failed;
    }
    for (auto& in : run.Inputs) {
        in->Complete();
        in->Framer->End();
    }
    if (!run.Begun)
        run.Begin();
    for (auto& in : run.Inputs)
        in->SetTSPacketReader(nullptr);
    if (!run.Failed && std::none_of(run.Inputs.begin(), run.Inputs.end(), [](const auto& I) { return I->Track >= 0; })) {
        failure_ = QtFailure(QStringLiteral("The muxer wrote no picture or sound."));
        return TResult::Failed;
    }
    if (run.Failed || !Writer.Finish()) {
        failure_ = QtFailure(QString::fromStdString(Writer.Failure().Why));
        return TResult::Failed;
    }
    if (OnProgress && percent != 100)
        OnProgress(100);
    return TResult::Done;
}

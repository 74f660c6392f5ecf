#include "analysis/FormatScans.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "analysis/ScanReaders.h"
#include "analysis/StreamSlots.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ClockTexts.h"
#include "shell/EngineHost.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace {

int SampleRateOf(TSamplingRate Rate)
{
    switch (Rate) {
    case sr48k: return 48000;
    case sr44_1k: return 44100;
    case sr32k: return 32000;
    default: return 0;
    }
}

} // namespace

TFormatScans::TFormatScans(TRecordingState& State, TScanReaders& Readers) : state_(State), readers_(Readers) {}

int TFormatScans::PlaceCount(std::optional<int> Setting, int64_t Span, int64_t Window)
{
    int64_t n = Setting ? *Setting : DefaultPlaceCount;
    n = std::clamp<int64_t>(n, 1, MaxPlaceCount);
    if (Window > 0 && n * Window > Span) {
        const int64_t fit = Span / Window;
        n = fit > 1 ? fit : 1;
    }
    return static_cast<int>(n);
}

int64_t TFormatScans::PlaceStart(int l, int Count, int64_t Start, int64_t Span, int64_t Window)
{
    if (Count <= 0)
        return Start;
    return std::max<int64_t>(0, Start + l * ((Span - Window) / Count) - 100);
}

template <typename Done>
bool TFormatScans::ReadPlace(int64_t Place, int64_t End, int64_t Window, Done&& IsDone)
{
    TTSPacketReader& reader = readers_.TSPacketReader1;
    TEngineHost& host = state_.Host();
    reader.SetPacketIndex(Place);
    for (int64_t read = 0; read < Window; ++read) {
        if (IsDone())
            return true;
        if (reader.Eof() || reader.PacketIndex() + 1 >= End || host.StopRequested())
            break;
        reader.NextPacket();
        if (reader.PacketIndex() % MessageStep == 0)
            host.ProcessMessages();
    }
    return IsDone();
}

void TFormatScans::ResetVideoFormat()
{
    state_.VideoFormat = TVideoInfo{};
}

bool TFormatScans::ScanH264VideoFormat(int Pid, int64_t End, int64_t Start, int64_t Window)
{
    ResetVideoFormat();
    std::vector<TVideoInfo> samples;
    TTSPacketReader& reader = readers_.TSPacketReader1;
    if (!reader.Active())
        return false;
    const int64_t span = End - Start;
    const int count = PlaceCount(state_.Settings().Integer(Setting::H264ARDetectionPreScanCount), span,
                                 Window);
    TEngineHost& host = state_.Host();
    // A damaged stretch at a place would otherwise put a line per packet into the log.
    TScanErrorRule rule(state_, Window, TScanErrorRule::NoAbort);
    rule.Watch(reader);
    try {
        readers_.TSPesReader_Scan.SetPID(Pid);
        for (int l = 0; l < count && !host.StopRequested(); ++l) {
            // A fresh start at every place: the readers forget the bytes and the format of the place before.
            readers_.TSPesReader_Scan.SetActive(false);
            readers_.TSH264Reader_Scan.SetActive(false);
            readers_.TSPesReader_Scan.SetActive(true);
            readers_.TSH264Reader_Scan.SetActive(true);
            const int64_t place = l == 0 ? reader.FirstValidPacket() : PlaceStart(l, count, Start, span, Window);
            const TTSH264VideoInfo& info = readers_.TSH264Reader_Scan.H264VideoInfo();
            host.SetProgress(l, count);
            if (!ReadPlace(place, End, Window, [&] { return info.Resolution_H() > 0; }))
                continue;
            TVideoInfo v;
            v.Kind = vk_H264;
            v.Width = info.Resolution_H();
            v.Height = info.Resolution_V();
            v.FrameRate = info.FramesPerSecond();
            v.Aspect = info.AspectRatio();
            v.Interlaced = info.Interlaced();
            v.Level = info.Level();
            v.Profile = QString::fromStdString(info.Profile());
            v.Colorimetry = QString::fromStdString(info.Colorimetry());
            v.Stereo = v.Profile.contains(QStringLiteral("Stereo"));
            v.InterlaceType = info.InterlaceType() == hitMBAFF;
            if (!samples.empty() && v.Aspect != samples.back().Aspect)
                state_.VideoFormatChanges = true;
            if (samples.size() < MaxSamples)
                samples.push_back(v);
        }
        if (!samples.empty())
            state_.VideoFormat = samples.front();
    } catch (const std::exception&) {
        // A reader that fails on a damaged place leaves what the places before it found.
        if (!samples.empty())
            state_.VideoFormat = samples.front();
    }
    readers_.SwitchOff();
    return state_.VideoFormat.Width > 0;
}

bool TFormatScans::ScanMpeg2VideoFormat(int Pid, int64_t End, int64_t Start, int64_t Window)
{
    ResetVideoFormat();
    TTSPacketReader& reader = readers_.TSPacketReader1;
    if (!reader.Active())
        return false;
    const int64_t span = End - Start;
    const int count = PlaceCount(state_.Settings().Integer(Setting::MPEG2ARDetectionPreScanCount),
                                 span, Window);
    TEngineHost& host = state_.Host();
    std::vector<TVideoInfo> samples;
    int wide = 0;
    int other = 0;
    TScanErrorRule rule(state_, Window, TScanErrorRule::NoAbort);
    rule.Watch(reader);
    readers_.TSPesReader_Scan.SetPID(Pid);
    for (int l = 0; l < count && !host.StopRequested(); ++l) {
        readers_.TSPesReader_Scan.SetActive(false);
        readers_.TSMPEG2Reader_Scan.SetActive(false);
        readers_.TSPesReader_Scan.SetActive(true);
        readers_.TSMPEG2Reader_Scan.SetActive(true);
        const int64_t place = l == 0 ? reader.FirstValidPacket() : PlaceStart(l, count, Start, span, Window);
        const TTSMPEG2VideoInfo& info = readers_.TSMPEG2Reader_Scan.MPEG2VideoInfo();
        host.SetProgress(l, count);
        if (!ReadPlace(place, End, Window, [&] { return info.Resolution_H() > 0; }))
            continue;
        TVideoInfo v;
        v.Kind = vk_MPEG2;
        v.Width = info.Resolution_H();
        v.Height = info.Resolution_V();
        v.FrameRate = info.FramesPerSecond();
        v.Aspect = info.AspectRatioFloat();
        v.Interlaced = info.Interlaced();
        v.Profile = QString::fromStdString(readers_.TSMPEG2Reader_Scan.ProfileLevelText());
        if (!samples.empty()) {
            const TVideoInfo& p = samples.back();
            if (v.Width != p.Width || v.Height != p.Height || v.Aspect != p.Aspect)
                state_.VideoFormatChanges = true;
        }
        if (std::lround(v.Aspect * 100) == 178)
            ++wide;
        else
            ++other;
        if (samples.size() < MaxSamples)
            samples.push_back(v);
    }
    if (!samples.empty()) {
        const TVideoInfo& first = samples.front();
        TVideoInfo& f = state_.VideoFormat;
        f.Kind = first.Kind;
        f.Width = first.Width;
        f.Height = first.Height;
        f.FrameRate = first.FrameRate;
        f.Aspect = first.Aspect;
        f.Interlaced = first.Interlaced;
        f.Profile = first.Profile;
        f.Aspect = wide > other ? 16.0 / 9.0 : 4.0 / 3.0;
    }
    readers_.SwitchOff();
    return state_.VideoFormat.Width > 0;
}

int TFormatScans::ChooseChannelCount(const std::array<int, 100>& Samples, int Rule)
{
    int chosen = 0;
    for (int c = 1; c < static_cast<int>(Samples.size()); ++c) {
        if (Samples[static_cast<size_t>(c)] <= 0)
            continue;
        if (Rule == 1) {
            if (chosen == 0 || Samples[static_cast<size_t>(c)] >= Samples[static_cast<size_t>(chosen)])
                chosen = c;
        } else {
            chosen = c;
        }
    }
    return chosen;
}

bool TFormatScans::PrescanAc3Mode(TAudioInfo& Audio, int64_t End, int64_t Start, int64_t Window)
{
    TTSPacketReader& reader = readers_.TSPacketReader1;
    if (!reader.Active())
        return false;
    const auto& settings = state_.Settings();
    const int rule = settings.Integer(Setting::AC3PreferedModeDetection) == 1 ? 1 : 0;
    const int64_t span = End - Start;
    const int count = PlaceCount(settings.Integer(Setting::AC3ModeDetectionPreScanCount), span, Window);
    TEngineHost& host = state_.Host();
    TTSAC3Reader& ac3 = readers_.TSAC3Reader_Scan;

    std::vector<TAc3Sample> samples(static_cast<size_t>(count));
    int firstFound = -1;
    TScanErrorRule errors(state_, Window, TScanErrorRule::NoAbort);
    errors.Watch(reader);
    for (int l = 0; l < count && !host.StopRequested(); ++l) {
        readers_.TSPesReader_Scan.SetPID(Audio.Pid);
        readers_.TSPesReader_Scan.SetActive(true);
        ac3.SetActive(true);
        const int64_t place = l == 0 ? 0 : PlaceStart(l, count, Start, span, Window);
        host.SetProgress(l, count);
        const bool found = ReadPlace(place, End, Window, [&] {
            return ac3.AC3FrameCount() > 1 && ac3.AC3Frame().CRC_OK() && !ac3.AC3Frame().AC3AudioMode().empty();
        });
        if (found) {
            const TTSAC3Frame& f = ac3.AC3Frame();
            TAc3Sample& s = samples[static_cast<size_t>(l)];
            s.Found = true;
            s.Kind = f.EAC3() ? ak_EAC3 : ak_AC3;
            s.Mode = QString::fromStdString(f.AC3AudioMode());
            s.BitRate = f.BitRate();
            s.SampleRate = SampleRateOf(f.SamplingRate());
            s.StreamId = readers_.TSPesReader_Scan.PESHeader().StreamID();
            if (firstFound < 0)
                firstFound = l;
        }
        ac3.SetActive(false);
        readers_.TSPesReader_Scan.SetActive(false);
    }
    readers_.SwitchOff();
    if (samples.empty())
        return false;

    const TAc3Sample& first = samples[static_cast<size_t>(std::max(firstFound, 0))];
    if (firstFound >= 0)
        Audio.Kind = first.Kind;
    Audio.ChannelMode = first.Mode;
    Audio.BitRate = first.BitRate;
    Audio.SampleRate = first.SampleRate;
    Audio.StreamId = first.StreamId;

    bool modeChange = false;
    std::array<int, 100> perCount{};
    for (const TAc3Sample& s : samples) {
        if (!s.Found)
            continue;
        if (s.Mode != Audio.ChannelMode || s.BitRate != Audio.BitRate || s.SampleRate != Audio.SampleRate)
            modeChange = true;
        const int c = TTSAC3Reader::ChannelCountFromMode(s.Mode.toStdString());
        if (c >= 1 && c <= 99)
            ++perCount[static_cast<size_t>(c)];
    }
    int distinct = 0;
    for (int c = 1; c <= 99; ++c) {
        if (perCount[static_cast<size_t>(c)] > 0) {
            ++distinct;
            state_.Log(QStringLiteral("AC3 ") + QString::number(c) + QStringLiteral(" channels: ") +
                       QString::number(perCount[static_cast<size_t>(c)]) + QStringLiteral(" times"));
        }
    }

    if (modeChange) {
        const int chosen = ChooseChannelCount(perCount, rule);
        int last = -1;
        for (int l = 0; l < count; ++l) {
            const TAc3Sample& s = samples[static_cast<size_t>(l)];
            if (s.Found && TTSAC3Reader::ChannelCountFromMode(s.Mode.toStdString()) == chosen)
                last = l;
        }
        if (last >= 0 && (rule == 1 || last != firstFound)) {
            const TAc3Sample& s = samples[static_cast<size_t>(last)];
            Audio.ChannelMode = s.Mode;
            Audio.BitRate = s.BitRate;
            Audio.SampleRate = s.SampleRate;
        }
        Audio.ModeChanges = true;
        const bool forced = settings.Flag(Setting::ForceAC3TypeConsistence);
        Audio.KeepModeConsistent = forced;
        const QString pid = TStreamSlots::PidText(Audio.Pid);
        state_.Log(QStringLiteral("AC3 detection mode: ") +
                   (rule == 1 ? QStringLiteral("Count") : QStringLiteral("Prefer 5.1")) +
                   (forced ? QStringLiteral(" (forced consistence)") : QString()));
        state_.Log(pid + QLatin1Char(' ') + QString::number(distinct) + QStringLiteral(" different AC3 types detected! "));
        state_.Log(pid + QStringLiteral(" selecting AC3 type with mode ") + Audio.ChannelMode);
    }
    return firstFound >= 0;
}

int64_t TFormatScans::FirstVideoPts() const
{
    const TPidStatistics* video = state_.VideoStatistics();
    return video ? std::max<int64_t>(0, video->FirstPts) : 0;
}

bool TFormatScans::FindFirstIFramePts(int Pid, bool IsH264, double FramesPerSecond, int64_t Limit)
{
    TTSPacketReader& reader = readers_.TSPacketReader1;
    TTSFrameTypeReader& frames = readers_.TSFrameTypeReader1;
    frames.SetMpegMode(IsH264 ? mmH264 : mmMpeg2);
    frames.SetPID(Pid);
    frames.SetFPS(FramesPerSecond);
    frames.SetActive(true);
    int64_t iFramePts = -1;
    int64_t lowestPts = -1;
    bool found = false;
    if (reader.Active()) {
        TScanErrorRule rule(state_, Limit, TScanErrorRule::NoAbort);
        rule.Watch(reader);
        reader.GotoFirstValidPacket();
        found = frames.FindNextIFrame(Limit, iFramePts, lowestPts);
    }
    frames.SetActive(false);

    if (!found) {
        state_.Log(QStringLiteral("First I-Frame not found !!!"));
        state_.FirstIFramePts = state_.LowestVideoPts = FirstVideoPts();
        state_.IFrameOffset = 0;
        state_.Log(QStringLiteral("Use instead first I-Frame PTS at ") + PtsText(state_.FirstIFramePts) +
                   QStringLiteral(" [") + PtsText(state_.IFrameOffset) + QLatin1Char(']'));
        return false;
    }
    state_.FirstIFramePts = iFramePts;
    state_.LowestVideoPts = lowestPts;
    state_.IFrameOffset = iFramePts - lowestPts;
    state_.Log(QStringLiteral("First I-Frame PTS at ") + PtsText(iFramePts) + QStringLiteral(" [") +
               PtsText(state_.IFrameOffset) + QLatin1Char(']'));
    if (state_.IFrameOffset < 0 || state_.IFrameOffset > MaxIFrameOffset) {
        state_.Log(QStringLiteral("First I-Frame PTS detection problem !!!"));
        state_.LowestVideoPts = FirstVideoPts();
        state_.IFrameOffset = iFramePts - state_.LowestVideoPts;
        state_.Log(QStringLiteral("Use instead first I-Frame PTS at ") + PtsText(iFramePts) + QStringLiteral(" [") +
                   PtsText(state_.IFrameOffset) + QLatin1Char(']'));
    }
    return true;
}

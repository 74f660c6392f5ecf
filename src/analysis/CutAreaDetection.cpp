#include "analysis/CutAreaDetection.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanErrorRule.h"
#include "analysis/ScanHelpers.h"
#include "analysis/ScanReaders.h"
#include "platform/SettingsCatalogue.h"
#include "shell/ClockTexts.h"
#include "shell/EngineHost.h"
#include "timeline/sTimeLine.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// Slices of AC-3 stretches shorter than this, lying more than an hour apart, are taken for a mistake.
constexpr int64_t ShortSliceSeconds = 120;
constexpr int64_t LongGapMinutes = 60;

} // namespace

TCutAreaDetection::TCutAreaDetection(TRecordingState& State, TScanReaders& Readers) : state_(State), readers_(Readers)
{
}

int64_t TCutAreaDetection::PtsToPosition(int64_t Pts) const
{
    int64_t position = Pts * 300 - state_.LowestVideoPts * 300;
    if (state_.PcrWrapDetected && position < 0)
        position += PcrModulus;
    return position;
}

bool TCutAreaDetection::AddSlice(TsTimeLine& TimeLine, const QString& Prefix, int64_t In, int64_t Out)
{
    const int64_t max = TimeLine.MaxPCR();
    Out = std::min(Out, max);
    if (In >= max || Out <= In)
        return false;
    TimeLine.Slices().AddSlice(QString::number(TimeLine.Slices().Count() + 1), In, Out);
    state_.Log(Prefix + PcrText(In) + QLatin1Char('-') + PcrText(Out));
    TimeLine.Repaint();
    return true;
}

void TCutAreaDetection::Begin(TsTimeLine& TimeLine)
{
    TimeLine.ClearSlices();
    state_.Host().SetAbortRequested(false);
    readers_.TSPacketReader1.GotoFirstValidPacket();
}

bool TCutAreaDetection::AtEnd() const
{
    const TTSPacketReader& reader = readers_.TSPacketReader1;
    return !reader.Active() || reader.Eof() ||
           reader.PacketIndex() >= reader.PacketCount() - state_.GarbageAtEnd - 1 || state_.Host().StopRequested();
}

void TCutAreaDetection::Step()
{
    TTSPacketReader& reader = readers_.TSPacketReader1;
    reader.NextPacket();
    TEngineHost& host = state_.Host();
    host.SetProgress(reader.PacketIndex(), reader.PacketCount());
    if (reader.PacketIndex() % MessageStep == 0)
        host.ProcessMessages();
}

bool TCutAreaDetection::SearchScrambledAreas(TsTimeLine& TimeLine, int VideoPid)
{
    const QString prefix = QStringLiteral("Scramble area cut: ");
    TTSPacketReader& reader = readers_.TSPacketReader1;
    bool added = false;
    scrambledAreas_ = 0;
    if (!reader.Active()) {
        TimeLine.ClearSlices();
        return false;
    }
    Begin(TimeLine);
    bool scrambled = false;
    int64_t areaStart = 0;
    int64_t lastPts = 0;
    int changes = 0;
    for (; !AtEnd(); Step()) {
        const TTSPacketHeader& header = reader.TSPacketHeader();
        if (header.PID() != VideoPid || !header.PayloadStart() || !TScanErrorRule::IsGoodPacket(header))
            continue;
        bool nowScrambled = true, escrValid = false, dtsValid = false, ptsValid = false;
        int64_t escr = -1, dts = -1, pts = -1;
        TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, header, nowScrambled, escrValid, dtsValid, ptsValid,
                                           escr, dts, pts);
        if (ptsValid)
            lastPts = state_.ClockStretches.ContinuedPts(reader.PacketIndex(), pts);
        if (nowScrambled == scrambled || changes >= MaxChanges)
            continue;
        ++changes;
        scrambled = nowScrambled;
        scrambledAreas_ += scrambled ? 1 : 0;
        if (scrambled)
            added |= AddSlice(TimeLine, prefix, areaStart, PtsToPosition(lastPts));
        else
            areaStart = std::max<int64_t>(0, PtsToPosition(lastPts));
    }
    if (!scrambled)
        added |= AddSlice(TimeLine, prefix, areaStart, TimeLine.MaxPCR());
    return added;
}

bool TCutAreaDetection::DetectVideoChangeCuts(TsTimeLine& TimeLine, int VideoPid, int Kind, double Aspect)
{
    if (Kind != 1 && Kind != 2)
        return false;
    const QString prefix = QStringLiteral("Video change cut: ");
    TTSPacketReader& reader = readers_.TSPacketReader1;
    if (!reader.Active()) {
        TimeLine.ClearSlices();
        return false;
    }
    const long wanted = std::lround(Aspect * 100);
    readers_.TSPesReader_Scan.SetPID(VideoPid);
    readers_.TSPesReader_Scan.SetActive(true);
    if (Kind == 2)
        readers_.TSH264Reader_Scan.SetActive(true);
    else
        readers_.TSMPEG2Reader_Scan.SetActive(true);
    Begin(TimeLine);
    bool added = false;
    long current = 0;
    int64_t areaStart = 0;
    int changes = 0;
    for (; !AtEnd(); Step()) {
        const double aspect = Kind == 2 ? readers_.TSH264Reader_Scan.H264VideoInfo().AspectRatio()
                                        : readers_.TSMPEG2Reader_Scan.MPEG2VideoInfo().AspectRatioFloat();
        const long value = std::lround(aspect * 100);
        // 1.0 is the readers' "not known yet" (before the first sequence header or SPS): no change.
        if (value <= 100 || value == current || changes >= MaxChanges)
            continue;
        ++changes;
        const int64_t position =
            PtsToPosition(state_.ClockStretches.ContinuedPts(reader.PacketIndex(), readers_.TSPesReader_Scan.PESHeader().PTS()));
        if (current == wanted)
            added |= AddSlice(TimeLine, prefix, areaStart, position);
        else if (current > 0)
            areaStart = std::max<int64_t>(0, position);
        current = value;
    }
    if (current == wanted)
        added |= AddSlice(TimeLine, prefix, areaStart, TimeLine.MaxPCR());
    readers_.SwitchOff();
    return added;
}

bool TCutAreaDetection::MergeAc3Changes(std::vector<TAc3Change>& Changes, int64_t Filter)
{
    bool merged = false;
    std::vector<TAc3Change> kept;
    for (const TAc3Change& c : Changes) {
        if (!kept.empty()) {
            int64_t difference = c.Pts - kept.back().Pts;
            if (difference < 0)
                difference += PtsModulus;
            if (difference < Filter) {
                kept.back().Channels = c.Channels;
                merged = true;
                continue;
            }
        }
        kept.push_back(c);
    }
    Changes.clear();
    for (const TAc3Change& c : kept)
        if (Changes.empty() || Changes.back().Channels != c.Channels)
            Changes.push_back(c);
    return merged;
}

bool TCutAreaDetection::DetectAC3ModeCuts(TsTimeLine& TimeLine, int AudioPid, int WantedChannels)
{
    const QString prefix = QStringLiteral("AC3 change cut: ");
    TTSPacketReader& reader = readers_.TSPacketReader1;
    if (!reader.Active()) {
        TimeLine.ClearSlices();
        return false;
    }
    const std::optional<int> filterMs = state_.Settings().Integer(Setting::AudioChangeFilterTime_ms);
    const int64_t filter = filterMs ? int64_t(*filterMs) * 90 : DefaultAudioChangeFilter;

    TTSAC3Reader& ac3 = readers_.TSAC3Reader_Scan;
    std::vector<TAc3Change> changes;
    int lastCount = 0;
    auto previousHandler = std::move(ac3.OnFrameReceived);
    ac3.OnFrameReceived = [&](TTSAC3Reader& Sender, int64_t, int64_t) {
        const TTSAC3Frame& frame = Sender.AC3Frame();
        // A frame that fails its check may carry any channel count; it is no change of the stream.
        if (!frame.CRC_OK() || frame.AC3ChannelCount() == lastCount)
            return;
        lastCount = frame.AC3ChannelCount();
        // Further changes of a stream that changes more than this often are dropped.
        if (static_cast<int>(changes.size()) < MaxAc3Changes)
            changes.push_back({state_.ClockStretches.ContinuedPts(Sender.PacketIndex(), frame.PTS()), Sender.PacketIndex(), lastCount});
    };
    readers_.TSPesReader_Scan.SetPID(AudioPid);
    readers_.TSPesReader_Scan.SetActive(true);
    ac3.SetActive(true);
    Begin(TimeLine);
    for (; !AtEnd(); Step()) {
    }
    readers_.SwitchOff();
    ac3.OnFrameReceived = std::move(previousHandler);

    const bool merged = MergeAc3Changes(changes, filter);
    const int n = static_cast<int>(changes.size());
    bool added = false;
    bool anyWanted = false;
    // Every stretch with the wanted count is kept, whatever other counts lie around it; the stretch of
    // the first change begins with the recording.
    for (int i = 0; i < n; ++i) {
        if (changes[static_cast<size_t>(i)].Channels != WantedChannels)
            continue;
        anyWanted = true;
        const int64_t in = i == 0 ? 0 : std::max<int64_t>(0, PtsToPosition(changes[static_cast<size_t>(i)].Pts));
        const int64_t out = i + 1 < n ? PtsToPosition(changes[static_cast<size_t>(i + 1)].Pts) : TimeLine.MaxPCR();
        added |= AddSlice(TimeLine, prefix, in, out);
    }
    // One mode throughout that is not the wanted one: nothing to cut.
    if (!anyWanted && n == 1)
        added |= AddSlice(TimeLine, prefix, 0, TimeLine.MaxPCR());

    if (merged && TimeLine.Slices().Count() > 1)
        FixShortAc3Slices(TimeLine);
    return added;
}

void TCutAreaDetection::FixShortAc3Slices(TsTimeLine& TimeLine)
{
    TSliceCollection& slices = TimeLine.Slices();
    for (int i = 0; i + 1 < slices.Count(); ++i) {
        const int64_t inA = slices.GetSlice(i)->Slice_In_PCR();
        const int64_t outA = slices.GetSlice(i)->Slice_Out_PCR();
        const int64_t inB = slices.GetSlice(i + 1)->Slice_In_PCR();
        const int64_t outB = slices.GetSlice(i + 1)->Slice_Out_PCR();
        const int64_t lengthA = RoundDivHalfEven(outA - inA, PcrTicksPerSecond);
        const int64_t lengthB = RoundDivHalfEven(outB - inB, PcrTicksPerSecond);
        const int64_t gapMinutes = RoundDivHalfEven(inB - outA, 60 * PcrTicksPerSecond);
        if (lengthA >= ShortSliceSeconds || lengthB >= ShortSliceSeconds || gapMinutes <= LongGapMinutes)
            continue;
        TimeLine.DeleteSlicesInRange(inA, outB);
        slices.InsertSlice(i, QString::number(i + 1), outA, inB);
        state_.Log(QStringLiteral("AC3 fixed cut: ") + PcrText(outA) + QLatin1Char('-') + PcrText(inB));
        TimeLine.Repaint();
    }
}

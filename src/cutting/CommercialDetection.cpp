/*
 * Runs each detection inside the same frame: progress on, packet reader switched, detector run on
 * the time line, stop request noted, cut points aligned, progress off, reader switched again. The
 * comskip run holds the reader inactive while it works and activates it afterwards; the other
 * three do the reverse. The stop request is copied into stopped_ before a detection resets the
 * abort request, since that copy is what the caller asks for later. The work is done by the
 * analysis objects; this class keeps only the outcome flags.
 */
#include "cutting/CommercialDetection.h"

#include "analysis/ComSkipCuts.h"
#include "analysis/RecordingState.h"
#include "platform/SettingsCatalogue.h"
#include "repair/AnalysisPipeline.h"
#include "shell/EngineHost.h"
#include "shell/ProgressPanel.h"
#include "toolkit/TSAC3Reader.h"

TCommercialDetection::TCommercialDetection(TAnalysisPipeline& Analysis, TsTimeLine& TimeLine)
    : analysis_(Analysis), state_(Analysis.State()), timeLine_(TimeLine)
{
}

// Max is the value of a full bar: 100 for comskip's percentages, the recording's packet count for
// the scans that read packets. Messages are processed once at the end so that the panel can appear
// before the long work starts.
void TCommercialDetection::BeginDetection(const QString& Suffix, int64_t Max)
{
    TEngineHost& host = state_.Host();
    host.BeginProgress(analysis_.Text("SearchingCommercialsText", "Searching for commercials") + Suffix);
    if (TProgressPanel* panel = host.ProgressPanel())
        panel->ShowCancelButton(true);
    host.SetProgress(0, Max);
    host.ProcessMessages();
}

void TCommercialDetection::EndDetection()
{
    TEngineHost& host = state_.Host();
    if (TProgressPanel* panel = host.ProgressPanel())
        panel->ShowCancelButton(false);
    host.EndProgress();
}

// The notice stands only while the cut points are aligned; the empty text afterwards hides it.
void TCommercialDetection::Align()
{
    state_.Host().ProcessMessages();
    if (OnShortInfo)
        OnShortInfo(*this, analysis_.AlignmentNoticeText());
    analysis_.AlignCutPoints();
    if (OnShortInfo)
        OnShortInfo(*this, QString());
}

bool TCommercialDetection::ComSkip2Click()
{
    TEngineHost& host = state_.Host();
    TTSPacketReader& reader = analysis_.TSPacketReader1;
    TComSkip& comSkip = analysis_.ComSkip1;
    // comskip reads the file itself; a list of several files is nothing it can read.
    const QString file = TComSkipCuts::ComSkipRecordingFile(reader);
    // The path was asked of the reader while it was still active. From here until the run is over
    // the reader stays off.
    reader.SetActive(false);
    BeginDetection(QStringLiteral(" [ComSkip mode]"), 100);
    // Cancel is polled only when comskip reports progress; CancelComSkip is the second way to stop
    // it, called from outside.
    comSkip.OnProgress = [&host](TComSkip& Sender, int Progress) {
        host.SetProgress(Progress, 100);
        if (host.CancelRequested())
            Sender.Stop();
    };
    TComSkip::Settle(host, TComSkip::RunSettleMs);
    host.ProcessMessages();
    bool found = false;
    try {
        comSkip.Run(file);
        if (TProgressPanel* panel = host.ProgressPanel())
            panel->ShowCancelButton(false);
        // A stopped run imports nothing, even if comskip has already listed some cuts. The version
        // is stored before the cuts are counted, so a run that finds none still records it.
        stopped_ = host.StopRequested();
        if (!stopped_) {
            if (!comSkip.Version().isEmpty())
                state_.Settings().WriteString(SettingsKey, Setting::ComSkipVersion, comSkip.Version());
            if (comSkip.Cuts().Count() > 0) {
                host.EndProgress();
                found = TComSkipCuts::ImportComSkipCuts(comSkip, timeLine_);
                Align();
            }
        }
    } catch (const std::exception& e) {
        // The error is only logged. Control then reaches the cleanup below, so the progress ends
        // and the reader is activated again after a failed run too.
        state_.Log(QStringLiteral("ComSkip failed: ") + QString::fromLocal8Bit(e.what()));
    }
    comSkip.OnProgress = nullptr;
    host.ProcessMessages();
    TComSkip::Settle(host, TComSkip::RunSettleMs);
    host.ProcessMessages();
    EndDetection();
    reader.SetActive(true);
    host.SetAbortRequested(false);
    return found;
}

bool TCommercialDetection::AspectRatioMode1Click()
{
    TEngineHost& host = state_.Host();
    TTSPacketReader& reader = analysis_.TSPacketReader1;
    host.SetAbortRequested(false);
    BeginDetection(QStringLiteral(" [Video AR mode]"), state_.RecordingPacketCount);
    reader.SetActive(true);
    const bool found = analysis_.CutAreaDetection.DetectVideoChangeCuts(timeLine_, analysis_.VideoPid(), state_.VideoFormat.Kind,
                                                                      state_.VideoFormat.Aspect);
    // Has to be read before the abort request is reset at the end of the method.
    stopped_ = host.StopRequested();
    EndDetection();
    if (found)
        Align();
    reader.SetActive(false);
    host.SetAbortRequested(false);
    return found;
}

bool TCommercialDetection::AC3Mode1Click()
{
    TEngineHost& host = state_.Host();
    host.SetAbortRequested(false);
    const TStreamSlots& streams = state_.StreamSlots;
    const TAudioInfo* stream = nullptr;
    // A preferred AC-3 stream wins at once, otherwise the first AC-3 stream is kept. With MPEG,
    // AC-3, AC-3 (preferred) the third is taken; with no preference, the second. The cap on the
    // count keeps the index inside the slots.
    for (int i = 0; i < std::min(streams.AudioStreamCount, StreamSlotCount); ++i) {
        const TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(i)];
        if (a.Kind != ak_AC3)
            continue;
        if (a.Preferred) {
            stream = &a;
            break;
        }
        if (!stream)
            stream = &a;
    }
    // Set before the early return, so the caller can tell "no AC-3 stream" from "nothing found";
    // both return false.
    noAc3Stream_ = !stream;
    if (!stream)
        return false;
    TTSPacketReader& reader = analysis_.TSPacketReader1;
    BeginDetection(analysis_.Text("Ac3ModeSuffixText", " [AC3 mode]"), state_.RecordingPacketCount);
    reader.SetActive(true);
    const int channels = TTSAC3Reader::ChannelCountFromMode(stream->ChannelMode.toStdString());
    const bool found = analysis_.CutAreaDetection.DetectAC3ModeCuts(timeLine_, stream->Pid, channels);
    stopped_ = host.StopRequested();
    EndDetection();
    if (found)
        Align();
    host.SetAbortRequested(false);
    reader.SetActive(false);
    return found;
}

bool TCommercialDetection::SearchScrambled1Click()
{
    TEngineHost& host = state_.Host();
    TTSPacketReader& reader = analysis_.TSPacketReader1;
    // Starts the progress directly instead of through BeginDetection, so this search does not show
    // the cancel button. Align below runs whatever the search returned.
    host.BeginProgress(QStringLiteral("Scrambled Areas Scan"));
    reader.SetActive(true);
    const bool found = analysis_.CutAreaDetection.SearchScrambledAreas(timeLine_, analysis_.VideoPid());
    stopped_ = host.StopRequested();
    Align();
    EndDetection();
    reader.SetActive(false);
    return found;
}

int TCommercialDetection::ScrambledAreaCount() const
{
    return analysis_.CutAreaDetection.ScrambledAreaCount();
}

void TCommercialDetection::CancelComSkip()
{
    if (analysis_.ComSkip1.IsRunning())
        analysis_.ComSkip1.Stop();
}

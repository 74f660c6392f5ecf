/*
 * Feeds the bitrate plot and the output time text while a run writes. Prepare comes first and sets
 * up the lines; PesCompleted then adds a finished PES to its line, together with the warnings and
 * errors counted since the call before, and UpdatePtsPanel renews the time text. The plot is
 * reached through Plot and the panel is tested for null, so the same calls work without a display.
 */
#include "repair/WriteProgress.h"

#include "shell/EngineHost.h"
#include "shell/ProgressPanel.h"
#include "toolkit/TimeHelpers.h"

TQvBandwidthPlot& TWriteProgress::Plot()
{
    TProgressPanel* panel = host_.ProgressPanel();
    return panel ? panel->BandwidthPlot() : ownPlot_;
}

void TWriteProgress::Prepare(const std::array<bool, 4>& AudioActive)
{
    if (TProgressPanel* panel = host_.ProgressPanel()) {
        panel->ShowBitratePanel(true);
        panel->ShowCancelButton(true);
    }
    TQvBandwidthPlot& plot = Plot();
    plot.ClearLines();
    WarningCount = ErrorCount = LastWarningCount = LastErrorCount = 0;
    LastSampleTime = 0;
    PtsPanelReference = 0;
    samplesClosed_ = 0;
    // An empty text makes UpdatePtsPanel format again once its step test is passed, even for a
    // time equal to ptsTextTime_, which is not reset here.
    ptsText_.clear();
    plot.GetLine(VideoLine)->SetVisible(true);
    for (int i = 0; i < 4; ++i)
        plot.GetLine(1 + i)->SetVisible(AudioActive[static_cast<size_t>(i)]);
    for (auto [index, colour] : {std::pair{WarningLine, WarningColour}, std::pair{ErrorLine, ErrorColour}}) {
        TQvLine* line = plot.GetLine(index);
        line->SetVisible(true);
        line->SetColor(colour);
        line->SetErrorLine(true);
    }
    if (TProgressPanel* panel = host_.ProgressPanel())
        panel->BandwidthChanged();
}

void TWriteProgress::PesCompleted(int Line, int PesSize, bool IsVideo, int64_t VideoPts)
{
    TQvBandwidthPlot& plot = Plot();
    if (TQvLine* line = plot.GetLine(Line))
        line->AddValue(static_cast<int64_t>(PesSize) * 8);
    // Only the increase since the last call counts: 5 warnings after 3 add 2 * 1,000,000.
    plot.GetLine(WarningLine)->AddValue((WarningCount - LastWarningCount) * CountScale);
    plot.GetLine(ErrorLine)->AddValue((ErrorCount - LastErrorCount) * CountScale);
    LastWarningCount = WarningCount;
    LastErrorCount = ErrorCount;
    // The distance must exceed the period: after 900,000 a PTS of 990,000 closes nothing, 993,600
    // does.
    if (!IsVideo || VideoPts - LastSampleTime <= SamplePeriod)
        return;
    LastSampleTime = VideoPts;
    plot.AdvanceSamples();
    ++samplesClosed_;
    if (TProgressPanel* panel = host_.ProgressPanel())
        panel->BandwidthChanged();
}

void TWriteProgress::UpdatePtsPanel(int64_t RelativeOutputTime, int64_t VideoPtsFixed)
{
    // With reference 100,000 the times up to 132,767 end here; 132,768 goes on, and so does a time
    // below the reference.
    const int64_t d = RelativeOutputTime - PtsPanelReference;
    if (d >= 0 && d < PtsPanelStep)
        return;
    // The output time moves only with a PCR while this is asked for every packet: the same time is the
    // same text.
    if (RelativeOutputTime != ptsTextTime_ || ptsText_.isEmpty()) {
        ptsText_ = QString::fromStdString(PtsToTimeText(RelativeOutputTime));
        ptsTextTime_ = RelativeOutputTime;
        if (TProgressPanel* panel = host_.ProgressPanel())
            panel->SetPtsText(ptsText_);
    }
    PtsPanelReference = VideoPtsFixed;
}

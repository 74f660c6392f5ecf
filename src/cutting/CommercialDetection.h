#pragma once

#include <QString>

#include <functional>

class TAnalysisPipeline;
class TRecordingState;
class TsTimeLine;

// The commercial detections of the Edit menu on the open recording: by the AC-3 channel mode, by the
// picture's aspect ratio, with the outside detector comskip, and the search for scrambled areas. Each
// replaces the slices of the main time line by the areas to keep and, when it found any, aligns their cut
// points. They read the recording through the analysis that opened it.
class TCommercialDetection {
public:
    TCommercialDetection(TAnalysisPipeline& Analysis, TsTimeLine& TimeLine);

    // The short-information window: shown with the text, hidden with an empty one.
    std::function<void(TCommercialDetection& Sender, const QString& Text)> OnShortInfo;

    // Each is true when slices were found (and aligned).
    bool ComSkip2Click();
    bool AspectRatioMode1Click();
    bool AC3Mode1Click();
    bool SearchScrambled1Click();
    // How the last detection ended, for the message that tells its result: cancelled, or AC3 mode on a
    // recording without an AC-3 stream; the scrambled stretches the search met.
    bool Stopped() const { return stopped_; }
    bool NoAc3Stream() const { return noAc3Stream_; }
    int ScrambledAreaCount() const;
    // Ends a running comskip (the Cancel button).
    void CancelComSkip();

private:
    void BeginDetection(const QString& Suffix, int64_t Max);
    void EndDetection();
    void Align();

    TAnalysisPipeline& analysis_;
    TRecordingState& state_;
    TsTimeLine& timeLine_;
    bool stopped_ = false;
    bool noAc3Stream_ = false;
};

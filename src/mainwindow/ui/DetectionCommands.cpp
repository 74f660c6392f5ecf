/*
 * Runs the detections of the Edit menu over the window's last analysis and reports the outcome.
 * The hooks differ in the member function they pass to one common method, which checks that a
 * recording is ready, builds a short-lived detection over pipeline and time line, calls the
 * function and picks the message. The ComSkip set-up found when the window is shown is stored with
 * the analysis commands and applied again before each detection.
 */
#include "mainwindow/ui/DetectionCommands.h"

#include "cutting/CommercialDetection.h"
#include "repair/AnalysisPipeline.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"

namespace {

// One slice over the whole recording: the detection found nothing to cut away.
bool KeepsEverything(const TsTimeLine& TimeLine)
{
    // No slices or several give false; one slice from 0 to MaxPCR gives true.
    const TSliceCollection& slices = TimeLine.Slices();
    return slices.Count() == 1 && slices.GetSlice(0)->Slice_In_PCR() <= 0 && slices.GetSlice(0)->Slice_Out_PCR() >= TimeLine.MaxPCR();
}

} // namespace

void TDetectionCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis)
{
    analysis_ = &Analysis;
    Hooks.AC3Mode1Click = [this](TForm1& Form) { Detect(Form, &TCommercialDetection::AC3Mode1Click); };
    Hooks.AspectRatioMode1Click = [this](TForm1& Form) { Detect(Form, &TCommercialDetection::AspectRatioMode1Click); };
    Hooks.ComSkip2Click = [this](TForm1& Form) { Detect(Form, &TCommercialDetection::ComSkip2Click); };
    Hooks.SearchScrambled1Click = [this](TForm1& Form) { Detect(Form, &TCommercialDetection::SearchScrambled1Click); };
    Hooks.SetupComSkip = [this](TForm1& Form) { SetupComSkip(Form); };
    // The running detection is a local of Detect and out of reach here. A second object over the
    // same pipeline passes the cancel on.
    Hooks.CancelComSkip = [this](TForm1& Form) {
        if (TAnalysisPipeline* pipeline = analysis_->LastAnalysis(Form))
            TCommercialDetection(*pipeline, Form.sTimeLine1).CancelComSkip();
    };
}

void TDetectionCommands::SetupComSkip(TForm1& Form)
{
    analysis_->ComSkipSetup = TComSkip::SetupComSkip(Form.Folders.ProgramFolder, Form.Folders.DataFolder, Form.State.Settings());
    Form.State.ComSkipAvailable = analysis_->ComSkipSetup.Available;
}

void TDetectionCommands::Detect(TForm1& Form, bool (TCommercialDetection::*Detect)())
{
    TAnalysisPipeline* pipeline = analysis_->LastAnalysis(Form);
    // After a reset the last analysis no longer describes the window's recording.
    if (!pipeline || Form.State.FoundPids.IsEmpty() || analysis_->IsReading(Form))
        return;
    // Held in a local until the method returns, messages included; IsReading is asked beforehand.
    const TAnalysisCommands::TReading reading = analysis_->Reading(Form);
    pipeline->ComSkip1.ApplySetup(analysis_->ComSkipSetup);
    TCommercialDetection detection(*pipeline, Form.sTimeLine1);
    detection.OnShortInfo = [&Form](TCommercialDetection&, const QString& Text) { Form.ShowShortInfo(Text); };
    const bool found = (detection.*Detect)();
    // A detection that changed the time line shows it there; every other end is said.
    const TMainWindowTexts& texts = Form.Texts();
    if (detection.Stopped())
        return;
    // This search reports its number of areas, none included, so the tests for commercials do not
    // apply. A missing AC-3 stream is tested before the general result, as the more exact reason.
    if (Detect == &TCommercialDetection::SearchScrambled1Click) {
        const int areas = detection.ScrambledAreaCount();
        Form.InformationDlg(areas == 0 ? texts.Text(QStringLiteral("NoScrambledAreasText"))
                                       : texts.Text(QStringLiteral("ScrambledAreasFoundText")).replace(QStringLiteral("%d"), QString::number(areas)));
    } else if (detection.NoAc3Stream()) {
        Form.WarningDlg(texts.Text(QStringLiteral("NoAc3StreamText")));
    } else if (!found || KeepsEverything(Form.sTimeLine1)) {
        Form.InformationDlg(texts.Text(QStringLiteral("NoCommercialsFoundText")));
    }
}

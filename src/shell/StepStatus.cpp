#include "shell/StepStatus.h"

TStepStatusLook StepStatusLook(uint32_t Colour)
{
    switch (Colour) {
    case StepFailed:
        return {StepFailed, 0x000080, "BARPANEL_BLACK_RED"};
    case StepDone:
        return {StepDone, 0x008000, "BARPANEL_BLACK_GREEN"};
    case StepRunning:
        return {StepRunning, 0x008080, "BARPANEL_BLACK_YELLOW"};
    case StepHighlight:
        return {StepHighlight, 0xFF0000, "BARPANEL_BLACK_BLUE"};
    default:
        return {StepNeutral, 0x808080, "BARPANEL_BLACK_BLUE"};
    }
}

const std::array<TAnalysisStepRow, 11>& AnalysisStepRows()
{
    static const std::array<TAnalysisStepRow, 11> rows{{
        {"sLabelFX11", "GarbageScanLabel", "Garbage scan"},
        {"sLabelFX2", "PIDScanLabel", "PID scan"},
        {"sLabelFX3", "PATScanLabel", "PAT scan"},
        {"sLabelFX4", "PMTScanLabel", "PMT scan"},
        {"sLabelFX5", "PATRebuildLabel", "PAT rebuild"},
        {"sLabelFX6", "PCRCheckLabel", "PCR check"},
        {"sLabelFX7", "PMTRebuildLabel", "PMT rebuild"},
        {"sLabelFX8", "StartEndCheckLabel", "Start/End check"},
        {"sLabelFX9", "VideoDetailScanLabel", "Video details scan"},
        {"sLabelFX10", "AudioDetailScanLabel", "Audio details scan"},
        {"sLabelFX19", "sLabelFX20", "Stream details"},
    }};
    return rows;
}

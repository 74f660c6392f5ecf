#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Status colours of the analysis steps, in the BGR notation the layouts use ($00BBGGRR).
inline constexpr uint32_t StepFailed = 0x0000FF;    // red
inline constexpr uint32_t StepDone = 0x00FF00;      // lime
inline constexpr uint32_t StepRunning = 0x00FFFF;   // yellow
inline constexpr uint32_t StepHighlight = 0xFFFF00; // aqua
inline constexpr uint32_t StepNeutral = 0xC0C0C0;   // silver: not run

// How a label and its row look for a status colour: text and shadow colour (BGR) and the row's skin
// section. Any colour that is not one of the four named ones gives the neutral look.
struct TStepStatusLook {
    uint32_t TextColour;
    uint32_t ShadowColour;
    const char* SkinSection;
};

TStepStatusLook StepStatusLook(uint32_t Colour);

// One row of the analysis panel: its step label, its result label (empty for the last row's second
// label, which is not a result) and the caption of the step.
struct TAnalysisStepRow {
    const char* StepLabel;
    const char* ResultLabel;
    const char* Caption;
};

const std::array<TAnalysisStepRow, 11>& AnalysisStepRows();

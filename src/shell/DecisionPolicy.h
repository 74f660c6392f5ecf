#pragma once

#include "shell/SettingLookup.h"

#include <QString>

#include <vector>

class TEngineHost;

// Every question the engine puts to a person.
enum class TQuestion {
    SkipScrambledPackets,
    DetectCommercialsFromAudioMode,
    DetectCommercialsFromVideoFormat,
    DetectCommercialsWithComSkip,
    WrongStartPcr,                 // a message, not a question
    CorrectPcrTimebase,
    CorrectPcrProblemAtTheEnd,
    CorrectFullRangeVideoFlag,
    PatchVideoPesLength,
    CorrectStreamIdsForAc3,
    CorrectPcrProblemsRestart,
    CorrectScrambledProblemsRestart,
    CutOutScrambledAreas,
    CutOutMissingVideoAreas,
    AdditionalStreamsAddToPmt,
    OpenMultifile,
    OpenMultipartPlain,            // the naming rule whose question has no remembered answer
    PatchPcrWrap,
    PatchPcrJumps,
    AbortOnPcrProblemsInMerge,
    RealignPcr,
    PatchReservedPids,
    OverwriteOutputFile,
    AbortLargeFileOnFileSystem,
    AbortOnLowDiskSpace,
    StartMinervaFix,
    ContinueInvalidStream,
    DeleteTemporaryFiles,
};

// One entry of the catalogue.
struct TQuestionInfo {
    TQuestion Question;
    const char* Name;         // how the notice of an unattended answer names the question
    const char* DialogValue;  // the decision value that answers it beforehand; nullptr when there is none
    bool UnattendedAnswer;    // the answer taken when nobody can be asked (for the message: shown or not)
    bool Confirmation = false; // asked as a confirmation, Yes being the default; otherwise No is
};

// The decision values a question's setting holds (any other value but DecisionAsk answers no as well).
inline constexpr int DecisionAsk = 0;
inline constexpr int DecisionYes = 1;
inline constexpr int DecisionNo = 2;

// Decides the engine's questions. A question with a decision value reads it on every call through the
// injected lookup (a missing value reads 0): 0 asks, 1 answers yes, any other value answers no. The one
// exception is the wrong-start-PCR message, shown while its value is below 1 and hidden otherwise.
// A question that is to be asked goes to the host's message dialog, unless the host is unattended:
// then the catalogue's unattended answer is taken and told to the host (Notice), so that such a run never
// blocks.
class TDecisionPolicy {
public:
    TDecisionPolicy(TEngineHost& Host, TSettingLookup Lookup);

    static const std::vector<TQuestionInfo>& Catalogue();
    static const TQuestionInfo& Info(TQuestion Question);

    // The decision value of a question, 0 when it has none or the value does not exist.
    int DecisionValue(TQuestion Question) const;

    // True for yes. Text is the question as the dialog shows it.
    bool Decide(TQuestion Question, const QString& Text);

    // For the message of WrongStartPcr (and any other message-only entry): shows Text as a message when
    // the decision value asks for it; true when it was shown (or, unattended, noticed in its place).
    bool ShowMessage(TQuestion Question, const QString& Text);

private:
    void NoticeUnattended(const TQuestionInfo& Info, const QString& Text, const QString& Answer);

    TEngineHost& host_;
    TSettingLookup lookup_;
};

#include "shell/DecisionPolicy.h"

#include "shell/EngineHost.h"

#include <algorithm>

const std::vector<TQuestionInfo>& TDecisionPolicy::Catalogue()
{
    // Unattended answers: repairs that keep the whole recording are taken, anything that throws away parts
    // of it nobody has looked at, deletes or overwrites files, or hands over to an interactive tool is not.
    static const std::vector<TQuestionInfo> catalogue{
        {TQuestion::SkipScrambledPackets, "SkipScrambledPackets", Setting::DialogSkipScrambledPacketsOptions, true, true},
        {TQuestion::DetectCommercialsFromAudioMode, "DetectCommercialsFromAudioMode",
         Setting::DialogDetectCommercialsOptions, false},
        {TQuestion::DetectCommercialsFromVideoFormat, "DetectCommercialsFromVideoFormat",
         Setting::DialogDetectCommercialsOptions, false},
        {TQuestion::DetectCommercialsWithComSkip, "DetectCommercialsWithComSkip", Setting::DialogDetectCommercialsOptions,
         false},
        {TQuestion::WrongStartPcr, "WrongStartPcr", Setting::DialogWrongStartPCRDetectedOptions, false},
        {TQuestion::CorrectPcrTimebase, "CorrectPcrTimebase", Setting::DialogCorrectPCRTimebaseOptions, true},
        {TQuestion::CorrectPcrProblemAtTheEnd, "CorrectPcrProblemAtTheEnd", Setting::DialogCorrectPCRProblemAtTheEnd, true},
        {TQuestion::CorrectFullRangeVideoFlag, "CorrectFullRangeVideoFlag", Setting::DialogCorrectFullRangeVideoFlag, true},
        {TQuestion::PatchVideoPesLength, "PatchVideoPesLength", Setting::DialogPatchVideoPESLength, true},
        {TQuestion::CorrectStreamIdsForAc3, "CorrectStreamIdsForAc3", Setting::DialogCorrectStreamIDsForAC3, true},
        {TQuestion::CorrectPcrProblemsRestart, "CorrectPcrProblemsRestart", Setting::DialogCorrectPCRProblemsRestart, true},
        {TQuestion::CorrectScrambledProblemsRestart, "CorrectScrambledProblemsRestart",
         Setting::DialogCorrectScrambledProblemsRestart, true},
        {TQuestion::CutOutScrambledAreas, "CutOutScrambledAreas", Setting::DialogCutOutScrambledAreasOptions, false},
        {TQuestion::CutOutMissingVideoAreas, "CutOutMissingVideoAreas", Setting::DialogCutOutScrambledAreasOptions, false},
        {TQuestion::AdditionalStreamsAddToPmt, "AdditionalStreamsAddToPmt", Setting::DialogAdditionalStreamsAddToPMT, true, true},
        {TQuestion::OpenMultifile, "OpenMultifile", Setting::DialogOpenMultifile, true},
        {TQuestion::OpenMultipartPlain, "OpenMultipartPlain", nullptr, true},
        {TQuestion::PatchPcrWrap, "PatchPcrWrap", nullptr, true},
        {TQuestion::PatchPcrJumps, "PatchPcrJumps", nullptr, true},
        {TQuestion::AbortOnPcrProblemsInMerge, "AbortOnPcrProblemsInMerge", nullptr, false},
        {TQuestion::RealignPcr, "RealignPcr", nullptr, false},
        {TQuestion::PatchReservedPids, "PatchReservedPids", nullptr, false},
        {TQuestion::OverwriteOutputFile, "OverwriteOutputFile", nullptr, false, true},
        {TQuestion::AbortLargeFileOnFileSystem, "AbortLargeFileOnFileSystem", nullptr, false, true},
        {TQuestion::AbortOnLowDiskSpace, "AbortOnLowDiskSpace", nullptr, false, true},
        {TQuestion::StartMinervaFix, "StartMinervaFix", nullptr, false},
        {TQuestion::ContinueInvalidStream, "ContinueInvalidStream", nullptr, false},
        {TQuestion::DeleteTemporaryFiles, "DeleteTemporaryFiles", nullptr, false},
    };
    return catalogue;
}

const TQuestionInfo& TDecisionPolicy::Info(TQuestion Question)
{
    const auto& catalogue = Catalogue();
    return *std::find_if(catalogue.begin(), catalogue.end(),
                         [&](const TQuestionInfo& i) { return i.Question == Question; });
}

TDecisionPolicy::TDecisionPolicy(TEngineHost& Host, TSettingLookup Lookup) : host_(Host), lookup_(std::move(Lookup))
{
}

int TDecisionPolicy::DecisionValue(TQuestion Question) const
{
    const TQuestionInfo& info = Info(Question);
    if (!info.DialogValue)
        return 0;
    return lookup_.Integer(info.DialogValue, 0);
}

bool TDecisionPolicy::Decide(TQuestion Question, const QString& Text)
{
    const TQuestionInfo& info = Info(Question);
    const int value = DecisionValue(Question);
    if (value == 1)
        return true;
    if (value != 0)
        return false;
    if (host_.Unattended()) {
        NoticeUnattended(info, Text, info.UnattendedAnswer ? QStringLiteral("Yes") : QStringLiteral("No"));
        return info.UnattendedAnswer;
    }
    const TModalResult answer = info.Confirmation ? host_.ConfirmationDlg(Text) : host_.StyledMessageDlg(Text, false);
    return answer == TModalResult::mrYes;
}

bool TDecisionPolicy::ShowMessage(TQuestion Question, const QString& Text)
{
    const TQuestionInfo& info = Info(Question);
    if (DecisionValue(Question) >= 1)
        return false;
    if (host_.Unattended()) {
        NoticeUnattended(info, Text, QStringLiteral("message not shown"));
        return true;
    }
    host_.StyledMessageDlg(Text, true);
    return true;
}

void TDecisionPolicy::NoticeUnattended(const TQuestionInfo& Info, const QString& Text, const QString& Answer)
{
    QString question = Text;
    question.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QChar('\r'), QChar(' '))
        .replace(QChar('\n'), QChar(' '));
    host_.Notice(QStringLiteral("Unattended run: %1 \"%2\" -> %3")
                      .arg(QString::fromLatin1(Info.Name), question.simplified(), Answer));
}

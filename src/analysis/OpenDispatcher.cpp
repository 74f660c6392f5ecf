#include "analysis/OpenDispatcher.h"

#include "analysis/PartFiles.h"
#include "analysis/PartNamingRules.h"
#include "analysis/ReceiverRecording.h"
#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/SettingsCatalogue.h"
#include "shell/DecisionPolicy.h"

#include <QFileInfo>

#include <algorithm>

namespace {

QString AbsoluteFolderOf(const QString& FileName)
{
    return QFileInfo(FileName).absolutePath() + QLatin1Char('/');
}

} // namespace

bool TOpenDispatcher::IsReceiverInfoFile(const QString& FileName)
{
    return TPartFiles::IsInfoFileName(FileName) && !TPartFiles::ReadReceiverRecordingTitle(FileName).isEmpty();
}

bool TOpenDispatcher::IsSupportedExtension(const QString& FileName)
{
    static const QStringList extensions{".ts",  ".ts1", ".ts2", ".ts3", ".ts4", ".ts5", ".ts6",
                                        ".ts7", ".ts8", ".ts9", ".trp", ".mts", ".m2ts", ".m2t",
                                        ".tp0", ".tp",  ".rec", ".dvr", ".str", ".tsb"};
    const QString name = QFileInfo(FileName).fileName();
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    return dot >= 0 && extensions.contains(name.mid(dot).toLower());
}

TModalResult TOpenDispatcher::AskOpenMultipart(const QString& Question)
{
    TDecisionPolicy policy(state_.Host(), state_.Settings());
    const int value = policy.DecisionValue(TQuestion::OpenMultifile);
    if (value != DecisionAsk || state_.Host().Unattended() || !OnAskOpenMultipart)
        return policy.Decide(TQuestion::OpenMultifile, Question) ? TModalResult::mrYes : TModalResult::mrNo;
    bool remember = false;
    const TModalResult result = OnAskOpenMultipart(*this, Question, remember) == TModalResult::mrYes ? TModalResult::mrYes
                                                                                                    : TModalResult::mrNo;
    if (remember)
        state_.Settings().WriteInteger(SettingsKey, Setting::DialogOpenMultifile,
                                       result == TModalResult::mrYes ? DecisionYes : DecisionNo);
    return result;
}

void TOpenDispatcher::OpenRecording(const TUnattendedRun& Job)
{
    // A recording the person opens may be restarted again.
    state_.AnalysisRestartCount = 0;
    QString f = state_.OpenDialogFileName;

    if (OnIsBatchFile && OnIsBatchFile(*this, f)) {
        EnableMainMenus(false);
        if (OnOpenBatchList)
            OnOpenBatchList(*this, f);
        return;
    }

    if (TPartFiles::IsNumberedPartFile(f)) {
        const QString folder = AbsoluteFolderOf(f);
        const QString info = TPartFiles::FindReceiverInfoFile(folder);
        if (!info.isEmpty()) {
            const bool info3 = QFileInfo(info).fileName().toLower() == QLatin1String("info3.dvr");
            if (TPartFiles::CountPartFiles(folder, info3) >= 2 && AskOpenMultipart(MultipartQuestion) == TModalResult::mrYes)
                state_.OpenDialogFileName = info;
        }
        f = state_.OpenDialogFileName;
    }

    if (IsReceiverInfoFile(f)) {
        state_.Host().ProcessMessages();
        const bool joined = OpenReceiverRecording(f);
        EnableMainMenus(false);
        if (joined)
            RunAnalysis(1, Job);
    } else if (QFileInfo(f).suffix().toLower() == QLatin1String("packetlist")) {
        if (OnOpenPacketEditor)
            OnOpenPacketEditor(*this, f);
    } else if (const char rule = TPartNamingRules::FindPartRule(f); rule != 0) {
        bool yes = false;
        if (rule == 'I') {
            TDecisionPolicy policy(state_.Host(), state_.Settings());
            yes = policy.Decide(TQuestion::OpenMultipartPlain, MultipartQuestion);
        } else {
            yes = AskOpenMultipart(MultipartQuestion) == TModalResult::mrYes;
        }
        if (yes) {
            state_.Host().ProcessMessages();
            TPartNamingRules::FillPartRule(state_, rule, TPartNamingRules::PartRuleBase(rule, f));
            state_.MultiFileOutputName = TPartNamingRules::PartRuleOutputName(rule, f);
            RunAnalysis(1, Job);
        } else {
            EnableMainMenus(false);
            RunAnalysis(0, Job);
        }
    } else {
        EnableMainMenus(false);
        RunAnalysis(0, Job);
    }

    if (!(OnBatchWindowExists && OnBatchWindowExists(*this)))
        EnableMainMenus(true);
}

bool TOpenDispatcher::OpenReceiverRecording(const QString& FileName)
{
    TReceiverRecording receiver(state_);
    if (!receiver.OpenAliRecording(FileName))
        return false;
    const QString title = TPartFiles::ReadReceiverRecordingTitle(FileName);
    state_.MultiFileOutputName = title.isEmpty() ? FileName : AbsoluteFolderOf(FileName) + title;
    return true;
}

void TOpenDispatcher::OpenFile(const QString& FileName, const TUnattendedRun& Job)
{
    state_.ResetRecordingState();
    state_.OpenDialogFileName = FileName;
    OpenRecording(Job);
}

bool TOpenDispatcher::Reopen1Click()
{
    const TSettingLookup& settings = state_.Settings();
    if (!settings.Exists(LastKey, Last::Last_Filename))
        return false;
    OpenFile(settings.ReadString(LastKey, Last::Last_Filename));
    return true;
}

void TOpenDispatcher::DropFiles(const QStringList& FileNames)
{
    if (FileNames.size() == 1) {
        if (IsSupportedExtension(FileNames.front()))
            OpenFile(FileNames.front());
        return;
    }
    if (FileNames.size() < 2)
        return;
    if (OnDropSeveralFiles) {
        state_.ResetRecordingState();
        OnDropSeveralFiles(*this, FileNames);
    }
}

void TOpenDispatcher::VirtualMergeFromMerger(const TMergeSources& Sources)
{
    state_.MultiFiles.Clear();
    state_.Log(Sources.Simple ? QStringLiteral("Virtual merging splitted file (simple mode)")
                              : QStringLiteral("Virtual merging splitted file (junction mode)"));
    for (qsizetype i = 0; i < Sources.FileNames.size(); ++i) {
        TMultiFile entry;
        entry.FileName = Sources.FileNames[i];
        entry.StartByte = -1;
        entry.EndByte = -1;
        if (Sources.Simple)
            entry.StartByte = 0;
        else if (i < Sources.FirstPacketBytes.size() && Sources.FirstPacketBytes[i] >= 0)
            entry.StartByte = Sources.FirstPacketBytes[i];
        if (!state_.MultiFiles.Add(entry))
            break;
        if (Sources.Simple)
            state_.Log(QStringLiteral("Merging file: ") + entry.FileName);
        else
            state_.Log(QStringLiteral("Merging file: %1 / start = %2 , end = %3").arg(entry.FileName).arg(entry.StartByte).arg(entry.EndByte));
    }
}

QString TOpenDispatcher::PlainMenuCaption(const QString& Caption)
{
    QString plain;
    for (const QChar c : Caption)
        if (c != QLatin1Char('&') && c.unicode() >= 32)
            plain += c;
    return plain;
}

void TOpenDispatcher::EnableMainMenus(bool Enabled)
{
    if (OnEnableMainMenus)
        OnEnableMainMenus(*this, Enabled);
}

void TOpenDispatcher::RunAnalysis(int Mode, const TUnattendedRun& Job)
{
    if (OnRunAnalysis)
        OnRunAnalysis(*this, Mode, Job);
    else
        state_.Log(QStringLiteral("Analysis of %1 requested").arg(Mode == 1 ? state_.MultiFileListName : state_.OpenDialogFileName));
}

#include "tools/StreamTool.h"

#include "analysis/RecordingState.h"
#include "platform/SoundPlayer.h"
#include "shell/EngineHost.h"
#include "tools/SafeOutput.h"

TStreamTool::TStreamTool(TRecordingState& State, TToolTexts Texts)
    : state_(State), texts_(std::move(Texts)),
      progress_(State.Host(), texts_.Table("AbortQuestionText", "Do you want to abort the process?"))
{
}

TStreamTool::~TStreamTool() = default;

TEngineHost& TStreamTool::Host() const
{
    return state_.Host();
}

void TStreamTool::Log(const QString& Line) const
{
    state_.Log(Line);
}

void TStreamTool::PlaySound(const QString& Name)
{
    if (OnPlaySound)
        OnPlaySound(*this, Name);
    else
        PlaySoundByName(Name);
}

QString TStreamTool::SelectOutputFile(const QString& Proposal)
{
    QString name = Proposal;
    if (OnSelectOutputFile && !OnSelectOutputFile(*this, name))
        return {};
    return name;
}

bool TStreamTool::Fail(const QString& Text)
{
    Log(Text);
    Host().ShowText();
    PlaySound(QStringLiteral("ERROR"));
    Host().StyledMessageDlg(Text, true);
    return false;
}

bool TStreamTool::FinishOutput(TSafeOutput& Output)
{
    if (progress_.Aborted()) {
        Output.Discard();
        Log(texts_.Table("ProcessAbortedText", "Process aborted!"));
        Host().ShowText();
        return false;
    }
    if (!Output.Commit())
        return Fail(Output.ErrorText());
    return true;
}

bool TStreamTool::SaveLogFile(const QString& LogName, const QStringList& Protected)
{
    TSafeOutput output(Protected);
    TSafeOutput::TFile* file = output.Create(LogName);
    const QByteArray bytes = Host().Log().FileBytes();
    if (!file || !file->Write(bytes.constData(), bytes.size()) || !output.Commit()) {
        Log(QStringLiteral("Log file not written: ") + output.ErrorText());
        return false;
    }
    return true;
}

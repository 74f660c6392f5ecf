/*
 * Carries a tool's pass from opening its files to settling its output. A copying tool calls
 * OpenCopy, runs its pass, then CloseCopy, which records a failed write in the file, and last
 * FinishOutput, which discards or commits the group. Errors along that path go through Fail, whose
 * constant false lets a caller return it directly. The abort flag kept by progress_ links the pass
 * to FinishOutput.
 */
#include "tools/StreamTool.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/SoundPlayer.h"
#include "shell/EngineHost.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"
#include "tools/OutputGroup.h"

#include <QFile>

// progress_ takes its question from texts_, which works because texts_ is declared before it in
// the class; the parameter Texts has already been moved from by then.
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

// The dialog comes last because it waits for an answer: the log line and the sound are out before
// it opens.
bool TStreamTool::Fail(const QString& Text)
{
    Log(Text);
    Host().ShowText();
    PlaySound(QStringLiteral("ERROR"));
    Host().StyledMessageDlg(Text, true);
    return false;
}

bool TStreamTool::FinishOutput(TOutputGroup& Output)
{
    // The abort is looked at before Commit, so a cancelled pass never gives its partial files
    // their names.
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

bool TStreamTool::OpenSource(TTSPacketReader& Reader, const QString& Source)
{
    Reader.SetFileName(FileNameBytes(Source).toStdString());
    Reader.SetActive(true);
    if (Reader.Active())
        return true;
    const QString reason = QString::fromStdString(Reader.OpenErrorText());
    return Fail(QStringLiteral("Cannot open \"%1\"").arg(Source) + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
}

bool TStreamTool::OpenCopy(TTSPacketReader& Reader, const QString& Source, TTSPacketWriter& Writer, TOutputGroup::TFile& File)
{
    if (!OpenSource(Reader, Source))
        return false;
    Writer.SetFileName(FileNameBytes(File.WritePath()).toStdString());
    Writer.SetActive(true);
    if (Writer.Active())
        return true;
    // The source was already opened, so it is closed again: after false neither side stays open.
    Reader.SetActive(false);
    return Fail(QStringLiteral("Cannot create \"%1\"").arg(File.Target()));
}

void TStreamTool::CloseCopy(TTSPacketReader& Reader, TTSPacketWriter& Writer, TOutputGroup::TFile& File)
{
    // Both results are taken before they are tested; joined in one condition, a failed Flush would
    // skip Close.
    const bool flushed = Writer.Flush();
    const bool closed = Writer.Close();
    Reader.SetActive(false);
    if (!flushed || !closed)
        File.SetFailed(QStringLiteral("Cannot write \"%1\"").arg(File.Target()));
}

bool TStreamTool::SaveLogFile(const QString& LogName, const QStringList& Protected)
{
    TOutputGroup output(Protected);
    TOutputGroup::TFile* file = output.Create(LogName);
    const QByteArray bytes = Host().Log().FileBytes();
    // The order matters: a null file is caught before the write, and Commit is reached after a
    // complete write. A failure here is logged without the sound or dialog of Fail.
    if (!file || !file->Write(bytes.constData(), bytes.size()) || !output.Commit()) {
        Log(QStringLiteral("Log file not written: ") + output.ErrorText());
        return false;
    }
    return true;
}

#include "repair/RunServices.h"

#include "analysis/RecordingState.h"
#include "repair/RemuxLoop.h"

#include <QFile>

TRunServices::TRunServices(TRemuxLoop& Loop)
    : ErrorAreas(Loop.State()), Handlers(Loop, ErrorAreas), OutputTables(Loop), LogFiles(Loop.State()), loop_(Loop)
{
}

void TRunServices::Install()
{
    TRunHooks& hooks = loop_.Hooks;
    hooks.PrepareOutputTables = [this](TRemuxLoop&, bool& Changed) { return OutputTables.PrepareOutputTables(Changed); };
    hooks.WireReaderEvents = [this](TRemuxLoop&) { Handlers.WireReaderEvents(); };
    hooks.BeforeWritePacket = [this](TRemuxLoop&, TRawPacketBuffer& Packet) { Handlers.Repairs.AdjustContinuity(Packet); };
    hooks.LogStreamStatistics = [this](TRemuxLoop&) { LogStreamStatistics(); };
    hooks.LogPidStreamSizes = [this](TRemuxLoop&) { LogFiles.LogPidStreamSizes(); };
    hooks.SaveRunFiles = [this](TRemuxLoop&, const QString& Log, const QString& Info) { SaveRunFiles(Log, Info); };
}

void TRunServices::LogStreamStatistics()
{
    if (!Handlers.TSH264Reader1.Active())
        return;
    TRecordingState& state = loop_.State();
    QString text;
    Handlers.NalStatisticText(text);
    state.Log(QString());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& l : lines)
        state.Log(l);
    if (Handlers.FillerBytes() > 0) {
        const double packets = static_cast<double>(loop_.Run.PacketsWritten + loop_.Run.FillerDiscarded);
        const double share = packets > 0 ? static_cast<double>(Handlers.FillerBytes()) * 100.0 / (packets * TSPacketSize) : 0.0;
        state.Log(QStringLiteral("H264 filler data: %1% [Netto]").arg(QString::number(share, 'f', 1)));
    }
    state.Log(QString());
}

void TRunServices::SaveRunFiles(const QString& LogFileName, const QString& InfoFileName)
{
    TRecordingState& state = loop_.State();
    QStringList files{QFile::decodeName(loop_.RecordingFileName().c_str())};
    for (const TMultiFile& f : state.MultiFiles)
        files << f.FileName;
    files << loop_.Output.OutputFileNames();
    LogFiles.SetProtectedFiles(files);
    LogFiles.SaveLogFile(LogFileName);
    LogFiles.SaveInfoTextFile(0, InfoFileName);
}

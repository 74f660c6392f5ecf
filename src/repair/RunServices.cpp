#include "repair/RunServices.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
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
    hooks.LogPidStreamSizes = [this](TRemuxLoop&) { LogFiles.LogPidStreamSizes(); };
    hooks.SaveRunFiles = [this](TRemuxLoop&, const QString& Log, const QString& Info) { SaveRunFiles(Log, Info); };
}

void TRunServices::SaveRunFiles(const QString& LogFileName, const QString& InfoFileName)
{
    TRecordingState& state = loop_.State();
    QStringList files{FileNameFromBytes(loop_.RecordingFileName().c_str())};
    for (const TMultiFile& f : state.MultiFiles)
        files << f.FileName;
    files << loop_.Output.OutputFileNames();
    LogFiles.SetProtectedFiles(files);
    // The log is what a check run makes: one that cannot be saved is a failed run.
    if (!LogFiles.SaveLogFile(LogFileName) && LogFiles.LogFileWanted(LogFileName) && loop_.Run.CheckMode())
        loop_.Run.RunFailed = true;
    LogFiles.SaveInfoTextFile(0, InfoFileName);
}

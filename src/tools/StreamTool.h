#pragma once

#include "tools/OutputGroup.h"
#include "tools/ToolProgress.h"
#include "tools/ToolTexts.h"

#include <QString>
#include <QStringList>

#include <functional>

class TEngineHost;
class TRecordingState;
class TTSPacketReader;
class TTSPacketWriter;

// What every stream tool shares: the per-recording state it resets and fills, its texts, the progress
// of its passes, the save dialog, the completion sounds, and how an output ends. An output ends in one
// of three ways: committed (its files get their names), aborted by the person, or failed (a message and
// the sound "ERROR"); the last two leave none of its files behind and never play "DONE".
class TStreamTool {
public:
    TStreamTool(TRecordingState& State, TToolTexts Texts);
    virtual ~TStreamTool();
    TStreamTool(const TStreamTool&) = delete;
    TStreamTool& operator=(const TStreamTool&) = delete;

    // The save dialog: FileName holds the proposal and receives the choice; false when cancelled. Not
    // set: the proposal is taken.
    std::function<bool(TStreamTool& Sender, QString& FileName)> OnSelectOutputFile;
    // Completion sounds; PlaySoundByName when not set.
    std::function<void(TStreamTool& Sender, const QString& Name)> OnPlaySound;

    const TToolTexts& Texts() const { return texts_; }
    TToolProgress& Progress() { return progress_; }

protected:
    TEngineHost& Host() const;
    void Log(const QString& Line) const;
    void PlaySound(const QString& Name);
    // The save dialog with Proposal; an empty name when it was cancelled.
    QString SelectOutputFile(const QString& Proposal);
    // The message, its log line and the sound "ERROR"; always false.
    bool Fail(const QString& Text);
    // Ends an output: removed after an abort (logged) or a failure (Fail with its reason), otherwise its
    // files take their names. True when committed.
    bool FinishOutput(TOutputGroup& Output);
    // Opens Reader on Source; false (with the message) when it cannot be opened.
    bool OpenSource(TTSPacketReader& Reader, const QString& Source);
    // A copy pass: Reader opened on Source and Writer on File (through its write path). False, with the
    // message, when either cannot be opened.
    bool OpenCopy(TTSPacketReader& Reader, const QString& Source, TTSPacketWriter& Writer, TOutputGroup::TFile& File);
    // Writes what Writer holds and closes both; a write that failed fails File.
    void CloseCopy(TTSPacketReader& Reader, TTSPacketWriter& Writer, TOutputGroup::TFile& File);
    // The log window's lines as a UTF-16 file beside an output, never over one of Protected; false (and
    // logged) when it cannot be written.
    bool SaveLogFile(const QString& LogName, const QStringList& Protected);

    TRecordingState& state_;
    TToolTexts texts_;
    TToolProgress progress_;
};

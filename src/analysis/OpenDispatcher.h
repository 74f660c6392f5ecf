#pragma once

#include "analysis/UnattendedRun.h"
#include "shell/EngineHost.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TRecordingState;

// Every recording enters here. OpenRecording tells apart, for the state's OpenDialogFileName: a batch
// list (to the batch window), a receiver recording (an info file, or a numbered part file beside one,
// joined from its parts), a packet list (to the packet editor), a recording named by one of the
// multi-part naming rules (joined after a question) and a single recording; it then hands over to the
// analysis (OnRunAnalysis, mode 0 single file, 1 multi-file, with the job the open was made for). The windows supply the dialogs and the
// neighbours (batch window, packet editor, file merger) through the events; each is called only when set.
class TOpenDispatcher {
public:
    explicit TOpenDispatcher(TRecordingState& State) : state_(State) {}

    // The multi-part question as the interface texts give it.
    QString MultipartQuestion = QStringLiteral("File is part of a multi part recording\rOpen complete multi part recording?");

    std::function<void(TOpenDispatcher& Sender, int Mode, const TUnattendedRun& Job)> OnRunAnalysis;
    std::function<void(TOpenDispatcher& Sender, bool Enabled)> OnEnableMainMenus;
    std::function<bool(TOpenDispatcher& Sender, const QString& FileName)> OnIsBatchFile;
    // Case 1: the batch window with the list loaded (or no window when the list cannot be loaded).
    std::function<void(TOpenDispatcher& Sender, const QString& FileName)> OnOpenBatchList;
    std::function<bool(TOpenDispatcher& Sender)> OnBatchWindowExists;
    std::function<void(TOpenDispatcher& Sender, const QString& FileName)> OnOpenPacketEditor;
    // The multi-part question with its "Remember answer" box: mrYes or mrNo, Remember set when checked.
    std::function<TModalResult(TOpenDispatcher& Sender, const QString& Question, bool& Remember)> OnAskOpenMultipart;
    // Two or more dropped files: the file merger's path.
    std::function<void(TOpenDispatcher& Sender, const QStringList& FileNames)> OnDropSeveralFiles;

    // Job: what the analysis is to hand over to (none: the person decides).
    void OpenRecording(const TUnattendedRun& Job = {});
    // mrYes or mrNo: DialogOpenMultifile 1 answers yes, any other value but 0 no; 0 (or missing) asks,
    // and the remembered answer is stored as 1 or 2. Unattended, the answer is yes and logged.
    TModalResult AskOpenMultipart(const QString& Question);

    static bool IsReceiverInfoFile(const QString& FileName);
    static bool IsSupportedExtension(const QString& FileName);

    // The menu paths: reset, name, dispatch. Reopen does nothing (false) without Last_Filename.
    void OpenFile(const QString& FileName, const TUnattendedRun& Job = {});
    bool Reopen1Click();
    // Files dropped on the window: one with a supported extension is opened, two or more go to the file
    // merger (OnDropSeveralFiles), anything else is ignored.
    void DropFiles(const QStringList& FileNames);

    // The file merger's sources as a virtual merge: names in order, whether the simple merge applies (at
    // every junction the part packets at the end of one file and the start of the next are both empty or
    // make one packet), and per source the byte of its first whole packet (-1 when the merger has no
    // record of it).
    struct TMergeSources {
        QStringList FileNames;
        bool Simple = false;
        QList<int64_t> FirstPacketBytes;
    };
    void VirtualMergeFromMerger(const TMergeSources& Sources);
    // A caption without its "&" characters and control characters.
    static QString PlainMenuCaption(const QString& Caption);

private:
    void EnableMainMenus(bool Enabled);
    void RunAnalysis(int Mode, const TUnattendedRun& Job);
    bool OpenReceiverRecording(const QString& FileName);

    TRecordingState& state_;
};

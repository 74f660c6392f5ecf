#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <QString>

#include <cstdint>

class TAnalysisCommands;
class TForm1;
class TOpenCommands;
class TStreamTool;
class TToolTexts;

// The stream tools of the Tools menu: the raw cutter, the packet filter, the PCR rebuilder and the seven
// tools of Tools > Internal (the dumps, the detectors and the low-level sync repair), each a dialog over
// its engine in tools/. The analysis hands on to two of them: the PCR rebuilder after the PCR question and
// the low-level sync repair after the Minerva question (7.5 s later, through StartLowLevelTimer).
class TToolCommands {
public:
    // The tools of Tools > Internal, in menu order.
    enum TInternalTool {
        itPacketProtocol = 1,
        itPacketTiming,
        itPesProtocol,
        itDuplicateFinder,
        itPacketSizeDetector,
        itSyncByteDetector,
        itLowLevelFix,
    };

    // Sets the tool hooks, the packet-list way of the open commands and the hand-overs of the analysis;
    // the object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TOpenCommands& Open, TAnalysisCommands& Analysis);

    void InternalToolClick(TForm1& Form, int Tool);
    void RawCutter1Click(TForm1& Form);
    void PacketFilter1Click(TForm1& Form);
    void PCRRebuilder1Click(TForm1& Form);
    void RunPcrRebuilder(TForm1& Form, const QString& FileName, int64_t Offset);
    // The low-level repair's open dialog gets FileName and StartLowLevelTimer is started.
    void StartMinervaFix(TForm1& Form, const QString& FileName);
    void StartLowLevelTimerTimer(TForm1& Form);
    // The packet editor on a file or on the file and packets of a ".packetlist".
    void OpenPacketEditor(TForm1& Form, const QString& FileName);

    // The tools' texts in the window's interface language.
    static TToolTexts Texts(TForm1& Form);

private:
    // OpenDialog2; empty when cancelled.
    QString SelectStream(TForm1& Form);
    void WireSaveDialog(TForm1& Form, TStreamTool& Tool);
    void SLowLevelFormat1Click(TForm1& Form);
    void SDuplicateFinder1Click(TForm1& Form);
    void ShowLogWindow(TForm1& Form);

    TOpenCommands* open_ = nullptr;
    // The file name of the low-level repair's open dialog.
    QString lowLevelFileName_;
};

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TForm1;
enum class TSlotKind;

// The operations of the main window that other parts of the program provide. The window calls them from
// its buttons, menu entries, keys, timers and window events; an entry whose hook is not set stays
// disabled (menus and buttons) or does nothing (timers and events). All of them in one place, so that
// whoever wires the program sees what is still open.
struct TMainWindowHooks {
    using TAction = std::function<void(TForm1& Sender)>;

    // ---- The main buttons ----
    TAction sBitBtn1Click;   // F6: fix, asks for the output file and runs RunFixOrCheck
    TAction sBitBtn2Click;   // F2: streams to preserve
    TAction sBitBtn3Click;   // F3: prepare patching
    TAction sBitBtn4Click;   // F4: prepare cutting (the cut editor)
    // The fix or check run itself; the checking button (F5) calls it after marking a check run.
    std::function<void(TForm1& Sender, const QString& ErrorText, const QString& SecondText, const QString& Title)>
        RunFixOrCheck;

    // ---- File menu ----
    TAction Open2Click;            // Open
    TAction Open3Click;            // Open multiple files
    TAction Reopen1Click;          // Reopen
    TAction Opencutted1Click;      // Open trimmed
    TAction Openbatch1Click;       // Open batch
    std::function<void(TForm1& Sender, const QString& FileName)> OpenHistoryFile;  // Last files / Last created
    std::function<void(TForm1& Sender, const QStringList& FileNames)> DropFiles;   // files dropped on the window

    // ---- Edit menu ----
    TAction AC3Mode1Click;
    TAction AspectRatioMode1Click;
    TAction ComSkip2Click;
    TAction SearchScrambled1Click;

    // ---- Settings menu ----
    TAction Preferences1Click;     // the preferences call FindTools after OK
    // The preferences' "DirectShow Filter Info" button: the dialog of the installed elements.
    TAction ShowDSFilterInfo;
    // The items of the preferences' filter choice of a role (TFilterRole): "AUTOMATIC", "Windows default
    // (Merit)" and the installed elements the preview knows for it.
    std::function<QStringList(TForm1& Sender, int Role)> FilterChoices;
    // The media framework's version, shown on the preferences' Preview tab.
    std::function<QString(TForm1& Sender)> DirectXVersionText;

    // ---- Tools menu ----
    TAction RawCutter1Click;
    TAction FileMerger1Click;
    TAction Enigma1Click;          // TS Index Creator > Enigma (.ap, .sc)
    TAction TSFormatConverter1Click;
    TAction PacketEditor1Click;
    TAction BandwidthMeter1Click;
    TAction PacketFilter1Click;
    TAction Demultiplexer1Click;
    TAction Remultiplexer1Click;
    TAction PCRRebuilder1Click;
    TAction TeletextViewer1Click;
    std::function<void(TForm1& Sender, int Tool)> InternalToolClick;  // Tools > Internal, Tool 1..7
    TAction DriveTool1Click;

    // ---- Help menu ----
    TAction CheckforUpdates1Click;

    // ---- Recording details box ----
    TAction sBitBtn10Click;        // edit the chosen programme's details

    // ---- Stream panels (Slot 0..3) ----
    std::function<void(TForm1& Sender, int Slot)> SpeakerButtonClick;   // sBitBtn6..9
    std::function<void(TForm1& Sender, int Slot)> TextButtonClick;      // sSpeedButton5, 7, 9, 11
    std::function<void(TForm1& Sender, int Slot)> TextLanguageClick;    // MenuItem4..7
    // sSpeedButton1..4 (audio), sSpeedButton6, 8, 10, 12 (text)
    std::function<void(TForm1& Sender, TSlotKind Kind, int Slot)> StreamPropertiesClick;

    // ---- Window events and timers ----
    TAction FillKnownFilterLists;    // while the window is created
    TAction FindTools;               // FindTsMuxer and FindMkvMerge, while the window is created and after the preferences' OK
    TAction StartUpdateCheck;        // while the window is created, when the update check is on
    TAction ThreadedTimer1Timer;     // every 6 s after the update check started
    TAction SetupComSkip;            // at every show
    TAction LoadTeletextIdDatabase;  // at every show
    TAction GettingSystemInfo;       // first activation + 200 ms
    TAction RunCommandLine;          // first activation with parameters + 250 ms
    TAction UpdateLabelTimerTimer;   // every 500 ms while UpdateLabelTimer runs
    TAction RunBatchJobs;            // every 300 ms while RunBatchTimer runs
    TAction StartLowLevelTimerTimer; // 7.5 s after StartLowLevelTimer was started
    TAction MultiFileRestart;        // the one-shot restarts, 500 ms after they were started
    TAction SingleFileRestart;
    TAction ErrorAreaCutting;
    TAction CancelComSkip;           // Cancel while the commercial detector runs
    // True while a recording is being read (an analysis, a fix or check run, a tool): closing is refused.
    std::function<bool(TForm1& Sender)> IsReading;
    TAction FormClosing;             // at close, before the side files are deleted (e.g. the update thread)
};

#pragma once

#include "analysis/CutCollection.h"
#include "shell/SettingLookup.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDosCommand;
class TEngineHost;

// Where comskip is and how it is run, as the main window finds it when it is shown: every analysis and
// every menu detection runs the comskip of this set-up.
struct TComSkipSetup {
    QString Application;   // empty: comskip is not installed
    QString Ini;           // the data folder's option file
    bool Available = false;
};

// Runs the commercial detector comskip on a recording and reads the cut list (".edl") it leaves beside
// it into Cuts. comskip runs as a separate process, started with an argument vector; while it runs, its
// output lines are parsed for its version and its progress, and the host (when one is set) is kept
// alive and may cancel the run.
class TComSkip {
public:
    TComSkip();
    ~TComSkip();
    TComSkip(const TComSkip&) = delete;
    TComSkip& operator=(const TComSkip&) = delete;

    bool Debug() const { return debug_; }
    void SetDebug(bool Value) { debug_ = Value; }
    const QString& Version() const { return version_; }
    void SetVersion(const QString& Value) { version_ = Value; }
    bool DeleteTempFiles() const { return deleteTempFiles_; }
    void SetDeleteTempFiles(bool Value) { deleteTempFiles_ = Value; }
    const TCutCollection& Cuts() const { return cuts_; }
    TCutCollection& Cuts() { return cuts_; }
    void SetCuts(const TCutCollection& Value) { cuts_.Assign(Value); }
    // The program: a path, or a name looked up on PATH when the run starts.
    const QString& ComSkipApplication() const { return application_; }
    void SetComSkipApplication(const QString& Value) { application_ = Value; }
    // comskip's option file; empty names none.
    const QString& ComSkipIni() const { return ini_; }
    void SetComSkipIni(const QString& Value) { ini_ = Value; }
    // Time from the start of the last completed run to the end of reading its cuts, in days.
    double RunDuration() const { return runDuration_; }
    // The host whose messages a run processes while it waits, and whose cancel request stops comskip.
    void SetHost(TEngineHost* Host) { host_ = Host; }

    // A new highest percentage of the current run.
    std::function<void(TComSkip& Sender, int Progress)> OnProgress;
    // Every output line of a run.
    std::function<void(TComSkip& Sender, const QString& Text)> OnMessage;

    // Runs comskip on the recording and fills Cuts from its ".edl". Nothing happens when the file does
    // not exist. comskip's files beside the recording are deleted afterwards when DeleteTempFiles is set.
    void Run(const QString& FileName);
    // The number of cuts read from an ".edl" file; 0 (Cuts untouched) when it does not exist.
    int LoadCuts(const QString& EdlFileName);
    // comskip's version ("0.82.011"), asked of the program while it is not known yet.
    QString QueryVersion();
    // The version query found the options of the donator build in the help (its banner says so, or it
    // offers threads): H.264 scans and a thread count can be set.
    bool DonatorOptions() const { return donatorOptions_; }
    // Sets Key in the option file; false when there is no option file.
    bool WriteIniValue(const QString& Key, const QString& Value);
    // Ends a running comskip (terminate, then kill).
    void Stop();
    bool IsRunning() const;
    // The waits before and after a run (600 ms) and after a stop (700 ms): comskip works on the recording
    // and its side files, which are given that time in a command-line run as well, whose host does not wait
    // (Pause returns at once there). The interactive host keeps the display alive meanwhile.
    static void Settle(TEngineHost& Host, int Milliseconds);
    static constexpr int RunSettleMs = 600;

    // Adds the cut of every well-formed line whose type is 0 or more, then orders the cuts by their
    // start and makes none end before it starts.
    void ParseEdlLines(const QStringList& Lines);
    // One ".edl" line: in-time, tab, out-time, tab, type (seconds with a point or a comma, blanks
    // around the fields ignored; a line of the type alone gives a cut 0 to 0). False, with State -1, for a
    // line that is not of this form.
    static bool ParseEdlLine(const QString& Line, double& CutIn, double& CutOut, int& State);
    // The percentage at the end of a progress line ("..., 57%"); 0 for any other line.
    static int ParseProgressLine(const QString& Line);
    void HandleRunOutput(TDosCommand* Sender, const QString& Line);
    void HandleVersionOutput(TDosCommand* Sender, const QString& Line);

    // The program to run: Configured (a setting's path) when it names an executable file, else comskip
    // found on PATH; empty when there is none.
    static QString LocateComSkip(const QString& Configured);
    // The installed comskip: the setting ComSkip_Path, else "ComSkip/comskip" in the program folder, else
    // comskip on PATH; empty when there is none.
    static QString InstalledProgram(const QString& ProgramFolder, const TSettingLookup& Settings);
    // Finds comskip, copies "ComSkip/comskip.ini" of the program folder over the data folder's option file,
    // writes the setting ComSkipThreads into it, and tells whether comskip can be used: a program of the
    // size stored in ComSkipFileSize is known; any other is asked for its version, which is stored with its
    // size. Without comskip a stored ComSkipVersion is deleted.
    static TComSkipSetup SetupComSkip(const QString& ProgramFolder, const QString& DataFolder,
                                      const TSettingLookup& Settings);
    // Runs the program and option file of Setup, deleting comskip's files afterwards.
    void ApplySetup(const TComSkipSetup& Setup);
    // The recording's name with its extension replaced ("x.ts" + ".edl" gives "x.edl").
    static QString SideFileName(const QString& FileName, const QString& Replacement);
    // The files comskip leaves beside a recording, the ".edl" first.
    static QStringList SideFiles(const QString& FileName);

private:
    void TakeVersion(const QString& Line);
    void Wait();
    // Ends comskip, then waits StopSettleMs (Settle).
    void StopRunner();
    static constexpr int StopSettleMs = 700;

    std::unique_ptr<TDosCommand> runner_;
    QString application_ = QStringLiteral("comskip");
    int highestProgress_ = 0;
    TCutCollection cuts_;
    QString ini_ = QStringLiteral("comskip.ini");
    bool deleteTempFiles_ = true;
    QString version_;
    bool donatorOptions_ = false;
    bool debug_ = false;
    double runDuration_ = 0;
    TEngineHost* host_ = nullptr;
    // Stop was asked for while an output line was being delivered; the wait loop stops the runner.
    bool stopPending_ = false;
    bool delivering_ = false;
};

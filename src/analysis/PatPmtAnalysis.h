#pragma once

#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TRecordingState;
class TTSPacketReader;

// The programme tables of a recording: every distinct PAT and PMT it carries (ScanPats, ScanPmts), the
// choice of the PMT that describes the programme (ChoosePmt), that PMT loaded and cleaned into the state's
// RebuildPmt (SelectPmt) with streams it forgot added (FindStreamsMissingInPmt), a one-programme PAT into
// RebuildPat (BuildNewPat), the PCR PID checked (CheckPcrPid), and, for a recording without usable
// tables, a PMT made up from the found PIDs (BuildSelfmadePmt). The rebuilt tables can also be written as
// a side file to put in front of the recording (WritePatPmtSideFile).
//
// Reads with the analysis packet reader; the scan readers are registered with it for the object's
// lifetime, the rebuild PMT reader only while SelectPmt reads.
class TPatPmtAnalysis {
public:
    TPatPmtAnalysis(TRecordingState& State, TTSPacketReader& Reader);
    ~TPatPmtAnalysis();
    TPatPmtAnalysis(const TPatPmtAnalysis&) = delete;
    TPatPmtAnalysis& operator=(const TPatPmtAnalysis&) = delete;

    TTSPatReader TSPatReader_Scan;
    TTSPmtReader TSPmtReader_Scan;

    // The "Select PMT" dialog: Lines are "$" + PMT PID per listed candidate, the last preselected; the
    // handler sets Line and returns true when confirmed. Not set, or an unattended host: the default
    // candidate is taken and told to the host (Notice).
    std::function<bool(TPatPmtAnalysis& Sender, const QStringList& Lines, int& Line)> OnChoosePmtDialog;

    // ---- PAT ----
    void ScanPats(int64_t Limit);
    void TSPatReader_ScanPatReceived(TTSPatReader& Sender);
    void CollectPmtPids(const TTSPatReader& Reader);
    static QString PatLogText(const TTSPatReader& Reader, int Number);
    // "Found N different PATs", "Found N different PMT PIDs" (with the PIDs named by a PAT but absent).
    void LogPatSummary();

    // ---- PMT ----
    void ScanPmts(int64_t Limit);
    void TSPmtReader_ScanPmtReceived(TTSPmtReader& Sender);
    static QString PmtLogText(const TTSPmtReader& Reader, int Number);
    int CountFoundEsPids(const TTSPmtReader& Reader) const;

    // The choice among the candidates, then SelectPmt for the chosen one. False when there is no
    // candidate or SelectPmt failed.
    bool ChoosePmt();
    void ResolveSamePidCandidates();
    int FirstSelectablePmt() const;
    int CountSelectablePmts() const;
    int ChoosePmtDialog(int Default);
    void IgnorePmtPids(int32_t ChosenPid);

    // Loads the PMT of PID whose first packet is at Position into RebuildPmt, cleans it and adds its
    // streams to the stream timing table; true when entries remain.
    bool SelectPmt(int32_t Pid, int32_t PmtPacketCount, int64_t Position);
    // First found PID whose type name contains "H264"; -1 when none.
    int32_t FindH264VideoPid() const;
    // Entries whose PID is absent or whose kind is not audio, video or private data; the number removed.
    int DeleteAbsentPmtEntries();
    // Marks found audio and text PIDs RebuildPmt does not list; the number marked.
    int FindStreamsMissingInPmt();
    // FindStreamsMissingInPmt and, when wanted, AddMissingStreamsToPmt.
    void CompleteRebuiltPmt();
    void AddMissingStreamsToPmt();
    // The kind text the PMT builder's entry templates take for a found PID's type name.
    static QString PmtEntryKindText(const QString& TypeName);

    // ---- PAT, PCR and the self-made PMT ----
    bool BuildNewPat(int32_t PmtPid, int32_t ProgramNumber);
    bool CheckPcrPid();
    int32_t SelfmadePmtPcrPid();
    bool BuildSelfmadePmt(int32_t PmtPid);
    // The stream type a found PID's upper-case type name stands for in a self-made PMT; -1 for names
    // that are no elementary stream. 70000 and 70001 select the teletext and subtitle templates.
    static int TypeNameToStreamType(const QString& Name);

    // The rebuilt PAT packet and PMT packets as a plain fragment (M2TS: 4 zero bytes before each); false
    // with a log line when the file cannot be written.
    bool WritePatPmtSideFile(const QString& FileName, bool M2TS);

    // The four lines of one PMT entry, as SelectPmt and BuildSelfmadePmt log them.
    void LogPmtEntry(int Index, const TTSPmtEntry& Entry);

private:
    TRecordingState& state_;
    TTSPacketReader& reader_;
};

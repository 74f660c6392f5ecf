#pragma once

#include <QString>

#include <functional>

class TRemuxLoop;

// The places where the run hands over to the parts built beside it: the output tables, the reader and
// writer event handlers, the AC-3 lead-in, the subtitle export, the receiver index files, the run's log
// and information files, the copy of the source's side streams and the result display. Each is called
// only when set; without them the run writes the tables as the analysis left them and logs into the host.
struct TRunHooks {
    // The output PAT and PMT as the user's choices change them; false stops the run as failed.
    std::function<bool(TRemuxLoop& Sender, bool& Changed)> PrepareOutputTables;
    // Wires the event handlers of the remux readers and writers before the reader opens.
    std::function<void(TRemuxLoop& Sender)> WireReaderEvents;
    // Called once the tables have been sent, before the first source packet.
    std::function<void(TRemuxLoop& Sender)> InsertAC3LeadIn;
    // Trim mode with InsertAC3Frames, while a stream has not started: true holds the packet back (counted as
    // cut at the beginning).
    std::function<bool(TRemuxLoop& Sender, int Pid, bool PayloadStart)> HoldBackStreamStart;
    // Fix runs: the subtitle export and the receiver index builder for the output name, and their end.
    std::function<void(TRemuxLoop& Sender, const QString& OutputName)> PrepareSideOutputs;
    std::function<void(TRemuxLoop& Sender)> FinishSideOutputs;
    // The source's extended attributes (alternate data streams) onto the first output file.
    std::function<void(TRemuxLoop& Sender, const QString& Source, const QString& Target)> CopySourceStreams;
    // After the loop: the per-PID sizes before the totals.
    std::function<void(TRemuxLoop& Sender)> LogPidStreamSizes;
    // Saves the log file and the information file of the run.
    std::function<void(TRemuxLoop& Sender, const QString& LogFileName, const QString& InfoFileName)> SaveRunFiles;
};

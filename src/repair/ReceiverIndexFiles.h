#pragma once

#include "repair/APSCBuilder.h"

#include <QString>

class TRecordingState;
class TTSPacketWriter;

// The receiver companions of a recording in the Enigma file format ("<name>.eit", "<name>.ts.meta",
// "<name>.ts.ap", "<name>.ts.sc"): as post-processing of a fix run the first two are copied beside the output
// and the index files are built from the packets the output writer writes (APSCBuilder1); the Tools-menu
// operation builds the index files of any recording from its packets (APSCBuilder2).
class TReceiverIndexFiles {
public:
    explicit TReceiverIndexFiles(TRecordingState& State);
    TReceiverIndexFiles(const TReceiverIndexFiles&) = delete;
    TReceiverIndexFiles& operator=(const TReceiverIndexFiles&) = delete;

    TAPSCBuilder& APSCBuilder1() { return builder1_; }
    TAPSCBuilder& APSCBuilder2() { return builder2_; }

    // Before the loop of a fix run. With one output file, and either the setting OutputPostprocessing 1 or a
    // source with all of ".eit", ".ts.ap" and ".ts.sc": copies ".eit" and ".ts.meta", points APSCBuilder1 at
    // the output and VideoPid and hooks Writer's OnProcessing. True when the post-processing runs.
    bool PrepareEnigmaOutput(const QString& SourceName, const QString& OutputName, TTSPacketWriter& Writer,
                             int VideoPid, bool H264);
    // The writer's hook: every packet the writer hands to its file.
    void WriterProcessingPacket(TTSPacketWriter& Writer, PRawPacketBuffer Packet);
    // After the loop, once the writer is flushed: saves the index files when a PID is set, removes the hook and
    // sets the PID to -1. False when an index file could not be written.
    bool FinishEnigmaOutput(TTSPacketWriter& Writer);

    // The Tools-menu operation on a chosen file: resets the recording, finds the first H.264 or MPEG-2 video
    // PID among the first 100,000 packets and builds its index files. False when the file could not be
    // opened, holds no such video or an index file could not be written.
    bool Enigmaapsc1Click(const QString& FileName);

    // "<name>" with its extension replaced by Extension.
    static QString CompanionName(const QString& Name, const QString& Extension);

private:
    bool FindVideoPid(const QString& FileName, int& Pid, TAPSCMpegType& Type);

    TRecordingState& state_;
    TAPSCBuilder builder1_;
    TAPSCBuilder builder2_;
};

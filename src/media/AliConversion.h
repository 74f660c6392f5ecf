#pragma once

#include "media/DVRHeader.h"
#include "media/InfoDvr.h"
#include "toolkit/Failure.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

class TOutputDevice;

// What the format converter knows of its source.
struct TAliSource {
    QString FileName;
    int VideoPid = 0;
    int AudioPid = 0;
    int PmtPid = 0;
    int PcrPid = 0;
    int ProgramNumber = 0;
    QString VideoKind;        // "H264", "MPEG2" or "MPEG"
    bool AudioIsAC3 = false;
    int64_t FirstPCR = 0;     // 27 MHz
    int64_t LastPCR = 0;
    int64_t SourceSize = 0;
};

// Writes an ALi receiver recording from a transport stream: below "<folder>/ALIDVRS2/" a folder named by the
// time and the source, with "000.dvr" (header and, in the old format, the packets), "000.ts" (the packets of
// the new format) and "info.dvr" or "info3.dvr". The packets are copied with their continuity counters
// corrected, from the first valid one to the end of the source, and the header gets a seek index over all
// of them: one entry per sequence header of MPEG-2 video, one every few thousand packets of H.264 video. A
// run that cannot finish (a write that fails, an abort, a source that cannot be read to its end) fails and
// removes the folders it made.
class TAliConversion {
public:
    // The share of the packets copied so far.
    std::function<void(int Percent)> OnProgress;
    // Pending window messages, between blocks of packets; true stops the copy (the run fails, nothing is left).
    std::function<bool()> OnIdle;

    // False with Failure (the message to show). Now stands for the start of the recording.
    bool Run(const TAliSource& Source, TDVRRecordingType Type, const QString& Folder, const QDateTime& Now);
    const TFailure& Failure() const { return failure_; }
    const QString& RecordingFolder() const { return recordingFolder_; }

    TInfoDvr InfoDvr1;
    TDVRHeader DVRHeader1;

    // "ALIDVRS2/<yyyy-mm-dd.hh.nn.ss>-<source name, 16 characters>-<milliseconds>/" below Folder.
    static QString RecordingFolderName(const QString& Folder, const QString& Source, const QDateTime& Now);
    // The difference of two 27 MHz clock values across a wrap of the 33-bit base.
    static int64_t PcrDifference(int64_t Later, int64_t Earlier);

private:
    bool CopyPackets(const TAliSource& Source, TOutputDevice& PacketFile);

    TFailure failure_;
    QString recordingFolder_;
    int64_t lastSequencePosition_ = -1;
    int64_t lastPacketPosition_ = -1;
};

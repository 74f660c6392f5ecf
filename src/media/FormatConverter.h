#pragma once

#include "media/AliConversion.h"
#include "media/OutsideMuxers.h"
#include "media/QvMkvMuxer.h"
#include "toolkit/TSPacketReader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TRecordingState;

// The engine of Tools > TS Format Converter: reads a transport stream's streams and clocks with the
// recording's state, and converts it, copied as it is, into an ALi receiver recording, a Matroska or MP4
// file (TQvMkvMuxer) or, with tsMuxeR, an M2TS file or a Blu-ray or AVCHD folder.
class TFormatConverter {
public:
    // Target codes; the ALi codes 0 and 1 become 3 and 2 for H.264 video.
    enum : uint8_t { tcAli = 0, tcNewAli = 1, tcNewAliH264 = 2, tcAliH264 = 3, tcMKV = 4, tcMP4 = 5, tcM2TS = 6,
                     tcBluray = 7, tcAVCHD = 8, tcNone = 255 };

    explicit TFormatConverter(TRecordingState& State);
    ~TFormatConverter();

    QString SourceFile;
    int PCRPid = 0, PMTPid = 0, VideoPid = 0, AudioPid = 0, ProgramNumber = 0;
    QString VideoKind;
    int64_t FirstPCR = 0, LastPCR = 0, SourceSize = 0;
    // "$<PID 4 hex> (<description>)" per audio stream.
    QStringList AudioList;
    // The chosen audio entry's text behind its PID.
    QString AudioDescription;
    bool ExportAllAudioForMP4 = false;
    TOutsideMuxers Muxers;
    // Where tsMuxeR's meta file is written.
    QString MetaFileName;
    QString LogText;
    int MuxPercent = 0;

    std::function<void(TFormatConverter& Sender, int Percent)> OnProgress;
    // Pending window messages; true asks the conversion to stop.
    std::function<bool(TFormatConverter& Sender)> OnIdle;

    // Opens the source and finds its streams, clocks and programme number. Empty on success; otherwise the
    // message to show, and Fatal tells whether the tool ends with it.
    QString OpenSource(const QString& FileName, bool& Fatal);
    // From the found-PID table; false on a second PCR, video or PMT PID or when one of them is missing.
    bool CollectStreams();

    // The target list: the two ALi entries, Matroska and MP4 with the muxer, the tsMuxeR targets with tsMuxeR.
    QStringList TargetEntries(const std::function<QString(const QString&)>& Translate, bool English) const;
    int TargetCode(const QString& Entry) const;
    // ALi, Blu-ray and AVCHD targets are written into a folder.
    static bool TargetUsesFolder(const QString& Entry);
    // The source name with "_new.mkv", "_new.mp4", "_new.m2ts" or "_new.ts".
    static QString DestinationFileName(const QString& Source, const QString& Entry);
    // Sets AudioPid and AudioDescription from an audio entry; false when its PID cannot be read.
    bool ChooseAudio(const QString& Entry);

    // The title event of the muxer: which tracks are default and enabled.
    void SetTitle(int Target, bool isVideo, int PID, bool& isDefault, bool& isEnabled) const;

    // Runs the target; false with Failure. Destination is the folder of ALi, Blu-ray and AVCHD targets,
    // the file of the others.
    bool Convert(int Target, const QString& Destination);
    const TFailure& Failure() const { return failure_; }
    // The recording folder an ALi conversion wrote.
    const QString& WrittenFolder() const { return writtenFolder_; }

    TQvMkvMuxer QvMkvMuxer1;

private:
    bool ConvertTsMuxer(int Target, const QString& Destination);

    TRecordingState& state_;
    TTSPacketReader TSPacketReader1;
    TFailure failure_;
    QString writtenFolder_;
};

#pragma once

#include <QString>

#include <cstdint>

class TRecordingState;
struct TFileSeparateEntry;

// What the cut editor is given about the open recording when cutting is prepared.
struct TCutEditorFacts {
    // The byte range the program's own file source is to read (0: not set).
    int64_t SourceStartByte = 0;
    int64_t SourceEndByte = 0;
    uint32_t DurationMs = 0;
    int64_t PreviewPtsOffset = 0;
    int VideoPid = -1;
    int64_t CutsHeaderPcr = 0;
    int64_t CutsHeaderPts = 0;
    uint8_t VideoKind = 0;
    bool NoVideoStream = false;
    // The file the player opens: the list of a multi-file recording or one with rebuilt tables, else the
    // recording itself.
    QString PlayerFileName;
    // 50 for H.264 pictures at a frame rate that rounds to 50, else 0.
    double ForceFramePerSecond = 0;
    // The aspect ratio x 100 of MPEG-2 video (177 or 133 force 16:9 or 4:3), else 0.
    int ForcedAspect = 0;
};

// The hand-over between the main window and the cut editor, without widgets.
class TCuttingHandOver {
public:
    // The facts for a recording read with packets of PacketSize bytes whose first whole packet lies
    // GarbageOffset bytes into its first packet slot; VideoPid is that of the video PES reader.
    static TCutEditorFacts Facts(const TRecordingState& State, int PacketSize, int64_t GarbageOffset, int VideoPid,
                                 const QString& RecordingFileName);
    // The counts and the first FileCount files (areas, name and size); the entries after them are left.
    static void CopyAreaFileList(const TFileSeparateEntry& Source, TFileSeparateEntry& Dest);
};

/*
 * Derives the cut editor's starting values from the state of the open recording, and copies the
 * file plan between two entries. Facts only reads the state and returns a new structure; a value
 * whose condition does not hold keeps the default from its declaration.
 */
#include "cutting/CuttingHandOver.h"

#include "analysis/RecordingState.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <cmath>

TCutEditorFacts TCuttingHandOver::Facts(const TRecordingState& State, int PacketSize, int64_t GarbageOffset,
                                        int VideoPid, const QString& RecordingFileName)
{
    TCutEditorFacts f;
    if (!State.PatPmtCreationMode && !State.PatCreationMode) {
        // With GarbageAtStart 3, packets of 188 bytes and an offset of 10, reading starts at 2 *
        // 188 + 10 = 386. A value of 1 leaves the start unset.
        if (State.GarbageAtStart > 1)
            f.SourceStartByte = (State.GarbageAtStart - 1) * PacketSize + GarbageOffset;
        if (State.GarbageAtEnd > 0)
            f.SourceEndByte = State.GarbageAtEnd * PacketSize;
    }
    // Clamped before the cast, as a negative or too long duration would otherwise wrap to a wrong
    // 32-bit value.
    f.DurationMs = static_cast<uint32_t>(std::clamp<int64_t>(PtsToMs(State.VideoDuration), 0, UINT32_MAX));
    f.PreviewPtsOffset = State.TimeLineStartPts;
    f.VideoPid = VideoPid;
    f.CutsHeaderPcr = State.FirstPcr;
    f.CutsHeaderPts = State.StartVideoPts;
    f.NoVideoStream = State.RadioMode;
    const uint8_t kind = State.VideoFormat.Kind;
    f.VideoKind = kind == vk_MPEG2 || kind == vk_H264 ? kind : uint8_t{vk_None};
    f.PlayerFileName = State.MultiFileMode || State.PatPmtCreationMode || State.PatCreationMode ? State.MultiFileListName
                                                                                                : RecordingFileName;
    const double rate = State.VideoFormat.FrameRate;
    // The rounding only decides: a rate of 49.97 passes and is handed on as 49.97.
    if (kind == vk_H264 && std::nearbyint(rate) == 50)
        f.ForceFramePerSecond = rate;
    // The cast cuts off the fraction: 16:9 gives 177 and 4:3 gives 133.
    if (kind == vk_MPEG2)
        f.ForcedAspect = static_cast<int>(State.VideoFormat.Aspect * 100);
    return f;
}

void TCuttingHandOver::CopyAreaFileList(const TFileSeparateEntry& Source, TFileSeparateEntry& Dest)
{
    Dest.FileCount = Source.FileCount;
    Dest.CutAreaCount = Source.CutAreaCount;
    // A negative count copies no file, and one above MaxAreaFiles stops there.
    const int count = std::clamp(Source.FileCount, 0, MaxAreaFiles);
    for (int i = 0; i < count; ++i) {
        const TAreaFile& from = Source.Files[static_cast<size_t>(i)];
        TAreaFile& to = Dest.Files[static_cast<size_t>(i)];
        to.FirstCutArea = from.FirstCutArea;
        to.LastCutArea = from.LastCutArea;
        to.FileName = from.FileName;
        to.FileSize = from.FileSize;
    }
}

#pragma once

#include "tools/OutputGroup.h"
#include "tools/StreamTool.h"

#include <QString>

#include <cstdint>
#include <functional>

class QFile;

// What the raw cutter learns of a file before its dialog opens.
struct TRawCutterFile {
    int64_t FileSize = 0;
    int PacketSize = 188;
    // Where the first valid packet starts; -1 when no packet start was found.
    int64_t FirstPacketPosition = -1;
};

// The From, To and splitting of a quick-select entry of the raw cutter's dialog.
struct TRawCutPreset {
    int64_t From = 0;
    int64_t To = 0;
    int64_t SplitPackets = 0;
    bool ReadOnly = false;   // the splitting entries: edits and time line read-only
};

// The raw cutter copies a stretch of a file byte for byte ("<name>_cutted.<ext>"), without parsing or
// repairing anything, or splits the whole file into numbered parts ("<target>_000.<ext>", ...) whose
// bytes joined again are the file. A range is given by packets From and To (inclusive) and a byte offset:
// its bytes run from From x PacketSize + Offset to (To + 1) x PacketSize + Offset, ending at the end of
// the file at the latest.
class TRawCutter : public TStreamTool {
public:
    static constexpr int FirstSplitPreset = 5;
    static constexpr int64_t MiB = 1'048'576;

    TRawCutter(TRecordingState& State, TToolTexts Texts);

    // An existing target: true to replace it. Not set: the host's question.
    std::function<bool(TRawCutter& Sender, const QString& Question)> OnConfirmOverwrite;

    // The file's size, packet size and first packet; false (with a message) when it cannot be read.
    bool Inspect(const QString& FileName, TRawCutterFile& File);

    // Whole packets behind StartOffset.
    static int64_t TotalPacketsFor(int64_t FileSize, int64_t StartOffset, int PacketSize);
    // The size of From .. To in MiB, rounded.
    static int64_t SizeMiB(int64_t From, int64_t To, int PacketSize);
    // The To that gives Size MiB from From.
    static int64_t ToForSize(int64_t From, int64_t Size, int PacketSize);
    // A range that holds at least one packet of the file: 0 <= From <= To, From below TotalPackets and To
    // at most TotalPackets (the "from the end" entries end there, at the end of the file).
    static bool IsValidRange(int64_t From, int64_t To, int64_t TotalPackets);
    // The quick-select entry Index (-1 .. 7) for the current From and To, kept within the file.
    static TRawCutPreset QuickSelect(int Index, int64_t From, int64_t To, int64_t TotalPackets, int PacketSize);

    // rec.ts gives rec_cutted.ts and rec_split.ts; part K of rec_split.ts is rec_split_00K.ts.
    static QString CuttedName(const QString& Source);
    static QString SplitName(const QString& Source);
    static QString PartName(const QString& Target, int64_t K);
    // Parts of SplitPackets packets each that hold FileSize bytes from byte 0.
    static int64_t PartCount(int64_t FileSize, int PacketSize, int64_t SplitPackets);

    // Copies the range into Target and says how many packets it holds. True when it was written; false when
    // refused, declined or failed (nothing left behind). Cancelled through the progress display and
    // confirmed, the copy stops after the last whole packet written so far, which is kept under Target
    // (true, with Progress().Aborted()), and the notice says that the file is only part of the range.
    bool CopyRange(const QString& Source, const QString& Target, int64_t From, int64_t To, int Offset, int PacketSize);
    // Splits the whole of Source, from byte 0 to its end, into parts of SplitPackets x PacketSize bytes
    // named after Target, and names the parts. A confirmed cancel keeps what was written: the finished parts
    // and the part under way up to its last whole packet, and no further one; the notice names that part.
    bool RawSplitFile(const QString& Source, const QString& Target, int PacketSize, int64_t SplitPackets);

private:
    bool ConfirmOverwrite(const QStringList& Targets);
    QString AbortedText() const;
    // Commits Output, also after a confirmed cancel (logged); false with the message when it fails.
    bool KeepWritten(TOutputGroup& Output);
    // Copies up to Count bytes from the current position of Source into File (fewer at the end of the
    // file), in blocks of whole packets, with the progress at ProgressBase + bytes of ProgressMax; false when
    // a read or a write failed (reported) or the person stopped the pass.
    bool CopyBytes(QFile& Source, TOutputGroup::TFile& File, int64_t Count, int PacketSize, int64_t ProgressBase,
                   int64_t ProgressMax);
};

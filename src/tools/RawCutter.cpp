/*
 * Copies a packet range of a file, or the whole file in numbered parts, as plain bytes. Inspect
 * supplies packet size and start position, the static helpers turn such values into counts, ranges
 * and names, and CopyRange or RawSplitFile does the work. Both check the targets and ask about
 * overwriting before they create a file, then send the data through CopyBytes and the result
 * through KeepWritten. CopyBytes returns false for an abort as well as for a failure;
 * progress_.Aborted() tells them apart, and after an abort the bytes written so far are kept.
 */
#include "tools/RawCutter.h"

#include "analysis/RecordingState.h"
#include "shell/EngineHost.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The suffix goes in front of the last extension and the folder part stays: a/rec.ts with "_split"
// gives a/rec_split.ts, and a/rec gives a/rec_split.
QString WithExtensionSuffix(const QString& Name, const QString& Suffix)
{
    const QFileInfo info(Name);
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return Name.left(Name.size() - extension.size()) + Suffix + extension;
}

} // namespace

TRawCutter::TRawCutter(TRecordingState& State, TToolTexts Texts) : TStreamTool(State, std::move(Texts)) {}

// True means only that the file could be opened. When no packet start is detected, PacketSize and
// FirstPacketPosition keep their defaults, so the caller has to look at them.
bool TRawCutter::Inspect(const QString& FileName, TRawCutterFile& File)
{
    File = TRawCutterFile{};
    TTSPacketReader reader;
    if (!OpenSource(reader, FileName))
        return false;
    File.FileSize = reader.FileSize();
    if (reader.DetectPacketStart()) {
        File.PacketSize = reader.FilePacketSize();
        File.FirstPacketPosition = reader.PacketPosition();
    }
    reader.SetActive(false);
    return true;
}

// Counts whole packets only: 1,000 bytes from offset 10 in packets of 188 give 990 / 188 = 5, and
// the last 50 bytes are not counted.
int64_t TRawCutter::TotalPacketsFor(int64_t FileSize, int64_t StartOffset, int PacketSize)
{
    if (PacketSize <= 0 || FileSize <= StartOffset)
        return 0;
    return (FileSize - StartOffset) / PacketSize;
}

// The result is rounded to the nearest whole MiB, an exact half to the even number, so it is a
// figure for display and not an exact size.
int64_t TRawCutter::SizeMiB(int64_t From, int64_t To, int PacketSize)
{
    return RoundDivHalfEven((To - From) * PacketSize, MiB);
}

// The counterpart of SizeMiB, also rounded: 10 MiB in packets of 188 bytes are 10,485,760 / 188 =
// 55,775.3, so To becomes From + 55,775. PacketSize is the divisor and must not be 0.
int64_t TRawCutter::ToForSize(int64_t From, int64_t Size, int PacketSize)
{
    return From + RoundDivHalfEven(Size * MiB, PacketSize);
}

// To may equal TotalPackets but From may not. A file without packets therefore has no valid range,
// not even 0 to 0.
bool TRawCutter::IsValidRange(int64_t From, int64_t To, int64_t TotalPackets)
{
    return From >= 0 && From <= To && From < TotalPackets && To <= TotalPackets;
}

// Works out the range and part size for a preset. An Index outside 1 to 7 keeps the given From and
// To, apart from the limits applied at the end.
TRawCutPreset TRawCutter::QuickSelect(int Index, int64_t From, int64_t To, int64_t TotalPackets, int PacketSize)
{
    TRawCutPreset p{From, To, 0, false};
    // Keeps the divisions below defined while no packet size is known.
    const int64_t ps = std::max(PacketSize, 1);
    switch (Index) {
    case 1:
        p.From = 0;
        p.To = 10'485'760 / ps;
        break;
    case 2:
        p.From = 0;
        p.To = 20'971'520 / ps;
        break;
    case 3:
        p.From = TotalPackets - 10'485'760 / ps;
        p.To = TotalPackets;
        break;
    case 4:
        p.From = TotalPackets - 20'971'520 / ps;
        p.To = TotalPackets;
        break;
    case 5:
    case 6:
    case 7:
        p.From = 0;
        p.To = TotalPackets;
        // The shift gives 1, 2 and 4 GiB for 5, 6 and 7, and needs 64 bits because 4 GiB does not
        // fit an int. Rounding down to whole packets keeps a part within that size: 1 GiB in
        // packets of 188 bytes is 5,711,392 packets.
        p.SplitPackets = (int64_t(1'073'741'824) << (Index - 5)) / ps;
        p.ReadOnly = true;
        break;
    default:
        break;
    }
    // Short files need both limits: with 1,000 packets of 188 bytes, preset 1 asks for To 55,775
    // and gets 1,000, and preset 3 starts at -54,775 and gets 0.
    p.To = std::min(p.To, TotalPackets);
    p.From = std::max<int64_t>(p.From, 0);
    return p;
}

QString TRawCutter::CuttedName(const QString& Source)
{
    return WithExtensionSuffix(Source, QStringLiteral("_cutted"));
}

QString TRawCutter::SplitName(const QString& Source)
{
    return WithExtensionSuffix(Source, QStringLiteral("_split"));
}

// K counts from 0, so rec.ts begins with rec_000.ts.
QString TRawCutter::PartName(const QString& Target, int64_t K)
{
    // Three digits up to 999; part 1,000 and later take as many as they need.
    return WithExtensionSuffix(Target, QStringLiteral("_") + QStringLiteral("%1").arg(K, 3, 10, QLatin1Char('0')));
}

// Rounds up so that the remainder gets a part of its own: 1,000 bytes in parts of 2 x 188 = 376
// bytes give (1,000 + 375) / 376 = 3, the last part holding 248 bytes. Parts are counted from byte
// 0 of the file, without a start offset.
int64_t TRawCutter::PartCount(int64_t FileSize, int PacketSize, int64_t SplitPackets)
{
    const int64_t partBytes = SplitPackets * PacketSize;
    if (partBytes <= 0 || FileSize <= 0)
        return 0;
    return (FileSize + partBytes - 1) / partBytes;
}

// Asks one question for all targets together, and only when at least one of them is an existing
// file. A set OnConfirmOverwrite replaces the dialog, and its answer is final.
bool TRawCutter::ConfirmOverwrite(const QStringList& Targets)
{
    // A device or pipe is written as it is: nothing of it is replaced.
    if (std::none_of(Targets.begin(), Targets.end(), [](const QString& t) { return QFileInfo(t).isFile(); }))
        return true;
    const QString question = texts_.Table("FileAlreadyExistsText", "File already exists!") + QStringLiteral("\r") +
                             texts_.Table("OverwriteText", "Do you want to overwrite?");
    if (OnConfirmOverwrite)
        return OnConfirmOverwrite(*this, question);
    return Host().StyledMessageDlg(question, false) == TModalResult::mrYes;
}

// Copies up to Count bytes from where Source stands now; the caller does any seeking. ProgressBase
// and ProgressMax affect the display only, so a split can show one progress over all its parts.
bool TRawCutter::CopyBytes(QFile& Source, TOutputGroup::TFile& File, int64_t Count, int PacketSize, int64_t ProgressBase,
                           int64_t ProgressMax)
{
    std::vector<uint8_t>& buffer = state_.CopyBuffer();
    // Blocks of whole packets: a copy stopped between two of them ends on a packet's end.
    const int64_t block = PacketSize > 0 ? static_cast<int64_t>(buffer.size()) / PacketSize * PacketSize : 0;
    if (block <= 0)
        return Fail(QStringLiteral("Packets of %1 bytes do not fit the copy buffer").arg(PacketSize));
    while (Count > 0) {
        const int64_t want = std::min<int64_t>(Count, block);
        const qint64 got = Source.read(reinterpret_cast<char*>(buffer.data()), want);
        if (got < 0) {
            Log(QStringLiteral("Cannot read \"%1\": %2").arg(Source.fileName(), Source.errorString()));
            return Fail(QStringLiteral("Raw paket copy exception error!"));
        }
        // The end of the source is no error, even with Count not used up: the last part of a split
        // is asked for at full size and ends here.
        if (got == 0)
            break;
        if (!File.Write(buffer.data(), got))
            return Fail(File.ErrorText());
        Count -= got;
        ProgressBase += got;
        progress_.Show(ProgressBase, ProgressMax);
        // Asked after the block has been written and counted, so an abort loses nothing that was
        // read.
        if (progress_.Breathe())
            return false;
    }
    return true;
}

bool TRawCutter::CopyRange(const QString& Source, const QString& Target, int64_t From, int64_t To, int Offset, int PacketSize)
{
    const int64_t fileSize = QFileInfo(Source).size();
    const int64_t total = TotalPacketsFor(fileSize, Offset, PacketSize);
    // Offset has to be smaller than one packet, as a larger one would skip whole packets and shift
    // the numbering.
    if (PacketSize <= 0 || Offset < 0 || Offset >= std::max(PacketSize, 1) || !IsValidRange(From, To, total))
        return Fail(QStringLiteral("Packets %1 to %2 are not a range of the %3 packets of \"%4\"").arg(From).arg(To).arg(total).arg(Source));
    TOutputGroup output({Source});
    const QString refused = output.CheckTarget(Target);
    if (!refused.isEmpty())
        return Fail(refused);
    if (!ConfirmOverwrite({Target}))
        return false;
    QFile source(Source);
    if (!source.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Cannot open \"%1\": %2").arg(Source, source.errorString()));
    TOutputGroup::TFile* file = output.Create(Target);
    if (!file)
        return Fail(output.ErrorText());
    const int64_t start = From * PacketSize + Offset;
    // To is included: From 2 to To 4 with Offset 4 and 188 bytes runs from byte 380 to byte 944,
    // which is 3 packets. The file size is the limit because To may equal the packet total, one
    // beyond the last packet's index.
    const int64_t end = std::min((To + 1) * PacketSize + Offset, fileSize);
    progress_.Begin(QStringLiteral("Raw packet copy"), true);
    const bool copied = source.seek(start) ? CopyBytes(source, *file, end - start, PacketSize, 0, end - start)
                                           : Fail(QStringLiteral("Cannot read \"%1\": %2").arg(Source, source.errorString()));
    progress_.End();
    // An abort goes on from here to keep the packets copied so far; any other failure ends the
    // run.
    if (!copied && !progress_.Aborted())
        return false;
    const int64_t written = file->Size();
    if (!KeepWritten(output))
        return false;
    PlaySound(QStringLiteral("DONE"));
    const QString name = QFileInfo(Target).fileName();
    const QString packets = QString::number(written / PacketSize);
    if (progress_.Aborted())
        Host().WarningDlg(AbortedText() + QStringLiteral("\r") +
                          TToolTexts::Substitute(texts_.ChooseGerman("%s holds only the first %d packets of the range.",
                                                                     "%s enthält nur die ersten %d Pakete des Bereichs."),
                                                 {{"%s", name}, {"%d", packets}}));
    else
        Host().InformationDlg(TToolTexts::Substitute(texts_.ChooseGerman("Raw packet copy finished:\r%s holds %d packets.",
                                                                         "Raw-Paketkopie beendet:\r%s enthält %d Pakete."),
                                                     {{"%s", name}, {"%d", packets}}));
    return true;
}

// Shared end of a range copy and a split, reached when all was copied or the run was aborted.
// Commit comes first, so the abort is logged only once the files are really kept.
bool TRawCutter::KeepWritten(TOutputGroup& Output)
{
    // Cancelled and confirmed: what was written so far is kept, and takes its name only now, complete.
    if (!Output.Commit())
        return Fail(Output.ErrorText());
    if (progress_.Aborted()) {
        Log(AbortedText());
        Host().ShowText();
    }
    return true;
}

bool TRawCutter::RawSplitFile(const QString& Source, const QString& Target, int PacketSize, int64_t SplitPackets)
{
    QFile source(Source);
    if (!source.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Cannot open \"%1\": %2").arg(Source, source.errorString()));
    const int64_t size = source.size();
    const int64_t parts = PartCount(size, PacketSize, SplitPackets);
    if (parts <= 0)
        return Fail(QStringLiteral("\"%1\" holds nothing to split").arg(Source));
    TOutputGroup output({Source});
    QStringList names;
    // Every part name is checked before the question is asked and before the first part is
    // created, so a refused name leaves nothing half done.
    for (int64_t k = 0; k < parts; ++k) {
        names << PartName(Target, k);
        const QString refused = output.CheckTarget(names.back());
        if (!refused.isEmpty())
            return Fail(refused);
    }
    if (!ConfirmOverwrite(QStringList{Target} + names))
        return false;
    progress_.Begin(QStringLiteral("Raw packet splitting"), true);
    const int64_t partBytes = SplitPackets * PacketSize;
    bool copied = true;
    // There is no seek between parts: each CopyBytes call goes on reading where the one before it
    // stopped, so the parts must be written in order.
    for (int64_t k = 0; k < parts && copied; ++k) {
        TOutputGroup::TFile* file = output.Create(names[static_cast<int>(k)]);
        if (!file) {
            copied = Fail(output.ErrorText());
        } else if (!CopyBytes(source, *file, partBytes, PacketSize, k * partBytes, size)) {
            // Stopped by the person: the finished parts and what the one under way holds so far are kept.
            copied = false;
        } else if (file->close(); file->Failed()) {
            copied = Fail(file->ErrorText());
        }
    }
    progress_.End();
    if (!copied && !progress_.Aborted())
        return false;
    // Files are created in the order of names, so the index of the last created file is also its
    // part number; -1 means that none was created.
    const int64_t lastPart = static_cast<int64_t>(output.Files().size()) - 1;
    const int64_t lastBytes = lastPart >= 0 ? output.Files().back()->Size() : 0;
    if (!KeepWritten(output))
        return false;
    const auto partName = [&](int64_t K) { return QFileInfo(names[static_cast<int>(K)]).fileName(); };
    if (!progress_.Aborted())
        Host().InformationDlg(TToolTexts::Substitute(texts_.ChooseGerman("Raw packet splitting finished:\r%n parts, %s to %e.",
                                                                         "Raw-Paketteilung beendet:\r%n Teile, %s bis %e."),
                                                     {{"%n", QString::number(parts)}, {"%s", partName(0)}, {"%e", partName(parts - 1)}}));
    else if (lastPart >= 0)
        Host().WarningDlg(AbortedText() + QStringLiteral("\r") +
                          TToolTexts::Substitute(texts_.ChooseGerman("%s is the last part written and holds only %d packets.",
                                                                     "%s ist der letzte geschriebene Teil und enthält nur %d Pakete."),
                                                 {{"%s", partName(lastPart)}, {"%d", QString::number(lastBytes / PacketSize)}}));
    return true;
}

QString TRawCutter::AbortedText() const
{
    return texts_.Table("ProcessAbortedText", "Process aborted!");
}

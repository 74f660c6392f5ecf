#include "repair/BatchList.h"

#include "analysis/LastSession.h"
#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "shell/LanguageStringDB.h"
#include "timeline/sTimeLine.h"
#include "toolkit/HexText.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int JobFixedLines = 7;

QString HexField(uint64_t Value, int Digits)
{
    return QString::fromStdString(HexText(Value, {.Width = Digits, .Cut = true}));
}

QStringList SplitLines(const QString& Text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << Text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < Text.size())
        lines << Text.mid(start);
    return lines;
}

bool ParseCount(const QString& Text, int Max, int& Value)
{
    bool ok = false;
    Value = Text.trimmed().toInt(&ok);
    return ok && Value >= 0 && Value <= Max;
}

bool ParseHex(const QString& Text, int64_t& Value)
{
    if (Text.isEmpty())
        return false;
    bool ok = false;
    const uint64_t v = Text.toULongLong(&ok, 16);
    Value = static_cast<int64_t>(v);
    return ok;
}

bool ParseCutLine(const QString& Line, int64_t& Start, int64_t& End)
{
    if (Line.size() < 27)
        return false;
    const std::string start = Line.mid(0, 12).toStdString();
    const std::string end = Line.mid(15, 12).toStdString();
    if (!IsValidTimeText(start) || !IsValidTimeText(end))
        return false;
    Start = TimeTextToPcr(start);
    End = TimeTextToPcr(end);
    return true;
}

// Reads the job at Line; false when it does not fit. Next is the line after it.
bool ReadJob(const QStringList& Lines, int Line, TBatchEntry& Entry, int& Next)
{
    const int total = static_cast<int>(Lines.size());
    if (total - Line < 4)
        return false;
    int n = 0;
    if (!ParseCount(Lines[Line], MaxBatchInputLines, n) || n < 1)
        return false;
    // n input lines, then the cut count, CUTLIST and the PID line; the cut lines and the stream PIDs behind.
    if (total - Line < n + JobFixedLines)
        return false;
    TBatchEntry e;
    e.InputLineCount = n;
    e.OutputFileName = Lines[Line + 1];
    bool ok = false;
    e.SourceSize = Lines[Line + 2].trimmed().toLongLong(&ok);
    if (!ok || e.SourceSize < 0)
        return false;
    for (int i = 0; i < n; ++i)
        e.InputLines[static_cast<size_t>(i)] = Lines[Line + 3 + i];
    int m = 0;
    if (!ParseCount(Lines[Line + 3 + n], MaxBatchCutLines, m))
        return false;
    if (Lines[Line + 4 + n].trimmed().toUpper() != QLatin1String("CUTLIST"))
        return false;
    if (total - Line < n + m + JobFixedLines)
        return false;
    int64_t videoPid = 0;
    if (!ParseHex(Lines[Line + 5 + n].left(4), videoPid) || videoPid > 0x1FFF)
        return false;
    e.VideoPid = static_cast<int32_t>(videoPid);
    e.CutCount = m;
    for (int i = 0; i < m; ++i)
        if (!ParseCutLine(Lines[Line + 6 + n + i], e.CutStarts[static_cast<size_t>(i)], e.CutEnds[static_cast<size_t>(i)]))
            return false;
    e.StreamPidLine = Lines[Line + 6 + n + m];
    Entry = e;
    Next = Line + n + m + JobFixedLines;
    return true;
}

QString DecodeText(const QByteArray& Bytes)
{
    if (Bytes.startsWith("\xFF\xFE")) {
        const qsizetype units = (Bytes.size() - 2) / 2;
        QString text(units, Qt::Uninitialized);
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(Bytes[2 + 2 * i]) |
                                                  (static_cast<uint8_t>(Bytes[3 + 2 * i]) << 8)));
        return text;
    }
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    return DecodeWindows1252(Bytes);
}

} // namespace

bool TBatchList::ReadTextLines(const QString& FileName, QStringList& Lines)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Lines = SplitLines(DecodeText(file.readAll()));
    return true;
}

bool TBatchList::Load()
{
    Lines.clear();
    return ReadTextLines(fileName_, Lines);
}

bool TBatchList::Save() const
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : Lines) {
        for (const QChar c : line + QStringLiteral("\r\n")) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    }
    return TOutputDevice::SaveBytes(fileName_, bytes, true).Ok();
}

bool TBatchList::IsBatchFile(const QString& FileName)
{
    if (!FileName.toLower().endsWith(QLatin1String(".tsb")))
        return false;
    QStringList lines;
    return ReadTextLines(FileName, lines) && !lines.isEmpty() &&
           lines[0].toUpper().startsWith(QLatin1String("QVTR_BATCH_V"));
}

double TBatchList::BatchFileVersion(const QString& Header)
{
    QString kept;
    for (const QChar c : Header.mid(12))
        if (c.isDigit() || c == QLatin1Char('.'))
            kept += c;
    const QStringList parts = kept.split(QLatin1Char('.'));
    const double major = parts.value(0).toInt();
    const double minor = parts.size() > 1 ? parts[1].toInt() : 0;
    return major + minor / 1000.0;
}

bool TBatchList::HasValidHeader() const
{
    return !Lines.isEmpty() && Lines[0].toUpper().startsWith(QLatin1String("QVTR_BATCH_V")) &&
           BatchFileVersion(Lines[0]) >= MinimumVersion - 1e-9;
}

std::vector<TBatchEntry> TBatchList::ReadJobs(const QStringList& Lines, std::vector<TBatchJobSpan>* Spans)
{
    std::vector<TBatchEntry> jobs;
    if (Spans)
        Spans->clear();
    int line = 1;
    TBatchEntry entry;
    for (int next = 0; ReadJob(Lines, line, entry, next); line = next) {
        jobs.push_back(entry);
        if (Spans)
            Spans->push_back({line, next - line});
    }
    return jobs;
}

bool TBatchList::ParseBatchJob(int Index, const QStringList& Lines, TBatchEntry& Entry)
{
    if (Index < 0)
        return false;
    int line = 1;
    for (int i = 0, next = 0; ReadJob(Lines, line, Entry, next); ++i, line = next)
        if (i == Index)
            return true;
    return false;
}

bool TBatchList::ParseBatchJob(int Index, TBatchEntry& Entry) const
{
    return ParseBatchJob(Index, Lines, Entry);
}

bool TBatchList::IsOutputInBatchList(const QString& OutputFileName) const
{
    TBatchList list(fileName_);
    if (!NativeExists(fileName_) || !list.Load() || !list.HasValidHeader())
        return false;
    for (const TBatchEntry& job : ReadJobs(list.Lines))
        if (job.OutputFileName.compare(OutputFileName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList TBatchList::JobLines(const TBatchJob& Job)
{
    QStringList lines;
    lines << QString::number(Job.InputLines.size()) << Job.OutputFileName << QString::number(Job.SourceSize);
    lines << Job.InputLines;
    lines << QString::number(Job.Cuts.size()) << QStringLiteral("CUTLIST");
    lines << HexField(static_cast<uint64_t>(Job.VideoPid), 4) + QLatin1Char(',') + HexField(static_cast<uint64_t>(Job.FirstPcr), 16) +
                 QLatin1Char(',') + HexField(static_cast<uint64_t>(Job.ClockOffset), 16);
    for (const auto& [in, out] : Job.Cuts)
        lines << QString::fromStdString(PcrToTimeTextNoSign(in)) + QStringLiteral(" - ") +
                     QString::fromStdString(PcrToTimeTextNoSign(out));
    QString pids;
    for (const int32_t pid : Job.StreamPids)
        pids += HexField(static_cast<uint64_t>(pid > 0 ? pid : 0), 4);
    lines << pids;
    return lines;
}

bool TBatchList::AppendBatchJob(const TBatchJob& Job)
{
    if (Job.InputLines.isEmpty() || Job.InputLines.size() > MaxBatchInputLines ||
        static_cast<int>(Job.Cuts.size()) > MaxBatchCutLines)
        return false;
    if (!NativeExists(fileName_) || !Load() || Lines.isEmpty())
        Lines = QStringList{QString::fromLatin1(Header)};
    Lines << JobLines(Job);
    return Save();
}

bool TBatchList::DeleteBatchJob(int Index)
{
    return RemoveJobs({Index});
}

bool TBatchList::RemoveJobs(const std::vector<int>& Indexes)
{
    std::vector<TBatchJobSpan> spans;
    ReadJobs(Lines, &spans);
    bool any = false;
    for (int i = static_cast<int>(spans.size()) - 1; i >= 0; --i) {
        if (std::find(Indexes.begin(), Indexes.end(), i) == Indexes.end())
            continue;
        Lines.remove(spans[static_cast<size_t>(i)].FirstLine, spans[static_cast<size_t>(i)].LineCount);
        any = true;
    }
    if (!any)
        return false;
    bool jobLinesLeft = false;
    for (int i = 1; i < Lines.size(); ++i)
        jobLinesLeft = jobLinesLeft || !Lines[i].trimmed().isEmpty();
    return jobLinesLeft ? Save() : DeleteFile();
}

bool TBatchList::DeleteFile() const
{
    // Gone already counts as deleted.
    return NativeRemove(fileName_) || (!NativeExists(fileName_) && !NativeIsSymLink(fileName_));
}

QString TBatchList::PathFromLine(const QString& Line)
{
    QString path = Line;
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool TBatchList::ParseMultiFileLine(const QString& Line, QString& FileName, int64_t& StartByte, int64_t& EndByte)
{
    if (Line.size() < 39 || Line[36] != QLatin1Char('"') || !Line.endsWith(QLatin1Char('"')))
        return false;
    int64_t index = 0;
    if (!ParseHex(Line.left(4), index) || !ParseHex(Line.mid(4, 16), StartByte) || !ParseHex(Line.mid(20, 16), EndByte))
        return false;
    FileName = PathFromLine(Line.mid(37, Line.size() - 38));
    return !FileName.isEmpty();
}

TBatchJob TBatchList::DescribeRecording(const TRecordingState& State, const TsTimeLine& TimeLine,
                                        const QString& RecordingFileName, const QString& OutputFileName,
                                        int32_t VideoPid, int64_t ClockOffset)
{
    TBatchJob job;
    job.OutputFileName = OutputFileName;
    job.SourceSize = State.SourceSize > 0 ? State.SourceSize : QFileInfo(RecordingFileName).size();
    QStringList listLines;
    if (State.MultiFileMode && ReadTextLines(State.MultiFileListName, listLines)) {
        const QString sideFile = QFileInfo(State.PatPmtFileName).fileName().toLower();
        for (int i = 1; i < listLines.size(); ++i)
            if (sideFile.isEmpty() || !listLines[i].toLower().contains(sideFile))
                job.InputLines << listLines[i];
    } else {
        job.InputLines << RecordingFileName;
    }
    job.VideoPid = VideoPid;
    job.FirstPcr = State.FirstPcr;
    job.ClockOffset = ClockOffset;
    const TSliceCollection& slices = TimeLine.Slices();
    for (int i = 0; i < slices.Count(); ++i)
        if (const TSliceItem* slice = slices.GetSlice(i))
            job.Cuts.emplace_back(slice->Slice_In_PCR(), slice->Slice_Out_PCR());
    job.StreamPids[0] = VideoPid;
    const TStreamSlots& streams = State.StreamSlots;
    for (int i = 0; i < StreamSlotCount; ++i) {
        const TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(i)];
        job.StreamPids[static_cast<size_t>(1 + i)] = a.Pid > 0 && a.Enabled ? a.Pid : 0;
        const TTextInfo& t = streams.TextStreams[static_cast<size_t>(i)];
        job.StreamPids[static_cast<size_t>(5 + i)] = t.Pid > 0 && t.Enabled ? t.Pid : 0;
    }
    return job;
}

bool TBatchList::LoadJobCutList(TRecordingState& State, TsTimeLine& TimeLine, const TBatchEntry* Job)
{
    if (!Job || Job->CutCount <= 0) {
        TimeLine.ClearSlices();
        TimeLine.NewSlice(QStringLiteral("1"), TimeLine.MinPCR(), TimeLine.MaxPCR());
        return false;
    }
    std::vector<std::pair<int64_t, int64_t>> cuts;
    const int count = std::min(Job->CutCount, MaxBatchCutLines);
    for (int i = 0; i < count; ++i)
        cuts.emplace_back(Job->CutStarts[static_cast<size_t>(i)], Job->CutEnds[static_cast<size_t>(i)]);
    if (TLastSession(State).LoadJobCutList(TimeLine, cuts))
        return true;
    // Areas that do not fit the recording as it reads now: a part of them would cut the wrong stretch.
    State.Log(QStringLiteral("Cut list of the batch job does not fit the recording, the whole recording is kept"));
    TimeLine.ClearSlices();
    TimeLine.NewSlice(QStringLiteral("1"), TimeLine.MinPCR(), TimeLine.MaxPCR());
    return false;
}

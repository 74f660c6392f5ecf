#include "shell/LogLines.h"

#include "platform/FailureText.h"
#include "platform/OutputDevice.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryFile>

#include <utility>

namespace {

// The log file's encoding of one line: UTF-16 little-endian, then CR LF.
void AppendEncodedLine(QByteArray& Bytes, const QString& Line)
{
    for (const QChar c : Line) {
        const char16_t u = c.unicode();
        Bytes.append(static_cast<char>(u & 0xFF));
        Bytes.append(static_cast<char>(u >> 8));
    }
    Bytes.append("\r\0\n\0", 4);
}

constexpr qsizetype WriteChunk = 1 << 20;

} // namespace

TLogLines::TLogLines() = default;

TLogLines::~TLogLines() = default;

void TLogLines::AddLaterLines(int Count, std::function<QStringList()> Fill)
{
    FillLaterLines();
    if (Count <= 0)
        return;
    // Filled before any of them could move out of memory: the oldest lines go first, and these are the newest.
    fillAt_ = this->Count();
    fillCount_ = Count;
    for (int i = 0; i < Count; ++i)
        lines_.append(QString());
    fill_ = std::move(Fill);
    if (lines_.size() > MemoryLines)
        MoveOldestToFile();
}

void TLogLines::FillLaterLines() const
{
    if (!fill_)
        return;
    // Taken out before it runs: a read of the log inside it finds nothing left to fill.
    const std::function<QStringList()> fill = std::exchange(fill_, nullptr);
    const QStringList filled = fill();
    const int64_t first = fillAt_ - movedOut_;
    for (int i = 0; i < fillCount_ && i < filled.size(); ++i)
        if (first + i >= 0 && first + i < lines_.size())
            lines_[static_cast<qsizetype>(first + i)] = filled[i];
}

void TLogLines::ClearLog()
{
    fill_ = nullptr;
    lines_.clear();
    movedLines_.reset();
    movedOut_ = 0;
    ++generation_;
}

void TLogLines::RemoveLines(TMark From, TMark To)
{
    if (From.Generation != generation_ || To.Generation != generation_ || From.Line < 0 || To.Line > Count() ||
        From.Line >= To.Line)
        return;
    FillLaterLines();
    int64_t from = From.Line;
    // The file holds the oldest lines: it goes as a whole when the range starts at the first line and covers
    // it; otherwise only the lines still in memory go.
    if (from < movedOut_) {
        if (from != 0 || To.Line < movedOut_) {
            from = movedOut_;
        } else {
            movedLines_.reset();
            const int64_t moved = movedOut_;
            movedOut_ = 0;
            lines_.remove(0, static_cast<qsizetype>(To.Line - moved));
            return;
        }
    }
    if (from < To.Line)
        lines_.remove(static_cast<qsizetype>(from - movedOut_), static_cast<qsizetype>(To.Line - from));
}

QString TLogLines::Text() const
{
    FillLaterLines();
    QString text;
    for (const QString& line : lines_) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

void TLogLines::MoveOldestToFile()
{
    FillLaterLines();
    if (!movedLines_) {
        movedLines_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tevaro-log-XXXXXX"));
        if (!movedLines_->open()) {
            // Nowhere to put them: the log keeps its lines in memory rather than lose any.
            movedLines_.reset();
            return;
        }
    }
    const qsizetype half = MemoryLines / 2;
    QByteArray bytes;
    for (qsizetype i = 0; i < half; ++i)
        AppendEncodedLine(bytes, lines_[i]);
    if (!movedLines_->seek(movedLines_->size()) || movedLines_->write(bytes) != bytes.size())
        return;
    lines_.remove(0, half);
    movedOut_ += half;
}

bool TLogLines::WriteFileBytes(const std::function<bool(const QByteArray&)>& Sink) const
{
    FillLaterLines();
    bool ok = Sink(QByteArray("\xFF\xFE", 2));
    if (ok && movedLines_) {
        ok = movedLines_->flush() && movedLines_->seek(0);
        while (ok && !movedLines_->atEnd()) {
            const QByteArray chunk = movedLines_->read(WriteChunk);
            ok = !chunk.isEmpty() && Sink(chunk);
        }
    }
    QByteArray bytes;
    for (qsizetype i = 0; ok && i < lines_.size(); ++i) {
        AppendEncodedLine(bytes, lines_[i]);
        if (bytes.size() >= WriteChunk || i + 1 == lines_.size()) {
            ok = Sink(bytes);
            bytes.clear();
        }
    }
    return ok;
}

QByteArray TLogLines::FileBytes() const
{
    QByteArray all;
    WriteFileBytes([&all](const QByteArray& Bytes) {
        all += Bytes;
        return true;
    });
    return all;
}

TOutcome<> TLogLines::SaveToFile(const QString& FileName) const
{
    TOutputDevice file(FileName);
    if (file.Create() && WriteFileBytes([&file](const QByteArray& Bytes) { return file.write(Bytes) == Bytes.size(); }) &&
        file.Commit())
        return {};
    return file.Failure();
}

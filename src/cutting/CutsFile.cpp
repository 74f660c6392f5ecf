/*
 * Turns a cutting list into the bytes of a text file and reads such bytes back, without opening
 * any file itself. Parse fills a separate TParsed, so a caller can look at Ok before it takes over
 * the slices. Both directions share one layout in which fields are found by character position, so
 * a changed width in Format needs the same change in Parse. Parse stops at the first error and
 * puts the reason in Error.
 */
#include "cutting/CutsFile.h"

#include "analysis/StreamTimings.h"
#include "timeline/SliceCollection.h"
#include "toolkit/HexText.h"
#include "toolkit/TimeHelpers.h"

#include <QStringList>

namespace {

QString HexField(int64_t Value, int Digits)
{
    // Negative values come out as their two's complement, as the 64-bit field holds them.
    return QString::fromStdString(HexText(Value, {.Width = Digits}));
}

bool ReadHexField(const QString& Text, int64_t& Value, QString& Error)
{
    bool ok = false;
    const quint64 v = Text.toULongLong(&ok, 16);
    // A sign is refused even where the conversion takes one. Sixteen F digits are accepted and
    // become -1 below, which undoes HexField.
    if (!ok || Text.startsWith(QLatin1Char('+')) || Text.startsWith(QLatin1Char('-'))) {
        Error = QStringLiteral("'$%1' is not a valid integer value").arg(Text);
        return false;
    }
    Value = static_cast<int64_t>(v);
    return true;
}

int64_t TimeField(const QString& Line, int From)
{
    return TimeTextToPcr(Line.mid(From, 12).toStdString());
}

} // namespace

QByteArray TCutsFile::Format(const THeader& Header, const TSliceCollection& Slices)
{
    QByteArray out;
    out += (HexField(Header.VideoPid, 4) + QLatin1Char(',') + HexField(Header.FirstPcr, 16) + QLatin1Char(',') +
            HexField(Header.StartPts, 16))
               .toLatin1();
    out += "\r\n";
    for (int i = 0; i < Slices.Count(); ++i) {
        const TSliceItem* s = Slices.GetSlice(i);
        out += QByteArray::fromStdString(PcrToTimeTextNoSign(s->Slice_In_PCR()));
        out += " - ";
        out += QByteArray::fromStdString(PcrToTimeTextNoSign(s->Slice_Out_PCR()));
        out += "\r\n";
    }
    return out;
}

TCutsFile::TParsed TCutsFile::Parse(const QByteArray& Content, int64_t MaxPCR)
{
    TParsed result;
    QStringList lines = QString::fromLatin1(Content).split(QStringLiteral("\n"));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // The line break after the last line opens no further line, and blank lines behind the last area (an
    // editor's habit) add none.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) {
        result.Error = QString::fromLatin1(FormatError);
        return result;
    }
    const QString header = lines.first().trimmed();
    // 4 + 1 + 16 + 1 + 16 characters: the fields start at 0, 5 and 22, with one separator between
    // them.
    if (header.size() != 38) {
        result.Error = QString::fromLatin1(FormatError);
        return result;
    }
    int64_t pid = 0;
    if (!ReadHexField(header.mid(0, 4), pid, result.Error) ||
        !ReadHexField(header.mid(5, 16), result.Header.FirstPcr, result.Error) ||
        !ReadHexField(header.mid(22, 16), result.Header.StartPts, result.Error))
        return result;
    result.Header.VideoPid = static_cast<int>(pid);

    if (lines.size() - 1 > MaxCutAreas) {
        result.Error = QString::fromLatin1(FormatError) +
                       QStringLiteral("\rLine %1: a cutting list holds %2 areas at most").arg(MaxCutAreas + 2).arg(MaxCutAreas);
        return result;
    }
    int64_t previousOut = 0;
    for (int k = 1; k < lines.size(); ++k) {
        const QString& line = lines[k];
        const int64_t in = TimeField(line, 0);
        // Twelve characters of in time and three of " - " put the out time at 15.
        const int64_t out = TimeField(line, 15);
        QString fault;
        // An area may start exactly where the one before it ended. Without k > 1, a negative first
        // in point would be reported as an overlap. As out is not below in by the last test,
        // checking in against 0 and out against MaxPCR bounds both ends.
        if (out < in)
            fault = QStringLiteral("ends before it starts");
        else if (k > 1 && in < previousOut)
            fault = QStringLiteral("overlaps the area before it");
        else if (in < 0 || out > MaxPCR)
            fault = QStringLiteral("lies outside the recording");
        if (!fault.isEmpty()) {
            result.Error = QString::fromLatin1(FormatError) + QStringLiteral("\rLine %1: the area %2").arg(k + 1).arg(fault);
            // Areas read before the bad one are dropped, so a refused file yields no partial list.
            result.Slices.clear();
            return result;
        }
        result.Slices.emplace_back(in, out);
        previousOut = out;
    }
    result.Ok = true;
    return result;
}

#include "analysis/TeletextProgrammes.h"

#include "analysis/RecordingState.h"
#include "analysis/TeletextPageScanner.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SystemHelpers.h"
#include "shell/EngineHost.h"
#include "shell/LanguageStringDB.h"
#include "toolkit/TimeHelpers.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

namespace {

constexpr double MinutesPerDay = 1440.0;
constexpr double TenMinutes = 10.0 / MinutesPerDay;
constexpr int MaxHeaderReads = 10;
constexpr int MaxAttempts = 4;
constexpr int MaxDescriptionReads = 12;

QString DateTimeText(double Value, const char* Format)
{
    return TLanguageStringDB::QDateTimeFromDateTime(Value).toString(QString::fromLatin1(Format));
}

// 1-based Copy of Pascal: Count characters from From, clipped to the text.
QString Copy(const QString& Text, int From, int Count)
{
    if (Count <= 0 || From > Text.size())
        return {};
    if (From < 1) {
        Count += From - 1;
        From = 1;
    }
    return Text.mid(From - 1, Count);
}

QStringList PageLines(const QString& Page)
{
    QStringList lines = Page.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString Line(const QStringList& Lines, int Index)
{
    return Index >= 0 && Index < Lines.size() ? Lines.at(Index) : QString();
}

bool IsEmptyPage(const QString& Page)
{
    for (const QString& line : PageLines(Page))
        if (!line.trimmed().isEmpty() && line.trimmed() != QLatin1String("?"))
            return false;
    return true;
}

double DatePart(double DateTime)
{
    return std::floor(DateTime);
}

bool SameProgramme(const TTeletextMovieInfos& A, const TTeletextMovieInfos& B)
{
    return A.Title == B.Title && A.Start == B.Start && A.End == B.End;
}

} // namespace

TTeletextProgrammes::TTeletextProgrammes(TRecordingState& State, const TTeleTextIDDB& TeletextIds,
                                         TPageReader ReadTeletextPageAt)
    : state_(State)
    , ids_(TeletextIds)
    , readPage_(std::move(ReadTeletextPageAt))
{
}

bool TTeletextProgrammes::FillTeletextMovies(int Index, int64_t PacketCount)
{
    if (!ids_.Contains(Index))
        return false;
    const TTeleTextID& id = ids_[Index];
    TTeletextMovieList& movies = state_.TeletextMovies;
    movies.Channel = id.ChannelName;
    movies.Country.Set(id.CountryCode.trimmed().toUpper().left(3));
    movies.RecordingStart = TeletextHeaderDateTime(ids_, state_.TeletextHeaders.First.Text, Index);
    movies.RecordingEnd = TeletextHeaderDateTime(ids_, state_.TeletextHeaders.Last.Text, Index);
    movies.RecordingLength = movies.RecordingEnd - movies.RecordingStart;
    // Headers without a readable clock give no length; nothing may be divided by it.
    movies.PacketsPerMinute =
        movies.RecordingLength > 0 ? double(PacketCount) / (movies.RecordingLength * MinutesPerDay) : 0.0;
    movies.TotalPackets = PacketCount;
    state_.Log(QString());
    state_.Log(QStringLiteral("  Recording Details "));
    state_.Log(QStringLiteral("  Channel         : ") + movies.Channel);
    state_.Log(QStringLiteral("  Recording start : ") + DateTimeText(movies.RecordingStart, "dd.MM.yyyy hh:mm:ss"));
    state_.Log(QStringLiteral("  Recording end   : ") + DateTimeText(movies.RecordingEnd, "dd.MM.yyyy hh:mm:ss"));
    return id.ProgrammePage > 0 && movies.RecordingLength > 0;
}

void TTeletextProgrammes::AnalyseTeletextProgrammes(int Index, int64_t StartPacket, int64_t EndPacket)
{
    TTeletextMovieList& movies = state_.TeletextMovies;
    if (!ids_.Contains(Index) || !(movies.RecordingLength > 0) || !(movies.PacketsPerMinute > 0))
        return;
    TEngineHost& host = state_.Host();

    TTeletextMovieInfos& cur = CurrentMovie;
    ReadProgrammeAt(Index, cur, StartPacket + (EndPacket - StartPacket) / 2);
    if (cur.Title.isEmpty())
        return;
    int64_t before = MinutesSinceStart(cur.Start);
    const int64_t progressMax = std::llround(movies.RecordingLength * 144);
    movies.Count = 0;
    movies.AddMovie(cur);

    const auto probeAt = [&](double DateTime) {
        return static_cast<int64_t>(std::llround((DateTime - movies.RecordingStart) * MinutesPerDay *
                                                 movies.PacketsPerMinute));
    };
    int probes = 0;
    const auto nextProbe = [&]() {
        ++probes;
        host.SetProgress(probes, progressMax);
        host.ProcessMessages();
        if (probes > MaxProbes) {
            state_.Log(QStringLiteral("Teletextscan aborted [deadlock]!"));
            return false;
        }
        return !host.StopRequested();
    };

    bool deadlock = false;
    while (before > 10) {
        const int64_t probe = probeAt(movies.Movies[0].Start - TenMinutes);
        if (!nextProbe()) {
            deadlock = true;
            break;
        }
        if (probe < 0 || probe > movies.TotalPackets)
            break;
        TTeletextMovieInfos found;
        ReadProgrammeAt(Index, found, probe);
        if (found.Title.isEmpty())
            break;
        before = MinutesSinceStart(found.Start);
        // A programme that does not start before the first one listed is that one read again; cut to
        // its start it would be listed a second time with no length.
        const bool earlier = found.Start < movies.Movies[0].Start;
        found.End = movies.Movies[0].Start;
        if (earlier && !SameProgramme(found, movies.Movies[0]) && movies.Count <= 99) {
            for (int i = std::min(movies.Count, MaxTeletextMovies - 1); i > 0; --i)
                movies.Movies[static_cast<size_t>(i)] = movies.Movies[static_cast<size_t>(i - 1)];
            movies.Movies[0] = found;
            movies.Count = std::min(movies.Count + 1, MaxTeletextMovies);
        }
    }

    while (!deadlock && movies.Count > 0) {
        const TTeletextMovieInfos& last = movies.Movies[static_cast<size_t>(movies.Count - 1)];
        if (std::llround((movies.RecordingEnd - last.End) * MinutesPerDay) <= 10)
            break;
        const int64_t probe = probeAt(last.End + TenMinutes);
        if (!nextProbe())
            break;
        if (probe < 0 || probe > movies.TotalPackets)
            break;
        TTeletextMovieInfos found;
        ReadProgrammeAt(Index, found, probe);
        // The same probe would read the same page again.
        if (found.Title.isEmpty())
            break;
        if (found.Title != last.Title && movies.Count <= 99)
            movies.AddMovie(found);
    }

    for (int i = 0; i < movies.Count; ++i) {
        const TTeletextMovieInfos& m = movies.Movies[static_cast<size_t>(i)];
        state_.Log(QStringLiteral("  Show/Movie      : ") + DateTimeText(m.Start, "hh:mm") + QStringLiteral(" - ") +
                   DateTimeText(m.End, "hh:mm") + u' ' + m.Title);
    }
}

void TTeletextProgrammes::ReadProgrammeAt(int Index, TTeletextMovieInfos& Info, int64_t Position)
{
    // The title too: a probe that finds nothing must not keep the title of the one before.
    Info = TTeletextMovieInfos{};
    if (!ids_.Contains(Index) || !readPage_)
        return;
    const TTeleTextID& id = ids_[Index];
    const int e = id.TitleEndColumn;
    double base = state_.TeletextMovies.RecordingStart;
    int programmeRow = -1;
    QStringList lines;

    for (int attempt = 0; attempt < MaxAttempts && programmeRow < 0; ++attempt) {
        int64_t next = Position;
        QString page;
        bool valid = false;
        for (int read = 0; read < MaxHeaderReads && !valid; ++read) {
            if (read > 0)
                Position = next + 1;
            page = readPage_(id.ProgrammePage, next, Position);
            lines = PageLines(page);
            valid = TTeletextPageScanner::IsTeletextHeaderValid(Line(lines, 0));
        }
        base = state_.TeletextMovies.RecordingStart;
        if (valid) {
            const double headerTime = TeletextHeaderDateTime(ids_, Line(lines, 0), Index);
            if (headerTime != 0)
                base = headerTime;
        }

        const int tries = std::min(10, 1 + id.FurtherRows);
        for (int k = 0; k < tries && programmeRow < 0; ++k) {
            const int row = id.FirstRow + k;
            const QString line = Line(lines, row);
            int column = 1;
            const double start = ParseTeletextTime(line, id.TimeLayout, column);
            if (start < 0)
                continue;
            programmeRow = row;
            Info.Start = start;
            const int s = column + static_cast<int>(id.TimeLayout.size()) + 1;
            Info.Title = TrimTrailingDots(Copy(line, s, e - s));
            QString pageText;
            if (e > 0)
                pageText = DigitsOnly(Copy(line, e, 3));
            if (id.FurtherRows > 0) {
                const QString continuation = Line(lines, row + 1);
                int c = 1;
                if (!continuation.isEmpty() && ParseTeletextTime(continuation, id.TimeLayout, c) < 0) {
                    const QString more = TrimTrailingDots(Copy(continuation, s, e - s));
                    if (!more.isEmpty())
                        Info.Title = (Info.Title + u' ' + more).trimmed();
                    if (pageText.isEmpty() && e > 0)
                        pageText = DigitsOnly(Copy(continuation, e, 3));
                }
            }
            bool ok = false;
            const int number = pageText.toInt(&ok);
            Info.DescriptionPage = ok && number >= 100 ? number : 0;
            if (Info.DescriptionPage >= 100)
                Info.Description = ReadDescription(id, Info.DescriptionPage, Position);
        }
        if (programmeRow < 0)
            Position = next + 1;
    }
    if (programmeRow < 0)
        return;

    for (int k = 1; k <= 1 + id.FurtherRows; ++k) {
        int column = 1;
        const double end = ParseTeletextTime(Line(lines, programmeRow + k), id.TimeLayout, column);
        if (end >= 0) {
            Info.End = end;
            break;
        }
    }

    const double day = DatePart(base);
    const double baseTime = base - day;
    if (Info.End >= Info.Start) {
        Info.Start += day;
        Info.End += day;
    } else if (baseTime >= Info.End) {
        Info.Start += day;
        Info.End += day + 1;
    } else {
        Info.Start += day - 1;
        Info.End += day;
    }
}

void TTeletextProgrammes::SetProgrammeEntry(const TTeletextMovieInfos& Info, int I)
{
    if (I < 0 || I >= MaxTeletextMovies)
        return;
    TTeletextMovieList& movies = state_.TeletextMovies;
    movies.Movies[static_cast<size_t>(I)] = Info;
    movies.Count = std::max(movies.Count, I + 1);
}

void TTeletextProgrammes::MoviesFromRecordingInfo()
{
    const TRecordingInfo& info = state_.RecordingInfo;
    QString channel = info.Channel;
    for (const char* marker : {"(NAR)", "(eng)", "(deu)", "(AC3,deu)", "(AC3,eng)"}) {
        const qsizetype at = channel.indexOf(QLatin1String(marker), 0, Qt::CaseInsensitive);
        if (at >= 0)
            channel.remove(at, static_cast<qsizetype>(std::strlen(marker)));
        channel = channel.trimmed();
    }
    TTeletextMovieList& movies = state_.TeletextMovies;
    movies.Count = 1;
    movies.Channel = channel;
    movies.RecordingStart = info.RecordingDate;
    movies.RecordingEnd = info.RecordingDate + double(state_.VideoDuration) / double(PtsTicksPerDay);
    TTeletextMovieInfos& first = movies.Movies[0];
    first = TTeletextMovieInfos{};
    first.Title = info.Title;
    first.Description = info.Comments;
    first.Start = movies.RecordingStart;
    first.End = movies.RecordingEnd;
}

TRecordingDetailTexts TTeletextProgrammes::RecordingDetailTexts() const
{
    return RecordingDetailTexts(state_);
}

TRecordingDetailTexts TTeletextProgrammes::RecordingDetailTexts(const TRecordingState& State)
{
    TRecordingDetailTexts details;
    const std::optional<int> analysing = State.Settings().Integer(Setting::TeletextAnalysing);
    const bool teletext = State.TeletextScanPages.ChannelIndex >= 0 && analysing && *analysing != 0;
    if (!teletext && State.RecordingInfo.Channel.isEmpty())
        return details;
    const TTeletextMovieList& movies = State.TeletextMovies;
    details.Visible = true;
    details.Channel = movies.Channel;
    details.Date = DateTimeText(movies.RecordingStart, "dd.MM.yyyy") + QStringLiteral("   ") +
                   DateTimeText(movies.RecordingStart, "hh:mm") + QStringLiteral(" - ") +
                   DateTimeText(movies.RecordingEnd, "hh:mm");
    for (int i = 0; i < std::clamp(movies.Count, 0, MaxTeletextMovies); ++i) {
        const TTeletextMovieInfos& m = movies.Movies[static_cast<size_t>(i)];
        details.Programmes << DateTimeText(m.Start, "hh:mm") + u'-' + DateTimeText(m.End, "hh:mm") + u' ' + m.Title;
    }
    return details;
}

double TTeletextProgrammes::ParseTeletextTime(const QString& Line, const QString& Layout, int& Column)
{
    Column = 1;
    const int n = static_cast<int>(Line.size());
    const int l = static_cast<int>(Layout.size());
    if (l == 0)
        return -1;
    // The last start position included: a time may end the line.
    for (int s = 1; s <= n - l + 1; ++s) {
        int hour = 0;
        int minute = 0;
        bool match = true;
        for (int k = 0; k < l && match; ++k) {
            const QChar want = Layout.at(k);
            const QChar have = Line.at(s - 1 + k);
            const bool digit = have >= u'0' && have <= u'9';
            if (want == u'H' || want == u'h') {
                match = digit;
                hour = hour * 10 + (have.unicode() - '0');
            } else if (want == u'M' || want == u'm') {
                match = digit;
                minute = minute * 10 + (have.unicode() - '0');
            } else {
                match = have == want;
            }
        }
        if (!match)
            continue;
        const int after = s - 1 + l;
        if (after < n && Line.at(after) != u' ')
            continue;
        Column = s;
        if (hour > 23 || minute > 59)
            return -1;
        return (hour * 60 + minute) / MinutesPerDay;
    }
    return -1;
}

QString TTeletextProgrammes::DigitsOnly(const QString& Text)
{
    QString digits;
    for (const QChar c : Text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits;
}

QString TTeletextProgrammes::TrimTrailingDots(const QString& Text)
{
    QString t = Text.trimmed();
    for (qsizetype i = t.size() - 1; i >= 0 && t.at(i) == u'.'; --i)
        t[i] = u' ';
    return t.trimmed();
}

// ---- Helpers ------------------------------------------------------------------------------------------

QString TTeletextProgrammes::ReadDescription(const TTeleTextID& Id, int Page, int64_t Position)
{
    int expected = 1;
    int read = 0;
    std::array<QString, 3> parts;
    std::array<bool, 3> have{};
    QString description;
    static const std::array<std::tuple<const char*, int, int>, 5> Markers{{
        {"1/2", 2, 0}, {"2/2", 2, 1}, {"1/3", 3, 0}, {"2/3", 3, 1}, {"3/3", 3, 2},
    }};
    for (int reads = 0; reads < MaxDescriptionReads && read < expected; ++reads) {
        int64_t next = Position;
        const QString page = readPage_(Page, next, Position);
        Position = next;
        if (IsEmptyPage(page))
            continue;
        QStringList lines = PageLines(page);
        if (!lines.isEmpty())
            lines.removeFirst();
        if (!lines.isEmpty())
            lines.removeLast();
        int index = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            int column = 1;
            const bool time = ParseTeletextTime(lines.at(i), Id.TimeLayout, column) >= 0;
            bool marker = false;
            for (const auto& [text, parts_, at] : Markers) {
                if (lines.at(i).contains(QLatin1String(text))) {
                    expected = parts_;
                    index = at;
                    marker = true;
                    break;
                }
            }
            if (time || marker) {
                lines.remove(0, i + 1);
                break;
            }
        }
        const QString text = TidyTeletextText(lines.join(QStringLiteral("\r\n")));
        if (expected == 1) {
            description = text;
            read = 1;
        } else if (!have[static_cast<size_t>(index)]) {
            parts[static_cast<size_t>(index)] = text;
            have[static_cast<size_t>(index)] = true;
            ++read;
        }
    }
    if (expected > 1) {
        description.clear();
        for (int i = 0; i < expected; ++i)
            description += parts[static_cast<size_t>(i)];
    }
    return description;
}

int64_t TTeletextProgrammes::MinutesSinceStart(double DateTime) const
{
    return std::llround((DateTime - state_.TeletextMovies.RecordingStart) * MinutesPerDay);
}

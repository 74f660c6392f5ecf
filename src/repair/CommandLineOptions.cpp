/*
 * Turns the words of a command line into one set of flags, names and sizes, and answers questions
 * about the source. Parse starts from a blank set and walks the parameters once from left to
 * right, so one object can be used again. The questions about the source and the job read what
 * Parse stored and mean something only after it has run. Bad input is not reported here but kept
 * in BadCrop and UnknownParameters for the caller.
 */
#include "repair/CommandLineOptions.h"

#include "platform/NativeFileName.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

QString TCommandLineOptions::FolderPart(const QString& Path)
{
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Path.left(slash + 1);
}

int64_t TCommandLineOptions::CropSizeFromText(const QString& Number)
{
    const QString text = Number.trimmed();
    // Only the digits 0 to 9 pass, so "-1", "+5" and "1.5" give -1. The empty text needs its own
    // test because all_of is true for it.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return -1;
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok);
    // Tested before the multiplication, which could otherwise overflow: 8796093022207 is the
    // largest n that fits. A number too long for 64 bits also ends here, as too large and not as
    // malformed.
    if (!ok || n > static_cast<qulonglong>(std::numeric_limits<int64_t>::max() / MiB))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(n) * MiB;
}

void TCommandLineOptions::Parse(const QStringList& Parameters)
{
    *this = TCommandLineOptions{};
    parameterCount_ = static_cast<int>(Parameters.size());
    if (Parameters.isEmpty())
        return;
    Source = Parameters[0];
    for (qsizetype i = 1; i < Parameters.size(); ++i) {
        const QString& parameter = Parameters[i];
        const QString word = parameter.trimmed().toUpper();
        if (word == QLatin1String("AUTOFIX")) {
            AutoFix = true;
            CloseAfterRun = true;
        } else if (word == QLatin1String("AUTOCHECK")) {
            AutoCheck = true;
            CloseAfterRun = true;
        } else if (word == QLatin1String("AUTOBATCH")) {
            AutoBatch = true;
            CloseAfterRun = false;
        } else if (word == QLatin1String("AUTODEMUX")) {
            AutoDemux = true;
            CloseAfterRun = true;
        } else if (word == QLatin1String("AUTOEDL")) {
            // Clears the job words before it; one that follows sets its flag again.
            AutoCheck = AutoBatch = AutoDemux = false;
            AutoFix = AutoEdl = true;
            CloseAfterRun = true;
        } else if (word == QLatin1String("LOG")) {
            Log = true;
        } else if (word.startsWith(QLatin1String("CROP="))) {
            const int64_t size = CropSizeFromText(word.mid(5));
            // A bad number leaves CropSize alone and a later good one clears BadCrop: "CROP=x
            // CROP=2" ends with 2097152 bytes and nothing to refuse.
            if (size < 0) {
                BadCrop = parameter.trimmed();
            } else {
                CropSize = size;
                BadCrop.clear();
            }
        } else if (NativeIsDir(parameter)) {
            // A folder is a folder, named with its slash or without.
            if (parameter != Source)
                OutputFileName = parameter.endsWith(QLatin1Char('/')) ? parameter : parameter + QLatin1Char('/');
        } else if (const QString folder = FolderPart(parameter);
                   (!folder.isEmpty() && NativeIsDir(folder)) || (folder.isEmpty() && IsBareFileName(parameter))) {
            if (parameter != Source)
                OutputFileName = parameter;
        } else {
            UnknownParameters << parameter;
        }
    }
}

bool TCommandLineOptions::IsBareFileName(const QString& Parameter)
{
    const qsizetype dot = Parameter.lastIndexOf(QLatin1Char('.'));
    // The dot needs text on both sides: "out.ts" passes, ".ts" and "out." do not. The "=" test
    // keeps a mistyped "CRP=1.5" from becoming an output name.
    return !Parameter.contains(QLatin1Char('/')) && dot > 0 && dot < Parameter.size() - 1 && !Parameter.contains(QLatin1Char('='));
}

bool TCommandLineOptions::SourceIsAutoBatch() const
{
    return QFileInfo(Source).fileName().compare(QLatin1String("AUTOBATCH"), Qt::CaseInsensitive) == 0;
}

bool TCommandLineOptions::SourceIsPattern() const
{
    return QFileInfo(Source).fileName().contains(QLatin1Char('*'));
}

bool TCommandLineOptions::SourceIsJobWord() const
{
    const QString word = Source.trimmed().toUpper();
    return word == QLatin1String("AUTOFIX") || word == QLatin1String("AUTOCHECK") || word == QLatin1String("AUTODEMUX") ||
           word == QLatin1String("AUTOEDL");
}

bool TCommandLineOptions::IsUnattendedJob() const
{
    return AutoFix || AutoCheck || AutoBatch || AutoDemux || AutoEdl || SourceIsAutoBatch() || SourceIsJobWord();
}

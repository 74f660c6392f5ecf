#include "repair/CommandLineOptions.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

QString TCommandLineOptions::FolderPart(const QString& Path)
{
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Path.left(slash + 1);
}

int64_t TCommandLineOptions::CropSizeFromText(const QString& Number)
{
    bool ok = false;
    const qlonglong n = Number.trimmed().toLongLong(&ok);
    if (!ok || n < 0)
        return DefaultCropSize;
    if (n > std::numeric_limits<int64_t>::max() / MiB)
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
            AutoCheck = AutoBatch = AutoDemux = false;
            AutoFix = AutoEdl = true;
            CloseAfterRun = true;
        } else if (word == QLatin1String("LOG")) {
            Log = true;
        } else if (word.startsWith(QLatin1String("CROP="))) {
            CropSize = CropSizeFromText(word.mid(5));
        } else if (const QString folder = FolderPart(parameter); !folder.isEmpty() && QFileInfo(folder).isDir()) {
            if (parameter != Source)
                OutputFileName = parameter;
        } else {
            UnknownParameters << parameter;
        }
    }
}

bool TCommandLineOptions::SourceIsAutoBatch() const
{
    return QFileInfo(Source).fileName().compare(QLatin1String("AUTOBATCH"), Qt::CaseInsensitive) == 0;
}

bool TCommandLineOptions::SourceIsPattern() const
{
    return QFileInfo(Source).fileName().contains(QLatin1Char('*'));
}

bool TCommandLineOptions::IsUnattendedJob() const
{
    return AutoFix || AutoCheck || AutoBatch || AutoDemux || AutoEdl || SourceIsAutoBatch();
}

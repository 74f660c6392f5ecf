#include "shell/DirectoryNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

QString LongName(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : QString();
}

} // namespace

QString TDirectoryNames::ReceptFileDir(const QString& text, const QString& name, bool multipleDirs)
{
    const QFileInfo info(name);
    QString entry = name;
    if (info.isFile()) {
        entry = info.absolutePath();
        if (!entry.endsWith(QLatin1Char('/')))
            entry += QLatin1Char('/');
    }
    if (multipleDirs && !text.isEmpty())
        return text + QLatin1Char(';') + entry;
    return entry;
}

QString TDirectoryNames::DialogStartFolder(const QString& text, const QString& initialDir)
{
    const QString candidate = text.isEmpty() ? initialDir : text;
    return !candidate.isEmpty() && QFileInfo(candidate).isDir() ? candidate : QString();
}

QString TDirectoryNames::LongNames(const QString& text, bool multipleDirs)
{
    if (!multipleDirs)
        return LongName(text);
    QStringList names;
    for (const QString& entry : text.split(QLatin1Char(';'))) {
        const QString name = LongName(entry);
        if (!name.isEmpty())
            names << name;
    }
    return names.join(QLatin1Char(';'));
}

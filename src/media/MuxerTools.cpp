/*
 * Finds the two muxer programs by trying a configured path, the program folder and PATH in turn.
 * Find reads the settings and leaves the search to FindProgram, which returns the first hit or an
 * empty string.
 */
#include "media/MuxerTools.h"

#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool IsProgram(const QString& Path)
{
    const QFileInfo info(Path);
    return info.isFile() && info.isExecutable();
}

QString FindProgram(const QString& Configured, const QString& ProgramFolder, const QStringList& Names)
{
    // An empty or outdated setting fails this test and the search simply goes on.
    if (IsProgram(Configured))
        return QFileInfo(Configured).absoluteFilePath();
    // All names are tried in the folder before any is looked up on PATH, so a copy beside the
    // program wins.
    for (const QString& name : Names)
        if (!ProgramFolder.isEmpty() && IsProgram(QDir(ProgramFolder).filePath(name)))
            return QDir(ProgramFolder).filePath(name);
    for (const QString& name : Names) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

TMuxerTools TMuxerTools::Find(const QString& ProgramFolder)
{
    TMuxerTools tools;
    tools.TsMuxerPath = FindProgram(ReadSettingString(QString::fromLatin1(Setting::TSMuxer_Path)), ProgramFolder,
                                    {QStringLiteral("tsMuxeR"), QStringLiteral("tsmuxer")});
    const QString mkvFolder = ReadSettingString(QString::fromLatin1(Setting::MKVToolnix_Path));
    // An empty folder must stay an empty path: QDir of an empty string is the current directory.
    tools.MkvMergePath = FindProgram(mkvFolder.isEmpty() ? QString() : QDir(mkvFolder).filePath(QStringLiteral("mkvmerge")),
                                     ProgramFolder, {QStringLiteral("mkvmerge")});
    return tools;
}

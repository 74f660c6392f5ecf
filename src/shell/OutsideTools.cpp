/*
 * Looks for tsMuxeR and mkvmerge in a fixed order of places and takes the first executable file.
 * Each search clears its old result first, so a path and its availability flag agree after every
 * call. The parsers work only on the banner text passed to them and start no program.
 */
#include "shell/OutsideTools.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace {

bool IsProgram(const QString& path)
{
    // isFile keeps out folders, which can carry the execute permission as well.
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

void TOutsideTools::FindTsMuxer(const QString& ProgramFolder)
{
    TsMuxerPath.clear();
    TsMuxerAvailable = false;
    // The order is the preference: the setting, the program folder, then PATH.
    QStringList candidates;
    const QString setting = QLatin1String(Setting::TSMuxer_Path);
    if (RegValueExists(SettingsKey, setting))
        candidates << ReadRegString(SettingsKey, setting);
    if (!ProgramFolder.isEmpty())
        candidates << QDir(ProgramFolder).filePath(QStringLiteral("tsMuxeR"));
    // Both spellings are tried because file names may be case-sensitive. A name not found gives an
    // empty string, which IsProgram turns down.
    for (const char* name : {"tsMuxeR", "tsmuxer"})
        candidates << QStandardPaths::findExecutable(QLatin1String(name));
    for (const QString& candidate : candidates) {
        if (IsProgram(candidate)) {
            TsMuxerPath = candidate;
            TsMuxerAvailable = true;
            return;
        }
    }
}

void TOutsideTools::FindMkvMerge()
{
    MkvMergePath.clear();
    MkvMergeAvailable = false;
    const QString folder = ReadRegString(SettingsKey, QLatin1String(Setting::MKVToolnix_Path));
    // An empty or unsuitable folder gives an empty path, which leads on to the second place.
    QString path = MkvMergeInFolder(folder);
    if (path.isEmpty()) {
        // The App Paths entry of the MKVToolNix GUI stands for the folder the package installed.
        const QString gui = AppPathsProgram(QStringLiteral("mmg.exe"));
        if (!gui.isEmpty())
            path = MkvMergeInFolder(QFileInfo(gui).absolutePath());
    }
    if (path.isEmpty())
        return;
    MkvMergePath = path;
    MkvMergeAvailable = true;
}

void TOutsideTools::FindTools(const QString& ProgramFolder)
{
    FindTsMuxer(ProgramFolder);
    FindMkvMerge();
}

QString TOutsideTools::ParseTsMuxerVersion(const QString& Output)
{
    const QStringList lines = Output.split(QRegularExpression(QStringLiteral("[\r\n]+")));
    for (const QString& line : lines) {
        // Only the first line with the word counts, in whatever case it is written.
        const int at = line.indexOf(QLatin1String("version"), 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // Skips the seven letters and the one character after them. From "tsMuxeR version 2.6.16."
        // this leaves "2.6.16.", and dropping the dot gives "2.6.16".
        QString rest = line.mid(at + 8);
        for (const char* address : {"http", "github.com"}) {
            const int cut = rest.indexOf(QLatin1String(address), 0, Qt::CaseInsensitive);
            if (cut >= 0)
                rest = rest.left(cut);
        }
        // Trimmed before the dot is tested, since cutting off an address can leave a space behind
        // the dot.
        rest = rest.trimmed();
        if (rest.endsWith(QLatin1Char('.')))
            rest.chop(1);
        return rest.trimmed();
    }
    return Output.trimmed();
}

QString TOutsideTools::ParseMkvMergeVersion(const QString& Output)
{
    // Multiline mode lets the banner start on any line; the version ends at the first white space.
    static const QRegularExpression version(QStringLiteral("^mkvmerge v(\\S+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = version.match(Output.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

QString TOutsideTools::MkvMergeInFolder(const QString& Folder)
{
    // An empty folder must stop here, because QDir would take it as the current directory.
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir())
        return {};
    const QString path = QDir(Folder).filePath(QStringLiteral("mkvmerge"));
    return IsProgram(path) ? path : QString();
}

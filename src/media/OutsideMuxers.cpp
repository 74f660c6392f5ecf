/*
 * Looks up the muxer programs and stores each path together with its found flag. Both methods
 * clear their pair first, so a repeated search leaves no old result, and set it only after
 * IsExecutableFile has accepted the path.
 */
#include "media/OutsideMuxers.h"

#include "platform/SystemHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The Linux builds of tsMuxeR are called so; some packagers lower-case the name.
const char* const TsMuxerNames[] = {"tsMuxeR", "tsmuxer"};

const QString MmgAppPathsKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mmg.exe");

QString TsMuxerInFolder(const QString& Folder)
{
    for (const char* name : TsMuxerNames) {
        const QString path = AddTrailingBackslash(Folder) + QLatin1String(name);
        if (IsExecutableFile(path))
            return path;
    }
    // With no hit the first name is still returned; callers test the path again before they use
    // it.
    return AddTrailingBackslash(Folder) + QLatin1String(TsMuxerNames[0]);
}

} // namespace

void TOutsideMuxers::FindTsMuxer(const QString& ProgramFolder, const TSettingLookup& Settings)
{
    TsMuxerFound = false;
    TsMuxerPath.clear();
    QString path;
    if (const std::optional<QString> configured = Settings.String(Setting::TSMuxer_Path)) {
        path = *configured;
        // A configured path that is no executable file is treated like a missing setting.
        if (!IsExecutableFile(path))
            path = TsMuxerInFolder(ProgramFolder);
    } else {
        path = TsMuxerInFolder(ProgramFolder);
    }
    // Without a copy of its own the program takes the one installed for everybody.
    if (!IsExecutableFile(path)) {
        for (const char* name : TsMuxerNames) {
            path = QStandardPaths::findExecutable(QLatin1String(name));
            if (!path.isEmpty())
                break;
        }
    }
    // findExecutable may have left path empty, so the final test decides for every way the path
    // was found.
    if (IsExecutableFile(path)) {
        TsMuxerFound = true;
        TsMuxerPath = path;
    }
}

void TOutsideMuxers::FindMkvMerge(const TSettingLookup& Settings)
{
    MkvMergeFound = false;
    MkvMergePath.clear();
    const QString gui = Settings.MachineString(MmgAppPathsKey, QString());
    const QString folder = Settings.String(Setting::MKVToolnix_Path, QString());
    // An empty setting is ruled out first, so that it does not stand for some default directory.
    const bool folderExists = !folder.isEmpty() && QFileInfo(folder).isDir();
    if (gui.isEmpty() && !folderExists)
        return;
    if (folderExists) {
        const QString path = AddTrailingBackslash(folder) + QStringLiteral("mkvmerge");
        if (IsExecutableFile(path)) {
            MkvMergeFound = true;
            MkvMergePath = path;
            return;
        }
    }
    if (gui.isEmpty())
        return;
    // The GUI entry gives only the folder; mkvmerge is expected beside it.
    const QString path = AddTrailingBackslash(QFileInfo(gui).absolutePath()) + QStringLiteral("mkvmerge");
    if (IsExecutableFile(path)) {
        MkvMergeFound = true;
        MkvMergePath = path;
    }
}

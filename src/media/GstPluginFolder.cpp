/*
 * Installs and removes plugin files in the user's own GStreamer folder and deletes the registry
 * cache. The three changing operations share one pattern: clear failure_, refuse when running as
 * root, check the input, then act, with Refused recording the reason for a false result. Folder
 * paths are derived afresh from the environment on each call, so the object holds only the root
 * flag and the last failure.
 */
#include "media/GstPluginFolder.h"

#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "platform/SystemHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString CacheHome()
{
    // A relative XDG_CACHE_HOME counts as unset, and ~/.cache is used instead.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache))
        return cache;
    return QDir::homePath() + QStringLiteral("/.cache");
}

} // namespace

TGstPluginFolder::TGstPluginFolder(bool AsRoot) : asRoot_(AsRoot) {}

TGstPluginFolder::TGstPluginFolder() : asRoot_(IsUserAdmin()) {}

QString TGstPluginFolder::UserPluginFolder()
{
    const QString data = XdgDataHome();
    return data.isEmpty() ? QString() : data + QStringLiteral("/gstreamer-1.0/plugins");
}

QString TGstPluginFolder::RegistryCacheFolder()
{
    return CacheHome() + QStringLiteral("/gstreamer-1.0");
}

// The result is false in every case, so a caller can record the reason and leave in one return
// statement.
bool TGstPluginFolder::Refused(const QString& Text)
{
    failure_ = QtFailure(Text);
    return false;
}

bool TGstPluginFolder::RegisterFilterFile(const QString& FileName)
{
    failure_ = {};
    if (asRoot_)
        return Refused(QStringLiteral("Not as root"));
    QFile source(FileName);
    if (!QFileInfo(FileName).isFile() || !source.open(QIODevice::ReadOnly))
        return Refused(QStringLiteral("Cannot read \"%1\"").arg(FileName));
    // A plugin is a shared object; anything else would only fail the next start's scan.
    if (source.peek(4) != QByteArray("\x7f" "ELF", 4))
        return Refused(QStringLiteral("\"%1\" is no plugin (no shared object)").arg(FileName));
    const QString folder = UserPluginFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return Refused(QStringLiteral("Cannot create the plugin folder \"%1\"").arg(folder));
    const QString target = folder + QLatin1Char('/') + QFileInfo(FileName).fileName();
    // Canonical paths also recognise the same file behind a symbolic link. A target that does not
    // exist yet has an empty canonical path, which cannot match the source opened above.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(FileName).canonicalFilePath())
        return true;  // it is there already
    // The ELF check only peeked, so the read position is still at the start and this takes the
    // whole file.
    const QByteArray bytes = source.readAll();
    if (bytes.size() != source.size())
        return Refused(QStringLiteral("Cannot read \"%1\"").arg(FileName));
    const TOutcome<> saved = TOutputDevice::SaveBytes(target, bytes);
    if (!saved.Ok()) {
        const QString error = FailureText(saved.Failure());
        return Refused(error.isEmpty() ? QStringLiteral("Cannot read \"%1\"").arg(FileName) : error);
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return true;
}

bool TGstPluginFolder::InUserPluginFolder(const QString& FileName)
{
    // A missing folder has an empty canonical path and matches nothing. The file must lie directly
    // in the folder, as one in a subfolder has a different parent path.
    const QString folder = QFileInfo(UserPluginFolder()).canonicalFilePath();
    const QFileInfo file(FileName);
    return !folder.isEmpty() && file.isFile() && file.canonicalPath() == folder;
}

bool TGstPluginFolder::UnregisterFilterFile(const QString& FileName)
{
    failure_ = {};
    if (asRoot_)
        return Refused(QStringLiteral("Not as root"));
    if (!InUserPluginFolder(FileName))
        return Refused(QStringLiteral("\"%1\" is not in the user's plugin folder").arg(FileName));
    if (!QFile::remove(FileName))
        return Refused(QStringLiteral("Cannot delete \"%1\"").arg(FileName));
    return true;
}

bool TGstPluginFolder::RemoveRegistryCache()
{
    failure_ = {};
    if (asRoot_)
        return Refused(QStringLiteral("Not as root"));
    QStringList files;
    // A set GST_REGISTRY replaces the search of the cache folder; the registry files there are
    // then left alone.
    const QString own = qEnvironmentVariable("GST_REGISTRY");
    if (!own.isEmpty()) {
        files << own;
    } else {
        const QDir cache(RegistryCacheFolder());
        for (const QString& name : cache.entryList({QStringLiteral("registry.*.bin")}, QDir::Files))
            files << cache.filePath(name);
    }
    bool removed = false;
    // The removal stands left of the ||, so each file is tried even after an earlier one is gone.
    // One deletion is enough for success.
    for (const QString& file : files)
        removed = QFile::remove(file) || removed;
    return removed || Refused(QStringLiteral("No registry cache to remove"));
}

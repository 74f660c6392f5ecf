/*
 * Works out the program's data, temporary, download and language folders, creates them for the
 * current user alone and empties them on request. SetDataFolder comes first, then SetupFolders, as
 * the other paths are derived from the data folder. A temporary folder chosen elsewhere is not
 * used itself: a subfolder for this user is made in it and checked, and the default folder steps
 * in if that fails. An empty path means "no such folder" throughout.
 */
#include "shell/ProgramFolders.h"

#include "platform/NativeFileName.h"
#include "shell/LanguageStringDB.h"
#include "toolkit/TimeHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Child(const QString& folder, const char* name)
{
    // Without this test an empty folder would give a relative name in the current directory.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(name));
}

std::string FolderWithSeparator(const QString& folder)
{
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return FileNameBytes(f).toStdString();
}

bool IsFolder(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

} // namespace

void TProgramFolders::SetDataFolder(const QString& CommonAppData)
{
    DataFolder = CommonAppData.isEmpty() ? QString() : QDir(CommonAppData).filePath(QStringLiteral("Quorvin/Tevaro"));
}

void TProgramFolders::SetupFolders(const QString& TempFolderSetting)
{
    // Comes before the file names below, two of which lie in the folder it settles on.
    SetTemporaryFolder(TempFolderSetting);
    DownloadFolder = Child(DataFolder, "Download");
    LanguageFolder = Child(DataFolder, "Languages");
    for (const QString& folder : {DownloadFolder, LanguageFolder})
        if (!folder.isEmpty())
            MakePrivateFolder(folder);
    BatchFileName = Child(DataFolder, "Batch.tsb");
    MultiFileListName = Child(TemporaryFolder, "MultiFile.lst");
    PatPmtFileName = Child(TemporaryFolder, "NewPatPmt.ts");
}

QString TProgramFolders::DefaultTempFolder() const
{
    return Child(DataFolder, "Temp");
}

// True only when a subfolder of the chosen folder is in use; false whenever the default is, also
// when the default itself was chosen.
bool TProgramFolders::SetTemporaryFolder(const QString& Choice)
{
    const QString fallback = DefaultTempFolder();
    // A choice that is no existing folder is replaced by the default, not created.
    TempFolderChoice = IsFolder(Choice) ? Choice : fallback;
    // Compared in cleaned form, so that a closing slash does not make the default look like
    // another folder.
    const bool chosen = !TempFolderChoice.isEmpty() && QDir::cleanPath(TempFolderChoice) != QDir::cleanPath(fallback);
    // The chosen folder may be shared and hold other files; working in a subfolder keeps
    // DeleteTempFiles away from them.
    TemporaryFolder = chosen ? PrivateSubFolder(TempFolderChoice) : QString();
    if (!TemporaryFolder.isEmpty())
        return true;
    // TempFolderChoice keeps the user's folder even when its subfolder could not be had.
    TemporaryFolder = fallback;
    if (!TemporaryFolder.isEmpty())
        MakePrivateFolder(TemporaryFolder);
    return false;
}

bool TProgramFolders::CheckAppDataFolder()
{
    if (DataFolder.isEmpty())
        return false;
    // An existing folder is accepted as it is; only a missing one is created.
    return IsFolder(DataFolder) || MakePrivateFolder(DataFolder);
}

QString TProgramFolders::DataFolderErrorText() const
{
    return QStringLiteral("Application directory error! \rPath: ") + DataFolder;
}

int TProgramFolders::LeftOverTempFileCount() const
{
    // Without a temporary folder there is nothing to count, so the answer is 0.
    return IsFolder(TemporaryFolder) ? CountFolderFiles(FolderWithSeparator(TemporaryFolder)) : 0;
}

QString TProgramFolders::DeleteTempFilesQuestion(int Count, bool English, TLanguageStringDB& Ldb) const
{
    if (English)
        return QStringLiteral("In folder ") + TemporaryFolder + QLatin1Char(' ') + QString::number(Count) +
               QStringLiteral(" files found.\r\nDelete all temporary files? ");
    // The sentence is translated in pieces around the folder and the count, so each piece must
    // match its key in the language data exactly.
    return Ldb.Translate(QStringLiteral("Im Verzeichnis")) + QLatin1Char(' ') + TemporaryFolder + QLatin1Char(' ') +
           QString::number(Count) + QLatin1Char(' ') + Ldb.Translate(QStringLiteral("Dateien gefunden.")) +
           QStringLiteral("\r\n") + Ldb.Translate(QStringLiteral("Alle Temporärdateien löschen?"));
}

int TProgramFolders::DeleteTempFiles() const
{
    return IsFolder(TemporaryFolder) ? DeleteFolderFiles(FolderWithSeparator(TemporaryFolder)) : 0;
}

int TProgramFolders::ClearDownloadFolder() const
{
    return IsFolder(DownloadFolder) ? DeleteFolderFiles(FolderWithSeparator(DownloadFolder)) : 0;
}

void TProgramFolders::DeleteSideFiles() const
{
    // Names that are empty for lack of a temporary folder are skipped; other files in that folder
    // stay.
    for (const QString& file : {PatPmtFileName, MultiFileListName, Child(TemporaryFolder, "quick.pic")})
        if (!file.isEmpty() && QFileInfo::exists(file))
            QFile::remove(file);
}

bool TProgramFolders::MakePrivateFolder(const QString& Folder)
{
    if (Folder.isEmpty())
        return false;
    // Made absolute and clean so that the path can be cut at each slash: "/a/b/c" is handled as
    // "/a", "/a/b" and "/a/b/c".
    const QString path = QDir::cleanPath(QDir(Folder).absolutePath());
    // Each missing component from the top down; an existing one is left as it is.
    int from = 1;
    for (;;) {
        const int slash = path.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? path : path.left(slash);
        if (!QFileInfo(part).isDir()) {
            const QByteArray name = FileNameBytes(part);
            // 0700 lets in the owner alone. EEXIST is accepted because another process may have
            // made the folder since the test above.
            if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (slash < 0)
            break;
        from = slash + 1;
    }
    // Settles the case where mkdir met an existing name that is not a folder.
    return QFileInfo(path).isDir();
}

QString TProgramFolders::PrivateSubFolder(const QString& Parent)
{
    if (!IsFolder(Parent))
        return {};
    // The user id in the name gives each user a folder of their own under a shared parent.
    const QString folder = QDir(Parent).filePath(QStringLiteral("Tevaro-%1").arg(::getuid()));
    const QByteArray name = FileNameBytes(folder);
    // An existing name is no failure yet; the checks below decide whether it can be used.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Whoever made it, it is checked as it is now, through a handle that follows no link.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Opening fails if the name is a link or not a folder.
    if (fd < 0)
        return {};
    struct stat st {};
    // Looks at the opened folder itself, not at its name again, so the checks and fchmod concern
    // the same object. It must belong to this user; rights for others are then taken away, as with
    // 0755, where & 077 leaves 055 and the mode is set to 0700.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                      ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours ? folder : QString();
}

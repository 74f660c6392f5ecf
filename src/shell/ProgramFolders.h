#pragma once

#include <QString>

class TLanguageStringDB;

// The program's folders and side files as the main window keeps them: the data folder below the user's
// data folder, with the temporary, download and language folders in it, and the names of the batch
// list, the multi-file list and the PAT/PMT side file. Folders the program makes are private to the user
// (mode 0700): the program reads and runs what they hold.
class TProgramFolders {
public:
    QString ProgramFolder;      // folder of the executable, with a trailing "/"
    QString DataFolder;         // <user data folder>/Quorvin/Tevaro; empty when it cannot be made
    // The temporary folder as the user chose it (the setting TempFolder when it names an existing folder,
    // else DataFolder + "/Temp"), and the folder the program works in: the chosen one when it is the
    // default, else a private sub-folder of it (see PrivateSubFolder).
    QString TempFolderChoice;
    QString TemporaryFolder;
    QString DownloadFolder;
    QString LanguageFolder;
    QString BatchFileName;
    QString MultiFileListName;
    QString PatPmtFileName;

    // DataFolder := CommonAppData + "/Quorvin/Tevaro"; empty when CommonAppData is empty, so that nothing
    // is made relative to the root of the file system.
    void SetDataFolder(const QString& CommonAppData);
    // The temporary folder (SetTemporaryFolder of the setting), the download and language folders; each
    // made when missing (which makes DataFolder as well). Then the names of the batch list and the side
    // files. Nothing is made while DataFolder is empty.
    void SetupFolders(const QString& TempFolderSetting);
    // DataFolder + "/Temp" (empty while DataFolder is).
    QString DefaultTempFolder() const;
    // Takes Choice as the chosen temporary folder when it names an existing folder (else the default) and
    // sets TemporaryFolder from it; the side-file names stay as they are. A chosen folder whose private
    // sub-folder cannot be had leaves the program working in the default folder. True when the program
    // works below the chosen folder.
    bool SetTemporaryFolder(const QString& Choice);

    // Makes DataFolder with its missing parents when it does not exist; true when it exists afterwards.
    bool CheckAppDataFolder();
    // "Application directory error! \rPath: " + DataFolder.
    QString DataFolderErrorText() const;

    // Files (not sub-folders) left in the temporary folder; 0 when there is none.
    int LeftOverTempFileCount() const;
    // The question whether to delete them: English as it stands, otherwise through Ldb.
    QString DeleteTempFilesQuestion(int Count, bool English, TLanguageStringDB& Ldb) const;
    // Deletes the files of the temporary folder (sub-folders stay); the number deleted.
    int DeleteTempFiles() const;
    // Deletes every file of the download folder (no question is asked for it).
    int ClearDownloadFolder() const;

    // At close: the PAT/PMT side file, the multi-file list and the thumbnail cache, each when it exists;
    // failures are ignored.
    void DeleteSideFiles() const;

    // Makes Folder and its missing parents, each new one with mode 0700; true when Folder exists after.
    static bool MakePrivateFolder(const QString& Folder);
    // The folder "Tevaro-<user id>" in Parent, made with mode 0700 when missing; an existing one must be a
    // real folder (no link) owned by the user, and loses any access of others. The program's fixed file
    // names and the sweep of left-over files then never meet other users' or the user's own files in a
    // shared folder such as /tmp. Empty when Parent is no folder or the sub-folder fails the checks.
    static QString PrivateSubFolder(const QString& Parent);
};

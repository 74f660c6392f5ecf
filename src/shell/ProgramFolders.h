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
    QString TemporaryFolder;
    QString DownloadFolder;
    QString LanguageFolder;
    QString BatchFileName;
    QString MultiFileListName;
    QString PatPmtFileName;

    // DataFolder := CommonAppData + "/Quorvin/Tevaro"; empty when CommonAppData is empty, so that nothing
    // is made relative to the root of the file system.
    void SetDataFolder(const QString& CommonAppData);
    // The temporary folder: TempFolderSetting when it names an existing folder, else DataFolder + "/Temp";
    // the download and language folders; each made when missing (which makes DataFolder as well). Then
    // the names of the batch list and the side files. Nothing is made while DataFolder is empty.
    void SetupFolders(const QString& TempFolderSetting);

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
};

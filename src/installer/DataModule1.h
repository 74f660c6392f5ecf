#pragma once

// The setup program's engine: reads the payload behind its own file, unpacks the carried files into a private
// temporary folder, runs the setup steps in their order and removes the files again. Windows and message boxes
// are reached through the events below; without them the run is unattended (messages go to stderr, the splash
// is passed and the options keep their default ticks).

#include "installer/PayloadFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct TInstallOption {
    int Index = 0;  // setup-record index
    QString Caption;
    bool Ticked = false;
};

class TDataModule1 {
public:
    // Shell folders the copy steps name through placeholders.
    enum TCsidl { CSIDL_APPDATA = 0x1A, CSIDL_COMMON_APPDATA = 0x23, CSIDL_WINDOWS = 0x24, CSIDL_SYSTEM = 0x25,
                  CSIDL_PROGRAM_FILES = 0x26 };

    TDataModule1();
    ~TDataModule1();
    TDataModule1(const TDataModule1&) = delete;
    TDataModule1& operator=(const TDataModule1&) = delete;

    // The file that carries the payload: the running program unless set.
    QString ProgramFile = QStringLiteral("/proc/self/exe");
    // Where the private folder of the carried files is made (with a trailing '/').
    QString TempPath;

    bool ReadPayload();
    // The whole run; true when every step went through.
    bool RunSetup();
    bool ShowInstallOptions();
    int CountOptionalSteps() const;
    bool ExtractStoredFiles();
    bool ExtractCompressedFiles();
    bool RunSetupSteps();
    void DeleteExtractedFiles();
    // Empty when the text names a folder that has no counterpart here.
    QString ExpandFolderPlaceholders(const QString& text, bool* ok = nullptr) const;
    static QString GetShellFolder(int csidl);
    int RunCommand(const QString& command, const QStringList& parameters);
    void ShowInfo(const QString& text);
    void Log(const QString& text);
    static QString GetTempFolder();

    const payload::TPayloadHeader& Header() const { return header_; }
    const std::vector<payload::TFilesEntry>& Files() const { return files_; }
    const std::vector<payload::SetupRecord>& SetupRecords() const { return records_; }
    const QByteArray& SplashPicture() const { return splash_; }
    // The ticks of the options, by setup-record index; all false unless the options were asked.
    std::vector<bool> Selected;
    // The folder the carried files were written to (empty before and after).
    const QString& ExtractFolder() const { return extractFolder_; }

    // Message boxes ("Info").
    std::function<void(TDataModule1& sender, const QString& text)> OnShowInfo;
    // The splash window with the picture (JPEG) and title; true when closed with OK.
    std::function<bool(TDataModule1& sender, const QByteArray& picture, const QString& title)> OnShowSplash;
    // The options dialog: the optional records in index order; true on OK, with the ticks set in options.
    std::function<bool(TDataModule1& sender, std::vector<TInstallOption>& options, const QString& caption,
                       const QString& heading)> OnShowInstallOptions;
    std::function<void(TDataModule1& sender, const QString& line)> OnLog;

private:
    bool Fail(const QString& reason);
    bool CheckDirectory(const QByteArray& directory, qint64 directoryStart);
    bool ExtractFiles(bool compressed);
    bool MakeExtractFolder();
    bool WriteCarriedFile(const payload::TFilesEntry& entry, bool compressed);
    bool RunStep(const payload::SetupRecord& record, int index);
    // Not optional, or ticked.
    bool StepRuns(const payload::SetupRecord& record, int index) const;
    bool Carried(const QString& name) const;
    // Why the step cannot work on its file (not carried, not a package); empty when it can.
    QString StepFileProblem(const payload::SetupRecord& record) const;
    bool CopyStep(const payload::SetupRecord& record, const QString& file);
    QString ExtractedPath(const QString& name) const;

    QByteArray file_;
    payload::TPayloadHeader header_;
    std::vector<payload::TFilesEntry> files_;
    std::vector<payload::SetupRecord> records_;
    QByteArray splash_;
    QString extractFolder_;
    QString error_;  // why the run failed, shown after the failure message
};

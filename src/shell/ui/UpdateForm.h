#pragma once

#include "shell/InstallerDownload.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The update window: the offered version, its history, the product page and the button that downloads
// the installer and starts it. "Ignore" closes it. A failed download says why and lets the user leave.
class TUpdateForm : public QDialog {
public:
    explicit TUpdateForm(QWidget* parent = nullptr);

    QString DownloadFolder;
    QString SetupFileName;
    QString WebPage;        // full address of the product page
    QString ServerAddress;  // the update server, for the download

    QLabel* sLabelFX1 = nullptr;       // headline
    QLabel* sLabelFX2 = nullptr;       // offered version
    QLabel* Image1 = nullptr;          // leads to the web page
    QProgressBar* sGauge1 = nullptr;
    QLabel* sLabel1 = nullptr;         // "Downloading:", and why a download failed
    QPushButton* sBitBtn1 = nullptr;   // Ignore
    QPlainTextEdit* sMemo1 = nullptr;  // version history
    QPushButton* sBitBtn5 = nullptr;   // Update Tevaro
    TInstallerDownload IdHTTP1;
    // The texts of the download in the interface language (English and the German source text in); English
    // when not set. The download's failure texts come from here too.
    void SetTexts(std::function<QString(const char* English, const char* German)> Texts);

    // Sets the hints of the picture and the update button too.
    void SetWebPage(const QString& Page);
    // Announced length of the last download (0 when none).
    int64_t ContentLength() const { return IdHTTP1.ContentLength(); }
    // True once the downloaded installer runs: the program is to end.
    bool InstallerStarted() const { return installerStarted_; }

    // Download and run.
    void sBitBtn5Click();
    void OpenDownloadPage();
    void Image1Click() { OpenDownloadPage(); }
    // Starts the installer; tests replace it. True when it started.
    std::function<bool(const QString& Program)> StartProgram;
    // Opens a web page; tests replace it.
    std::function<void(const QString& Page)> OpenPage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Text(const char* English, const char* German) const;
    std::function<QString(const char*, const char*)> texts_;
    void IdHTTP1Work(int64_t Received, int64_t Total);
    void DownloadDone(bool Ok, const QString& Error);

    bool installerStarted_ = false;
};

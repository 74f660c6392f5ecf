#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TEngineHost;
class TFormatConverter;

// "Format Converter": the stream facts of the source, the target, the audio stream and the destination
// (a folder for ALi, Blu-ray and AVCHD targets, a file otherwise); Start runs the conversion and ends the
// dialog with 1 (done) or 3 (failed), Cancel with 2.
class TConverterForm : public QDialog {
public:
    TConverterForm(TFormatConverter& Converter, TEngineHost& Host, bool English,
                   std::function<QString(const QString& German)> Translate, QWidget* parent = nullptr);

    QComboBox* TargetList() const { return targets_; }
    QComboBox* AudioList() const { return audio_; }
    QLineEdit* FolderEdit() const { return folderEdit_; }
    QLineEdit* FileEdit() const { return fileEdit_; }
    QLabel* MissingMuxerNote() const { return missingNote_; }

    // Fills the fields from the converter (the shortened source name, the PIDs, the video kind).
    void FormShow();
    // The target changed: the folder edit or the file edit with the source's new name.
    void sComboBox1Change();
    void sBitBtn1Click();
    // The destination of the current target.
    QString Destination() const;
    bool Converting() const { return converting_; }

protected:
    // Escape and the window's close: while a conversion runs they ask whether to cancel it, and the window
    // stays until the conversion has ended.
    void reject() override;

private:
    QString Text(const QString& English, const QString& German) const;
    void TranslateCaptions();
    void Finish(int Result);

    TFormatConverter& converter_;
    TEngineHost& host_;
    bool english_;
    std::function<QString(const QString&)> translate_;
    QLabel* sourceLabel_ = nullptr;
    QLabel* videoPidLabel_ = nullptr;
    QLabel* pcrPidLabel_ = nullptr;
    QLabel* pmtPidLabel_ = nullptr;
    QLabel* kindLabel_ = nullptr;
    QLabel* targetCaption_ = nullptr;
    QLabel* destinationCaption_ = nullptr;
    QLabel* missingNote_ = nullptr;
    QComboBox* targets_ = nullptr;
    QComboBox* audio_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QLineEdit* fileEdit_ = nullptr;
    QToolButton* browse_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool converting_ = false;
};

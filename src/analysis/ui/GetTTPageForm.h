#pragma once

#include "analysis/TeletextPageGrabber.h"

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QSlider;
class QSpinBox;
class TTSPacketReader;

// The teletext page viewer: a thin view over TTeletextPageGrabber. The owner opens the packet reader on
// the recording and keeps it open while the window lives.
class TGetTTPageForm : public QDialog {
public:
    TGetTTPageForm(TTSPacketReader& Reader, int TeletextPid, QWidget* Parent = nullptr);
    ~TGetTTPageForm() override;

    // The menu entry "Teletext Viewer": opens the reader (its file name set by the caller), shows the window
    // modally on the recording's teletext PID and closes the reader again in every case.
    static void Execute(TTSPacketReader& Reader, int TeletextPid, QWidget* Parent);

    TTeletextPageGrabber& Grabber() { return grabber_; }
    QPlainTextEdit* Memo() const { return sMemo1; }
    QSpinBox* PageEdit() const { return sSpinEdit1; }
    QSlider* PositionSlider() const { return sTrackBar1; }
    QCheckBox* SubtitlesBox() const { return sCheckBox1; }

    // Reads the page of the page field at the slider's position and shows it (also on the check box).
    void sSpinEdit1Change();
    void sTrackBar1MouseUp();
    // Row and column of the caret into "Zeile" and "Spalte".
    void sMemo1Click();

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ScanAndShow(int Page);
    void ShowLines(const QStringList& Lines);

    TTeletextPageGrabber grabber_;
    QPlainTextEdit* sMemo1 = nullptr;
    QSpinBox* sSpinEdit1 = nullptr;
    QSlider* sTrackBar1 = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    QSpinBox* sSpinEdit2 = nullptr; // "Zeile"
    QSpinBox* sSpinEdit3 = nullptr; // "Spalte"
};

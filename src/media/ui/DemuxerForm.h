#pragma once

#include "media/DemuxerDialogModel.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class TEngineHost;
class TFieldEnterFilter;

// The demuxer dialog ("Transport Stream Demuxer" / "Transport Stream Remuxer"): the Demux page with its
// stream check list and destination folder, and the remux pages (TS, M2TS, MKV, MP4) with their
// destination file and stream panels, on the MKV page also the default tracks, editable track names and
// added SRT files. It shows a TDemuxerDialogModel and writes the person's choice back into it on OK.
class TDemuxerForm : public QDialog {
public:
    // Texts: English as they stand with English, otherwise the German ones through Translate. Questions
    // and refusals of OK go through Host.
    TDemuxerForm(TDemuxerDialogModel& Model, TEngineHost& Host, bool English,
                 std::function<QString(const QString& German)> Translate, QWidget* parent = nullptr);
    ~TDemuxerForm() override;

    // The page control; tab index = page tag.
    QTabWidget* PageControl() const { return pages_; }
    // OK: refuses the source and an unavailable page, asks before an existing file is replaced.
    void OkButtonClick();
    // The switch of a panel (page, tag): swaps it on or off.
    void SwitchStream(int Page, int Tag);
    // Opens the track-name edit over the MKV page's panel title of a tag.
    void EditTrackName(int Tag);
    // Adds SRT files as text streams of the MKV page.
    void AddSrtFiles(const QStringList& FileNames);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TPanelWidgets {
        QWidget* Frame = nullptr;
        QLabel* Title = nullptr;
        QLabel* Pid = nullptr;
        QLineEdit* Language = nullptr;
        QToolButton* Switch = nullptr;
        TDemuxerPanel* Panel = nullptr;
    };
    struct TPageWidgets {
        QWidget* Page = nullptr;
        QLineEdit* FileName = nullptr;
        std::vector<TPanelWidgets> Panels;
    };

    QString Text(const char* English, const char* German) const;
    QWidget* BuildDemuxPage();
    QWidget* BuildRemuxPage(int Page);
    void AddPanel(TPageWidgets& Widgets, int Page, TDemuxerPanel& Panel, QWidget* Parent, class QLayout* Layout);
    void ShowPanel(const TPanelWidgets& Widgets);
    void ShowModel();
    void ReadBack();
    void CloseTitleEdit();
    void SelectFile(int Page);
    void SelectFolder();

    TDemuxerDialogModel& model_;
    TEngineHost& host_;
    bool english_;
    std::function<QString(const QString&)> translate_;
    QTabWidget* pages_ = nullptr;
    QListWidget* streamList_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    std::array<TPageWidgets, DemuxerPageCount> pageWidgets_;
    QComboBox* defaultAudio_ = nullptr;
    QComboBox* defaultText_ = nullptr;
    QPushButton* addSrtButton_ = nullptr;
    QLineEdit* titleEdit_ = nullptr;
    TFieldEnterFilter* fieldEnter_ = nullptr;
};

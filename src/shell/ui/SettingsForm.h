#pragma once

#include "shell/LanguageStringDB.h"
#include "shell/SettingsFormModel.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TToolVersionProbe;
class TzymDirectoryEdit;

// What the main window hands the preferences window when it opens it.
struct TSettingsFormSetup {
    bool English = false;               // the setting Language is "ENG"
    TLanguageStringDB* Ldb = nullptr;   // the program's language database (translations, language names)
    QString DataFolder;
    QString DownloadFolder;
    QString LanguageFolder;
    TSettingsFormContext Context;
    QString DirectXVersion;             // the media framework's version text
    // The items of the five filter choices ("AUTOMATIC", "Windows default (Merit)", then the installed
    // elements the preview knows): splitters, audio decoders, MPEG-2 decoders, H.264 decoders, renderers.
    std::array<QStringList, 5> Filters;
    // The versions of the outside decoders on the LAVFilters and ffdshow pages, and one line per element
    // that stands in for an outside filter.
    QString LavVersion;
    QString FfdshowVersion;
    QStringList ElementLines;
};

// The modal preferences window: eight tabs over the settings catalogue, written back on OK
// (TSettingsFormModel), a backup of the settings, the reset to defaults, the language list with the
// details of each language file, and the versions of the outside tools. Built fresh for each opening.
class TSettingsForm : public QDialog {
public:
    explicit TSettingsForm(QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // Localises and fills every control (the opening steps before the window is shown).
    void Prepare(const TSettingsFormSetup& Setup);

    // Set when OK is to restart the program even if the language stays (a filter pack was installed).
    bool RestartRequested = false;
    // Set by the language-editor button, which also closes the window with OK.
    bool LanguageEditorRequested = false;
    // The language list shows another entry than at opening.
    bool LanguageChanged() const;
    // 7 German, 9 English, else the ID of the language file chosen; -1 before Prepare.
    int SelectedLanguageID() const;

    // The controls' values by control name, as the model reads them.
    QHash<QString, QVariant> CurrentValues() const;
    const TSettingsFormModel& Model() const { return model_; }
    QString TempFolderText() const;
    bool ShowLogWindow() const;

    // OK: writes the settings; an error keeps the window open.
    void accept() override;

    // Handlers.
    void sBitBtn7Click();   // "Backup Settings"
    void sBitBtn10Click();  // "Reset settings to default"
    void sBitBtn6Click();   // "Language editor"
    void sBitBtn3Click();   // "Show DirectX Log"
    void sBitBtn4Click();   // "DirectShow Filter Info"
    void sBitBtn11Click();  // comskip program
    void sComboBox1Change();
    void sCheckBox8Click();
    void sCheckBox17Click();
    void sCheckBox25Click();
    void sCheckBox35Click();
    void sCheckBox38Click();
    void sDirectoryEdit2Change();
    void ThreadedTimer1Timer();
    // The reset: the reset column into the controls (sBitBtn10Click after its question).
    void ResetControls();
    // Picks a comskip program (sBitBtn11Click after its file dialog): stores ComSkip_Path, ComSkipVersion
    // and ComSkipFileSize at once, as an install does; false (with a message) for a file that is no program.
    bool TakeComSkipProgram(const QString& Program);

    // The main window's services: the filter information window, and comskip's version (empty when it
    // cannot be had) and where comskip is (empty when nowhere).
    std::function<void(TSettingsForm& Sender)> OnShowFilterInfo;
    std::function<QString(const QString& Program)> QueryComSkipVersion;
    std::function<QString()> LocateComSkip;

    QTimer* Timer() const { return ThreadedTimer1; }
    // The versions are being asked (a tool is still running).
    bool ProbingVersions() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildGeneralTab();
    QWidget* BuildLanguageTab();
    QWidget* BuildCorrectionTab();
    QWidget* BuildTeletextTab();
    QWidget* BuildDialogTab();
    QWidget* BuildPreviewTab();
    QWidget* BuildConverterTab();
    QWidget* BuildToolsTab();
    QCheckBox* AddCheck(const char* Name, const QString& Caption);
    QSpinBox* AddSpin(const char* Name);
    QGroupBox* AddRadioGroup(const char* Name, const QString& Caption, const QStringList& Items,
                             Qt::Orientation Orientation = Qt::Vertical);
    QComboBox* AddCombo(const char* Name, const QStringList& Items);
    QWidget* Labelled(const char* Name, const QString& Caption, QWidget* Control, const QString& Unit = QString());

    void SetValue(const QString& Control, const QVariant& Value);
    QVariant Value(const QString& Control) const;
    void FillLanguageList();
    void QueryTsMuxerVersion();
    void ShowComSkip(const QString& Version, int FileSize);
    QString Text(const char* Target) const;
    void ShowError(const QString& Text);

    TSettingsFormModel model_;
    TSettingsFormSetup setup_;
    TLanguageStringDB LanguageStringDB1;
    QString resetQuestion_;
    int rememberedLanguageIndex_ = -1;
    QHash<QString, QButtonGroup*> radioGroups_;
    std::unique_ptr<TToolVersionProbe> tsMuxerProbe_;
    std::unique_ptr<TToolVersionProbe> mkvMergeProbe_;

    QTimer* ThreadedTimer1 = nullptr;
    QTabWidget* sPageControl1 = nullptr;
    QComboBox* sComboBox1 = nullptr;
    QLineEdit* CreatedText = nullptr;
    QLineEdit* ChangedText = nullptr;
    QPlainTextEdit* sMemo1 = nullptr;
    TzymDirectoryEdit* sDirectoryEdit1 = nullptr;
    TzymDirectoryEdit* sDirectoryEdit2 = nullptr;
    QLineEdit* sFilenameEdit1 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QLineEdit* sEdit2 = nullptr;
    QLineEdit* sEdit3 = nullptr;
    QLineEdit* sEdit4 = nullptr;
    QLineEdit* sEdit5 = nullptr;
    QLineEdit* sEdit6 = nullptr;
    QLineEdit* sEdit7 = nullptr;
    QPlainTextEdit* ElementList = nullptr;
    QGroupBox* sGroupBox12 = nullptr;
};

#pragma once

#include "analysis/RecordingState.h"
#include "analysis/TeletextProgrammes.h"
#include "timeline/sTimeLine.h"
#include "shell/EngineHost.h"
#include "shell/LanguageChoice.h"
#include "shell/ProgramFolders.h"
#include "shell/ui/Form2.h"
#include "shell/ui/Form3.h"
#include "mainwindow/ui/MainWindowHooks.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>

class QAbstractButton;
class QAction;
class QComboBox;
class QActionGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QBoxLayout;
class QProgressBar;
class QScrollArea;
class QTimer;
class QWidget;
class TForm5;
class TShortInfoForm;
struct TRecordingDetailTexts;
class TQvImage;
class TzymButton;

// The main window: the frame of the whole program and the interactive host of the engine. It owns the
// per-recording state (with itself as host), the main time line model and the program's folders, and
// shows progress, questions, the step status and the log. Operations that other parts of the program
// provide reach it through Hooks (MainWindowHooks.h).
class TForm1 : public QMainWindow, public TEngineHost {
public:
    // Builds the window and runs its creation steps (FormCreate). CommandLine holds the program's
    // parameters (without the program name); with any, the first activation starts the command-line run.
    explicit TForm1(TMainWindowHooks Hooks = {}, QStringList CommandLine = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    TRecordingState State;
    TsTimeLine sTimeLine1;
    TProgramFolders Folders;
    TLanguageChoice Language;

    const TMainWindowHooks& Hooks() const { return hooks_; }
    // Replaces the hooks; menu entries and buttons follow which hooks are set.
    void SetHooks(TMainWindowHooks Hooks);

    // ---- Flags of the creation ----
    bool GermanInterface() const { return Language.GermanInterface(); }
    bool EnglishInterface() const { return Language.EnglishInterface(); }
    bool NoPreviewMode() const { return noPreviewMode_; }
    void SetNoPreviewMode(bool On) { noPreviewMode_ = On; }
    // The skin's extended borders (off with the setting DisableBorderDecoration); windows the program
    // makes take it over.
    bool ExtendedBorders() const { return extendedBorders_; }
    // Applies DisableBorderDecoration and DisableFormAnimation: at start and after the preferences.
    void ApplySkinOptions();
    bool SkinDisabled() const { return skinDisabled_; }
    bool UpdateCheckEnabled() const { return updateCheckEnabled_; }
    // True when the creation failed (no data folder): the window is not to be shown, the program ends.
    bool TerminateRequested() const { return terminateRequested_; }
    const QStringList& FileOpenedHistory() const { return fileOpenedHistory_; }
    const QStringList& FileResultHistory() const { return fileResultHistory_; }
    // New contents of both recent-file lists; their menus are built again.
    void SetFileHistories(const QStringList& Opened, const QStringList& Results);
    // The program's parameters (without the program name).
    const QStringList& CommandLine() const { return commandLine_; }
    const QString& OpenDialogFolder() const { return openDialogFolder_; }
    void SetOpenDialogFolder(const QString& Folder) { openDialogFolder_ = Folder; }
    // The file filter of the dialogs that open recordings, in the interface's language and in Qt's form.
    QString OpenDialogFilter() const;
    const QString& SaveDialogFolder() const { return saveDialogFolder_; }
    void SetSaveDialogFolder(const QString& Folder) { saveDialogFolder_ = Folder; }

    // "Quorvin Tevaro " + the version's first three numbers.
    static QString GetVersionText();

    // ---- Window events (the Qt events call them; public for the program entry and tests) ----
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();

    // ---- Windows that live for the run ----
    void CreateLogWindow();                 // start stage 25
    void CreateShortInfoWindow();           // start stage 10
    TShortInfoForm* ShortInfoWindow() const;
    // The short-information window centred over the window with Text and below it Detail; an empty text
    // hides it.
    void ShowShortInfo(const QString& Text, const QString& Detail = QString());
    // The main time line shows what the run keeps of its slices: the cut areas of the last alignment.
    void ShowAlignedAreas();
    TForm3* LogWindow() const { return form3_; }
    void SetAboutBox(TForm5* Box) { form5_ = Box; }
    TForm2* ProgressWindow() const { return form2_; }
    // The floating progress window's bitrate panel, while it is shown.
    TProgressPanel* ProgressPanel() override;
    // The box's Cancel while the intro panel holds the progress, otherwise the floating window's.
    void ShowProgressCancel(bool Show) override;

    // ---- Engine host ----
    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override;
    void WarningDlg(const QString& Text) override;
    void InformationDlg(const QString& Text) override;
    TModalResult ConfirmationDlg(const QString& Text) override;
    bool Unattended() const override { return false; }
    void SetStepStatus(const QString& Label, uint32_t Colour) override;
    void SetStepText(const QString& Label, const QString& Text) override;
    void ResetStepStatus() override;
    void ProcessMessages() override;
    void Pause(int Milliseconds) override;
    void StartOneShot(const QString& Name, int DelayMs, std::function<void()> Step) override;
    void CancelOneShot(const QString& Name) override;
    bool OneShotPending(const QString& Name) const override;
    void RecordingStateReset(bool ShowLogWindow) override;
    void Beep(int FrequencyHz, int DurationMs) override;

    // ---- Frame ----
    void ShowIntroPanel(bool Show);
    void HideWelcomeTexts(bool Hide);
    void ShowProgressBox(bool Show);        // the analysis shows the box while it runs
    void ShowCancelButton(bool Show);       // the Cancel button of the progress box
    void ShowBusyAnimation(bool Active);
    void ShowIdleImage();
    bool BusyAnimationRunning() const;
    void SetOrbActive(bool Active);
    void OrbTimerTimer();
    int OrbTag() const { return orbTag_; }
    TQvImage& OrbImage() const { return *qvImage2_; }
    void SetStatusText(const QString& Text);
    void EnableMainMenus(bool Enabled);
    void EnableEditMenu(bool Enabled);
    void EnableButtons(bool Enabled);       // the five main buttons
    // While a fix or check run works the Tools menu and the five buttons are off; afterwards the menu is
    // on and the buttons are as they were.
    void LockForRun(bool Locked);
    // Resizes the window by one pixel and back, so that every resize handler runs once more, and gives
    // the layer labels of the stream panels the legend as hint: after the interface texts changed.
    void ReapplyLayout();
    // The format line of the video panel (sLabel47) and the panel's hint (empty keeps the stream's hint).
    void SetVideoFormatText(const QString& Text, const QString& Hint);
    // Starts or stops a timer of the window by its name ("OrbTimer", "UpdateLabelTimer", "RunBatchTimer",
    // "ThreadedTimer1", or a one-shot step such as "MultiFileRestartTimer" with its design interval).
    void SetTimerEnabled(const QString& Name, bool Enabled);
    bool TimerEnabled(const QString& Name) const;
    void BuildHistoryMenus();
    // The recording details box: hidden when Details is not visible; with two or more programmes the
    // choice sComboBox1 lists them (the first selected), else the field shows the one programme.
    void ShowRecordingDetails(const TRecordingDetailTexts& Details);
    // The programme chosen in sComboBox1 (-1 when it shows none), and whether the choice is shown.
    int ProgrammeChoiceIndex() const;
    void SetProgrammeChoiceIndex(int Index);
    bool ProgrammeChoiceShown() const;
    // The order labels of the audio panels (sLabelFX14, 16, 17, 18).
    void ShowAudioOrderNumbers(const std::array<QString, StreamSlotCount>& Texts);

    // ---- Button and menu handlers ----
    void sBitBtn5Click();
    void CancelBtnClick();
    void AboutClick();
    void Hilfe1Click();
    void Changes1Click();
    void Opnelastlog1Click();
    // Opens a page in the desktop's browser (a local file in its viewer); says so when none opens it.
    void OpenWebPage(const QUrl& Page);
    // Opens a page for OpenWebPage; the desktop's when not set (tests put a desktop without browser here).
    std::function<bool(const QUrl&)> OpenUrl;
    // The preview window over a stretch of FileName (27 MHz clock); nothing while the hook is not set.
    void ShowPreview(const QString& FileName, int64_t StartPcr, int64_t DurationPcr);

    // The texts of the window in the chosen language (also the message texts the engine shows).
    const TMainWindowTexts& Texts() const { return Language.Texts; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void ShowProgress(const QString& Title, bool FirstShow) override;
    void ShowProgressValue(int Percent) override;
    void HideProgress() override;
    void LogTextShown(const QString& Text) override;
    void ProgressTick() override;

private:
    struct TStepRow {
        QFrame* Row;
        QLabel* Step;
        QLabel* Result;
    };
    struct TStreamPanelWidgets {
        QGroupBox* Box = nullptr;
        QLabel* Codec = nullptr;
        QLabel* Extra = nullptr;
        QLabel* PidCaption = nullptr;
        QLabel* PidValue = nullptr;
        QLabel* LayerCaption = nullptr;
        QLabel* LayerValue = nullptr;
        QAbstractButton* Button = nullptr;
        QAbstractButton* Properties = nullptr;
        QAction* LanguageItem = nullptr;
        QLabel* Order = nullptr;
        int StoredHeight = 74;
    };

    void BuildMenus();
    void BuildAnalysisPanel(QWidget* parent);
    QWidget* BuildStreamsArea(QWidget* parent);
    QWidget* BuildIntroPanel(QWidget* parent);
    QWidget* BuildStreamsBox(QWidget* parent);
    QWidget* BuildTimeLinePanel(QWidget* parent);
    // The details box beside the time line, or under it when the row is too narrow for both.
    void LayOutTimeLinePanel();
    QWidget* BuildButtonBar(QWidget* parent);
    void BuildStatusBar();
    void BuildTimers();
    void ApplyStyleSheet();
    void FormCreate();
    void ApplyInterfaceText(const QString& Target, const QString& Text);
    void UpdateHookedEntries();
    void CallHook(const TMainWindowHooks::TAction TMainWindowHooks::*Hook);
    void RenderStreamPanel(TSlotKind Kind, int Slot);
    void RestoreWindowPosition();
    void SaveWindowPosition();
    void CheckPriorityMenu();
    void ShowTextFile(const QString& FileName, const QString& Caption, int Width);
    TStepRow* FindStepRow(const QString& Label, QLabel** Found);
    void AnimStep();
    void FollowWithLogWindow();

    TMainWindowHooks hooks_;
    QStringList commandLine_;
    bool noPreviewMode_ = false;
    bool extendedBorders_ = true;
    bool skinDisabled_ = false;
    bool updateCheckEnabled_ = true;
    bool terminateRequested_ = false;
    bool firstActivation_ = true;
    QStringList fileOpenedHistory_;
    QStringList fileResultHistory_;
    QString openDialogFolder_;
    QString saveDialogFolder_;

    // Widgets.
    QGroupBox* analysisBox_ = nullptr;
    std::array<TStepRow, 11> stepRows_{};
    QLabel* newPatLabel_ = nullptr;
    QLabel* newPmtLabel_ = nullptr;
    QWidget* introPanel_ = nullptr;
    std::array<QLabel*, 3> welcomeTexts_{};
    QGroupBox* progressBox_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* progressLabel1_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QLabel* animImage1_ = nullptr;
    QLabel* animImage2_ = nullptr;
    QLabel* animImage3_ = nullptr;
    TQvImage* qvImage2_ = nullptr;
    TzymButton* cancelBtn_ = nullptr;
    QGroupBox* streamsBox_ = nullptr;
    QScrollArea* streamsScroll_ = nullptr;
    TStreamPanelWidgets videoPanel_;
    std::array<TStreamPanelWidgets, 4> audioPanels_{};
    std::array<TStreamPanelWidgets, 4> textPanels_{};
    QWidget* timeLinePanel_ = nullptr;
    QBoxLayout* timeLineLayout_ = nullptr;
    QGroupBox* timeLineBox_ = nullptr;
    QGroupBox* detailsBox_ = nullptr;
    QComboBox* programmeChoice_ = nullptr;
    std::array<TzymButton*, 5> mainButtons_{};  // sBitBtn1 .. sBitBtn5
    QLabel* statusPanel_ = nullptr;
    QString statusText_;
    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    QMenu* toolsMenu_ = nullptr;
    QMenu* lastFilesMenu_ = nullptr;
    QMenu* lastCreatedMenu_ = nullptr;
    QActionGroup* priorityGroup_ = nullptr;
    QHash<QAction*, const TMainWindowHooks::TAction TMainWindowHooks::*> hookedActions_;

    // Timers and one-shot steps.
    QHash<QString, QTimer*> timers_;
    QHash<QString, std::function<void()>> oneShotSteps_;
    // The notice that the window cannot close during a run (one at a time).
    QPointer<QMessageBox> closeRefusedBox_;
    QTimer* animTimer_ = nullptr;
    QElapsedTimer lastPump_;
    int animStep_ = 0;
    int orbTag_ = 0;

    QPointer<TForm2> form2_;
    QPointer<TForm3> form3_;
    QPointer<TShortInfoForm> shortInfo_;
    // The buttons' states before a run locked them.
    std::array<bool, 5> buttonsBeforeRun_{};
    bool lockedForRun_ = false;
    TForm5* form5_ = nullptr;
};

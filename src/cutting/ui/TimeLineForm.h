#pragma once

#include "analysis/RecordingRecords.h"
#include "cutting/CutListEditor.h"
#include "cutting/PreviewCandidates.h"
#include "cutting/PictureStream.h"
#include "cutting/SeekAnswer.h"
#include "shell/RegistrySettingLookup.h"
#include "timeline/sTimeLine.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QKeyEvent;
class QMouseEvent;
class QMoveEvent;
class QWheelEvent;
class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QWidget;
class QGridLayout;
class QVBoxLayout;
class QComboBox;
class QActionGroup;
class QIODevice;
class QImage;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTableWidget;
class QTimer;
class QToolButton;
class TFileSeparateForm;
class TPlayerMailbox;
class TQuickselectForm;
class TQuorvinPlayer;
class TQvTimeEdit;
class TSingleFrameControl;
class TStripFiller;
struct TFrameSample;
class TsTimeLineView;

// The modal cut editor: the preview player above the cut time line, the cutting list with the start and
// end of its current entry, step buttons, two markers and the commands between them, cut-list files and
// the split plan. Prepare Cutting fills it with a copy of the main time line and facts about the
// recording, shows it, and after OK takes the slices and the split plan back.
class TTimeLineForm : public QDialog {
public:
    explicit TTimeLineForm(QWidget* parent = nullptr);
    ~TTimeLineForm() override;

    // ---- Inputs and results ----
    TsTimeLine& TimeLine() { return timeLine_; }
    TCutListEditor& Editor() { return editor_; }
    // nullptr once the player is freed.
    TQuorvinPlayer* DirectShowPlayer1() const { return player_; }
    TsTimeLineView& sTimeLine1() const { return *timeLineView_; }

    bool EnglishTexts = false;
    uint32_t DurationMs = 0;
    int64_t PreviewPtsOffset = 0;
    int VideoPid = -1;
    int64_t CutsHeaderPcr = 0;
    int64_t CutsHeaderPts = 0;
    uint8_t VideoKind = 0;
    int64_t SourceStartByte = 0;
    int64_t SourceEndByte = 0;
    QString IgnorePidList;
    TFileSeparateEntry SplitPlan;
    QString TempFolder;
    QString DebugHeader, DirectXText, SelectedVideoFilter, SelectedAudioFilter, SelectedSplitter;
    QString BaseCaption, RecordingName;
    // The German source texts of the window in the chosen language (not set: unchanged).
    std::function<QString(const QString& German)> Translate;

    void AddDemuxerCandidate(const QString& Name, bool NeedsFileSource);
    void AddH264DecoderCandidate(const QString& Name);
    void AddMpegDecoderCandidate(const QString& Name);
    const std::vector<TDemuxerUsedList>& DemuxerCandidates() const { return candidates_.Demuxers(); }
    const std::vector<TFilterUsedList>& H264DecoderCandidates() const { return candidates_.H264Decoders(); }
    const std::vector<TFilterUsedList>& MpegDecoderCandidates() const { return candidates_.MpegDecoders(); }

    // "Auto screenshoot" and the speed choice.
    QCheckBox& AutoScreenshot() const { return *autoScreenshot_; }
    QComboBox& sComboBox1() const { return *speed_; }
    QLabel& TimeLabel() const { return *timeLabel_; }
    QLabel& CutInPanel() const { return *cutInPanel_; }
    QLabel& CutOutPanel() const { return *cutOutPanel_; }
    TQvTimeEdit& TimeMaskEdit() const { return *timeEdit_; }
    TQvTimeEdit& CutInMaskEdit() const { return *cutInEdit_; }
    TQvTimeEdit& CutOutMaskEdit() const { return *cutOutEdit_; }
    QTableWidget& zymStringGrid1() const { return *grid_; }
    QMenu& TimelinePopupMenu() const { return *timelineMenu_; }
    QMenu& MarkerPopupMenu() const { return *markerMenu_; }
    QMenu& PopupMenu2() const { return *gridMenu_; }
    QTimer& ThreadedTimer1() const { return *timer1_; }
    // A button of the window by its object name (nullptr for another name).
    QAbstractButton* Button(const QString& Name) const;

    // ---- Operations of the caller ----
    void Localize();
    void DisablePreview();
    void FitAreaFilesToSlices();
    void EnablePlaybackControls(bool On);
    void EnableEditing(bool On);
    void UpdateFrameStepButtons();
    void PauseIfPlaying();
    void StopPlayer();
    // The common move of the step buttons, the time edits and the jumps; Ms is held within the recording.
    void StepTo(int64_t Ms);
    // The position's read-outs and the time line's position from the player's time.
    void UpdateReadouts();
    // The player's time, at most the time line's end.
    uint32_t ShownPosition() const;
    // The single-frame view is shown; moves then go to its strip (JumpStrip) instead of the player.
    bool SingleFrameMode = false;
    // The list and the step buttons collapsed, the player without its border (the compact button). While
    // playing, playback pauses and PlayRestartTimer resumes it.
    bool CompactLayout = false;
    void SetCompactLayout(bool On);
    QTimer& PlayRestartTimer() const { return *playRestartTimer_; }
    // The picture shape the player shows (width / height), which the frame strip takes.
    double ShownAspectRatio() const;
    void JumpStrip(int64_t Ms);

    // ---- The single-frame view ----
    TSingleFrameControl& SingleFrameControl1() const { return *strip_; }
    TStripFiller& StripFill() const { return *stripFill_; }
    // The view buttons: not On disables them; On enables them where the player grabs frames.
    void UpdateViewButtons(bool On);
    // The view button: the strip of frames around the position replaces the player and the time line.
    void EnterSingleFrameView();
    // Back to the player at the strip's frame; refused (false) while frames are being collected.
    bool LeaveSingleFrameView();

    // ---- Frames of the player's sample grabber ----
    // Time (s) and number of the last frame delivered, kept on the player's streaming thread so that
    // the step loops can poll them while they wait.
    double LastSampleTime() const { return lastSampleTime_.load(); }
    int LastFrameNumber() const { return lastFrameNumber_.load(); }
    void ClearLastSampleTime() { lastSampleTime_.store(0); }
    // While set, every frame is handed on, as a copy, to NewFrame on this window's thread.
    void SetFramesWanted(bool On) { framesWanted_.store(On); }
    // A frame on the window's thread: into the frame strip while it is shown, else into the thumbnail
    // capture while it runs, when it answers the capture's last seek (NotedSeek: the count of capture
    // seeks when the frame came; TSeekAnswer).
    void NewFrame(const TFrameSample& Sample, int NotedSeek);

    // ---- The thumbnail view ----
    // The thumbnail button: opens the quick-select window and captures a thumbnail per interval into its
    // grid, continuing the cache "quick.pic" in TempFolder; closes the window when it is open.
    void ThumbnailViewClick();
    // nullptr while the window is closed.
    TQuickselectForm* QuickselectForm() const;
    bool ThumbnailCapture() const { return thumbnailCapture_; }
    int ThumbnailsDone = 0;
    int ThumbnailsTotal = 0;
    double ThumbnailInterval = 120'000;   // ms
    QTimer& AsyncPositionTimer() const { return *asyncPositionTimer_; }
    // The cache file of the thumbnail grid.
    QString ThumbnailCacheFile() const;

    // ---- Cut-list files ----
    // The dialogs ask for a file through these (tests replace them); empty: cancelled.
    std::function<QString(TTimeLineForm& Sender)> AskSaveFileName;
    std::function<QString(TTimeLineForm& Sender)> AskOpenFileName;
    void SaveCutsFile();
    void LoadCutsFile();
    // False (with the message shown) when the file could not be written or read, or is refused.
    bool SaveCutsFileTo(const QString& FileName);
    bool LoadCutsFileFrom(const QString& FileName);

    // ---- The split plan ----
    // Opens the dialog; Prepare runs on it before it is shown (tests drive it from there).
    std::function<void(TTimeLineForm& Sender, TFileSeparateForm& Dialog)> OnSplitDialogShown;
    void EditSplitPlan();

    // ---- Handlers (public for the tests) ----
    void FormShow();
    void ThreadedTimer1Timer();
    void OkClick();
    void CancelClick();
    void SetStartClick();
    void SetEndClick();
    void PlayStopClick();
    void CutInPanelClick();
    void CutOutPanelClick();
    void ApplyTypedEdge(bool IsIn);
    // 1 playing, 0 stopped.
    int PlayImage() const { return playImage_; }

    // ---- Playback and navigation ----
    // The recording's found PIDs, for the captions of the audio streams.
    std::vector<TFoundPid> FoundPids;
    // Set when the media opens: the decoder steps frames inaccurately, so a forward step plays up to
    // its target.
    bool FrameSeekingAccuracyFix = false;
    bool DecoderIsCoreAVC = false;
    bool DecoderIsFfdshow = false;
    // A position drag stopped playback; the next mouse-up on the time line resumes it.
    bool ResumeAfterDrag = false;
    // While set, drawing a new slice does not move the player.
    bool SuppressSliceEvents = false;
    // After the end of the media the forward commands are off; a backward move brings them back.
    void ReenableForwardButtons();
    // "+1s", "+10s", "+1m" and their backward counterparts.
    void StepSeconds(int64_t DeltaMs);
    void StepPlusFrame();
    void StepMinusFrame();
    void StepIFrame(int Direction);
    void SpeedChange(int Index);
    void VolumeChange(int Position);
    void SelectAudioStream(int Index);
    void TimeLabelClick();
    void ApplyTypedPosition();
    void JumpToStart();
    void JumpToEnd();
    void JumpToEntryStart();
    void JumpToEntryEnd();
    void ToggleFullscreen();
    QMenu& FiltersMenu() const { return *filtersMenu_; }
    QMenu& AudioStreamsMenu() const { return *audioMenu_; }
    QAction& FullscreenItem() const { return *fullscreenItem_; }
    QComboBox& AudioComboBox() const { return *audio_; }
    QLabel& PTSLabel() const { return *ptsLabel_; }
    QLabel& IFrameSign() const { return *iframeSign_; }
    // The speed combo's item of a rate read back from the player ("1 x" for a rate of no item).
    static int SpeedIndexOfRate(double Rate);
    // The player's failures and requests.
    void CouldNotPlay(const QString& Text);
    void CouldNotRender(const QString& Text, bool& Retry, int RetryCount);
    void OpenDebugFile(QString& Text);
    void OpenTevaroFileSource(int64_t& StartPos, int64_t& EndPos, QString& IgnorePIDList);
    void EndOfMedia();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape: Cancel when it is offered, else the close of the title bar.
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The window's parts, built in the order the constructor calls them: the order of the widgets is their
    // order on the screen and in the tab chain.
    void BuildPlayerPanel(QVBoxLayout* Left);
    void BuildTimeLineView(QVBoxLayout* Left);
    void BuildStepButtons(QVBoxLayout* Left);
    void BuildBottomPanel(QVBoxLayout* Left);
    void BuildViewButtons();
    void BuildPlaybackSettings();
    void BuildOkBar(QVBoxLayout* Left);
    void BuildListPanel(QHBoxLayout* Root);
    void BuildCuttingList(QVBoxLayout* List);
    QWidget* BuildReadouts();
    QGridLayout* BuildListCommands(QWidget* Readouts);
    void ConnectListAndStepButtons();
    void BuildScreenshotPanel();
    void BuildTimers();
    void ConnectEditor();
    QToolButton* MakeButton(const char* Name, const QString& Caption, QWidget* Parent);
    void BuildMenus();
    void ConnectPlayer();
    void ShowEntry();
    void ShowGrid(int Row);
    void ShowMarkerCommands();
    void SetPlayImage(int Image);
    void PlayerTimeCode();
    void PlayerOpened();
    void ApplyOpenedMedia();
    void BuildFiltersMenu();
    void BuildAudioStreams();
    void TimeLinePosition(int64_t Pcr);
    void TimeLineMouseUp(QMouseEvent* Event);
    void WhileInsertSlice(int64_t Pcr);
    void SeekToPcr(int64_t Pcr);
    void JumpToEdge(bool ToEnd);
    // Plays muted until Reached or about a second has passed, then pauses.
    void PlayMutedUntil(const std::function<bool()>& Reached);
    // The keys the window sees before its controls, and the application-wide ones; true: handled.
    bool FormKeyDown(QKeyEvent* Event);
    bool FormKeyPress(QKeyEvent* Event);
    bool ApplicationKeyDown(QObject* Receiver, QKeyEvent* Event);
    // Clicks an enabled, visible button of that name; false when it is not offered.
    bool ClickIfOffered(const char* Name);
    void UpdateCaption();
    // The notice of the pictures being taken, over the middle of the player.
    void CentreScreenShootPanel();
    // The step buttons share the button bar's width, centred, I-picture steps only where they are shown.
    void LayOutStepButtons();
    // The bottom panel in one row where it fits, else in two.
    void LayOutBottomPanel();
    void PlayRestartTimerTimer();
    bool Ask(const QString& Text);
    void Tell(const QString& Text);
    QString T(const char* English, const char* German) const;
    void ConnectFrames();
    void StripFrame(const TFrameSample& Sample);
    void ThumbnailFrame(const TFrameSample& Sample);
    void QuickselectFormClose();
    void AsyncPositionTimerTimer();
    // The seek to the next thumbnail's place; First: the capture's first, made from wherever the player
    // stood.
    void CaptureSeek(bool First);
    void EndThumbnailCapture();

    TsTimeLine timeLine_;
    TCutListEditor editor_{timeLine_, RegistrySettingLookup()};

public:
    // ---- Pictures of the cutting list ----
    // The editor keeps the flag: its pairs follow the slices only while it is set. Declared after editor_,
    // which must exist before the reference is bound.
    bool& ScreenshotsEnabled = editor_.ScreenshotsEnabled;
    TCuttingImageList& CuttingImageList() { return editor_.Pictures(); }
    // Pictures of an earlier opening of the editor on the same recording (owned by the caller): the
    // start-up loads them in place of taking them.
    QIODevice* ScreenshotStream = nullptr;
    QLabel& ScreenShootPanel() const { return *screenShootPanel_; }
    // The frame at Ms into Bitmap; false (Bitmap unchanged) when none came in time.
    bool GrabAt(int64_t Ms, QImage& Bitmap);
    void TakeAllScreenshots();
    void RetakeScreenshots(int Slice);
    void TakeCurrentScreenshot(int Index);
    bool SaveImageListToStream(const TCuttingImageList& List, QIODevice& Stream);
    // True when the stream held a picture pair for every slice and was read whole; otherwise the list is
    // left as it was.
    bool LoadImageListFromStream(TCuttingImageList& List, QIODevice& Stream);
    // The screenshot button; the save dialog asks through AskScreenshotFileName when it is set (tests).
    std::function<QString(TTimeLineForm& Sender)> AskScreenshotFileName;
    void ScreenshotButtonClick();
    // Writes the current frame at full size by the name's extension (".bmp", ".jpg", ".png"). Fails, with
    // nothing written, for another extension or without a frame (a failure without text: nothing to say),
    // and with the reason when a picture was to be written and could not be.
    TOutcome<> SaveScreenshotTo(const QString& FileName);

private:
    void StartPictures();
    // Picture Index from the frame at Pcr; a failed grab keeps the picture there.
    void GrabPicture(int Index, int64_t Pcr);
    // The player back at RememberedMs (its video shown again with ShowVideo), the notice hidden.
    void EndPictures(uint32_t RememberedMs, bool ShowVideo);
    void PaintPictures();
    bool GridPictureAt(const QPoint& Pos, bool& IsOut) const;
    void ShowScreenShootPanel(bool On);
    // Sleeps Ms, then lets the window handle what came in meanwhile.
    void Pause(int Ms);
    QLabel* screenShootPanel_ = nullptr;

    // ----
    TQuorvinPlayer* player_ = nullptr;
    TsTimeLineView* timeLineView_ = nullptr;
    std::map<QString, QAbstractButton*> buttons_;
    QComboBox* speed_ = nullptr;
    QSlider* volume_ = nullptr;
    QComboBox* audio_ = nullptr;
    QLabel* listHeader_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QLabel* cutInLabel_ = nullptr;
    QLabel* cutOutLabel_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QLabel* audioLabel_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* ptsLabel_ = nullptr;
    QLabel* cutInPanel_ = nullptr;
    QLabel* cutOutPanel_ = nullptr;
    QLabel* iframeSign_ = nullptr;
    TQvTimeEdit* timeEdit_ = nullptr;
    TQvTimeEdit* cutInEdit_ = nullptr;
    TQvTimeEdit* cutOutEdit_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QCheckBox* autoScreenshot_ = nullptr;
    QWidget* buttonPanel_ = nullptr;
    QWidget* playerPanel_ = nullptr;
    QBoxLayout* bottomLayout_ = nullptr;
    QHBoxLayout* viewRow_ = nullptr;
    QHBoxLayout* settingsRow_ = nullptr;
    QTimer* playRestartTimer_ = nullptr;
    QWidget* bottomPanel_ = nullptr;
    QWidget* listPanel_ = nullptr;
    QMenu* playerMenu_ = nullptr;
    QMenu* timelineMenu_ = nullptr;
    QMenu* markerMenu_ = nullptr;
    QMenu* gridMenu_ = nullptr;
    std::map<QString, QAction*> actions_;
    QTimer* timer1_ = nullptr;
    TPreviewCandidates candidates_;
    int playImage_ = 0;
    bool mediaOpen_ = false;
    // While the player runs a message loop of its own (building its pipeline), a close waits for it.
    int playerBusy_ = 0;
    bool closePending_ = false;
    bool stopped_ = false;
    std::atomic<double> lastSampleTime_{0};
    std::atomic<int> lastFrameNumber_{0};
    std::atomic<int> framesSeen_{0};
    std::atomic<bool> framesWanted_{false};
    TPlayerMailbox* frameMailbox_ = nullptr;
    bool stripShown_ = false;
    bool thumbnailCapture_ = false;
    TSeekAnswer thumbnailSeeks_;
    bool thumbnailsOpening_ = false;

    // ---- The single-frame view ----
    void ConnectStrip();
    void ShowStrip(bool On);
    TSingleFrameControl* strip_ = nullptr;
    std::unique_ptr<TStripFiller> stripFill_;
    // ---- The thumbnail view ----
    QPointer<TQuickselectForm> quickselect_;
    QTimer* asyncPositionTimer_ = nullptr;
    // ---- Playback and navigation ----
    QMenu* filtersMenu_ = nullptr;
    QMenu* audioMenu_ = nullptr;
    QActionGroup* audioGroup_ = nullptr;
    QAction* fullscreenItem_ = nullptr;
    QString buildingCaption_;
    QString noPreviewCaption_;
};

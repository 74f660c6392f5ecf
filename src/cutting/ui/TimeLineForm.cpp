/*
 * Builds the cutting editor's dialog and carries events between its widgets, the player, the time
 * line and the cut-list editor. The constructor assembles the window, FormShow starts a timer that
 * starts the player, and PlayerOpened then unlocks the editing. Grabbed frames arrive on the
 * player's streaming thread, which notes their time and number and posts a copy to the window's
 * thread; there NewFrame routes it to the frame strip or to the thumbnail capture. Exact
 * positioning goes through StepTo, which either seeks or plays muted up to the target. Several
 * methods handle events while they wait, so the window can be closed under them; StopPlayer then
 * sets player_ to null, which is why it is tested again after such waits.
 */
#include "cutting/ui/TimeLineForm.h"

#include "analysis/VideoKind.h"
#include "cutting/AudioStreamCaption.h"
#include "cutting/CutsFile.h"
#include "cutting/ui/CuttingListDelegate.h"
#include "cutting/ui/FileSeparateForm.h"
#include "cutting/ui/QuickselectForm.h"
#include "cutting/ui/QvTimeEdit.h"
#include "cutting/ui/SingleFrameControl.h"
#include "cutting/ui/StripFiller.h"
#include "editing/SplitPlanFitting.h"
#include "media/FrameSample.h"
#include "media/PlayerMailbox.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "platform/RegistryHelpers.h"
#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "platform/WindowPositions.h"
#include "shell/EngineHost.h"
#include "shell/ui/StyledMessageBox.h"
#include "shell/ui/ThumbnailViewer.h"
#include "timeline/ui/sTimeLineView.h"
#include "toolkit/TimeHelpers.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The order matches the items of the speed box one to one. Index 2 is normal speed: the box starts
// there, a pause returns to it, and SpeedIndexOfRate falls back to it.
constexpr double SpeedRates[] = {0.25, 0.5, 1, 1.5, 2, 4, 8};
// Added to the stream's index in the data of an audio menu item: stream 0 is stored as 1000,
// stream 3 as 1003. The handler subtracts it again and ignores an item whose result is negative.
constexpr int AudioStreamTag = 1000;
// A wait of the accurate stepping polls the grabbed frames in rounds of 1 ms, up to about a second after
// the last frame (three before the first) and ten seconds in all.
constexpr int WaitRounds = 1001;
constexpr int FirstFrameWaitRounds = 3 * WaitRounds;
constexpr int MaxWaitRounds = 10'000;
// The button bar's height and the border around the player, both none in the compact layout.
constexpr int NormalButtonBarHeight = 40;
constexpr int NormalPlayerBorder = 7;
constexpr int ListPanelWidth = 220;
// Left to right, as LayOutStepButtons places them. BuildStepButtons pairs the names with its
// captions by index, so both arrays must keep the same order and length; the entry in the middle
// is the play button.
const char* const StepButtonNames[] = {"StepMinus1m", "StepMinus10s", "StepMinusIF", "StepMinus1s", "StepMinus1F",
                                       "sBitBtn4",    "StepPlus1F",   "StepPlus1s",  "StepPlusIF",  "StepPlus10s",
                                       "StepPlus1m"};

// The audio box: eight characters wide at least, and where there is room as wide as the field the style
// paints the caption in needs for its longest caption (the longest item alone would leave it a few pixels short).
class TAudioBox : public QComboBox
{
public:
    explicit TAudioBox(QWidget* Parent) : QComboBox(Parent)
    {
        // Keeps the base size hints at the minimum contents length instead of the longest item.
        // Only sizeHint is widened below, so a layout short of room can still squeeze the box down
        // to about eight characters.
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(8);
    }
    QSize sizeHint() const override
    {
        // Starts from the base hint and asks the style how wide the text field would be in a box
        // of that size. If the longest caption needs 150 pixels and the field offers 120, the box
        // grows by 30; a field that is wide enough adds nothing.
        QSize size = QComboBox::sizeHint();
        int need = 0;
        for (int i = 0; i < count(); ++i)
            need = std::max(need, fontMetrics().horizontalAdvance(itemText(i)));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.rect = QRect(QPoint(), size);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        size.rwidth() += std::max(0, need - field.width());
        return size;
    }
};

} // namespace

// The order of the calls matters. The player and strip must exist before they are connected, the
// step buttons before SetPlayImage, and the time line view and the grid before BuildMenus attaches
// menus to them. The application-wide event filter comes last, because eventFilter reads panels
// and edits that the steps before it create.
TTimeLineForm::TTimeLineForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TimeLineForm"));
    setWindowTitle(QStringLiteral("Schnitt"));
    resize(1000, 700);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Left: player, time line, step buttons, bottom panel, OK bar.
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    BuildPlayerPanel(left);
    ConnectPlayer();
    ConnectStrip();
    BuildTimeLineView(left);
    BuildStepButtons(left);
    // Needs the play button from BuildStepButtons; called earlier, it would only note the state
    // and leave the button without an icon.
    SetPlayImage(0);
    BuildBottomPanel(left);
    BuildOkBar(left);
    root->addLayout(left, 1);
    // Right: the cutting list and the read-outs.
    BuildListPanel(root);
    ConnectListAndStepButtons();

    BuildMenus();
    BuildScreenshotPanel();
    BuildTimers();
    ConnectEditor();
    buildingCaption_ = T("Creating video preview", "Erstelle Video-Vorschau");
    noPreviewCaption_ = T("Video preview not available!", "Video-Vorschau nicht verfügbar!");
    // The controls stay off until PlayerOpened reports the media as open.
    EnablePlaybackControls(false);
    // The keys of the whole application pass the editor first (full screen, frame steps by arrows).
    qApp->installEventFilter(this);
}

void TTimeLineForm::BuildPlayerPanel(QVBoxLayout* Left)
{
    playerMenu_ = new QMenu(this);
    playerMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    filtersMenu_ = playerMenu_->addMenu(QStringLiteral("Filters"));
    filtersMenu_->setObjectName(QStringLiteral("FiltersMenu"));
    audioMenu_ = playerMenu_->addMenu(QStringLiteral("Audio Streams"));
    audioMenu_->setObjectName(QStringLiteral("AudioStreamsMenu"));
    audioGroup_ = new QActionGroup(audioMenu_);
    fullscreenItem_ = playerMenu_->addAction(QStringLiteral("Fullscreen (Alt + Enter)"));
    fullscreenItem_->setObjectName(QStringLiteral("FullscreenItem"));
    fullscreenItem_->setCheckable(true);
    connect(fullscreenItem_, &QAction::triggered, this, [this](bool On) {
        if (player_)
            player_->SetFullscreen(On);
    });
    // The full-screen window ends full screen on its own (Alt+Enter, closing it).
    connect(playerMenu_, &QMenu::aboutToShow, this, [this] {
        if (player_)
            fullscreenItem_->setChecked(player_->Fullscreen());
    });
    player_ = new TQuorvinPlayer(this);
    player_->setObjectName(QStringLiteral("DirectShowPlayer1"));
    player_->SetColor(Qt::black);
    player_->SetEmptyCaption(QStringLiteral("Video preview"));
    player_->SetPopupMenu(playerMenu_);
    player_->setMinimumSize(320, 180);
    // The frame strip takes the player's place in the single-frame view.
    strip_ = new TSingleFrameControl(this);
    // The fills are sized from this number. With 80 buffers a fill around a position asks for 80
    // frames, and one at a border for up to 2 * 80 / 3 + 1 = 54.
    strip_->SetFrameBuffers(80);
    strip_->SetFrameLineHeight(120);
    strip_->hide();
    // The player panel: the player, or the frame strip in its place, inside a border the compact layout
    // drops.
    playerPanel_ = new QWidget(this);
    playerPanel_->setObjectName(QStringLiteral("PlayerPanel"));
    auto* playerLayout = new QVBoxLayout(playerPanel_);
    playerLayout->setContentsMargins(NormalPlayerBorder, NormalPlayerBorder, NormalPlayerBorder, NormalPlayerBorder);
    playerLayout->setSpacing(0);
    strip_->setParent(playerPanel_);
    player_->setParent(playerPanel_);
    playerLayout->addWidget(strip_, 1);
    // The filler keeps a reference to the strip and puts its own callbacks on the strip's border
    // events, so the strip has to exist first and the two must live together.
    stripFill_ = std::make_unique<TStripFiller>(*strip_);
    // Strip and player share this layout. ShowStrip keeps only one of them visible, and that one
    // gets the whole panel.
    playerLayout->addWidget(player_, 1);
    Left->addWidget(playerPanel_, 1);
}

void TTimeLineForm::BuildTimeLineView(QVBoxLayout* Left)
{
    timeLineView_ = new TsTimeLineView(timeLine_, this);
    timeLineView_->setObjectName(QStringLiteral("sTimeLine1"));
    timeLineView_->SetSkinData(QStringLiteral("PANEL_LOW_LIGHT"));
    timeLineView_->SetMarkerBarHeight(18);
    timeLineView_->SetMarkerBarWidth(10);
    timeLineView_->SetTrackBarHeight(20);
    timeLineView_->SetTrackBarWidth(12);
    timeLineView_->SetSpaceH(25);
    // Stays disabled until the media is open, so that no drag on the time line asks for a seek
    // before then.
    timeLineView_->setEnabled(false);
    timeLineView_->OnPosition = [this](TsTimeLineView&, int64_t Pcr) { TimeLinePosition(Pcr); };
    timeLineView_->OnAfterChange = [this](TsTimeLineView&, int Slice, bool IsSliceIn, bool IsSliceOut) {
        // The editor takes over the changed slice first and the pictures follow, so they belong to
        // the new edges. Slice n owns picture 2 * n for its start and 2 * n + 1 for its end: slice
        // 3 has pictures 6 and 7.
        editor_.TimeLineAfterChange();
        // The drag's OnChange has moved the player to the edge already.
        if (editor_.WindowReady && ScreenshotsEnabled && autoScreenshot_->isChecked() && !editor_.SuppressSliceEvents && Slice >= 0) {
            if (IsSliceIn)
                TakeCurrentScreenshot(2 * Slice);
            if (IsSliceOut)
                TakeCurrentScreenshot(2 * Slice + 1);
        }
    };
    timeLineView_->OnAfterMarkerChange = [this](TsTimeLineView&) { editor_.UpdateMarkerCommands(); };
    timeLineView_->OnSliceClicked = [this](TsTimeLineView&, int Index) { editor_.SliceClicked(Index); };
    timeLineView_->OnWhileInsertSlice = [this](TsTimeLineView&, int64_t Pcr) { WhileInsertSlice(Pcr); };
    // A double click that snaps to an edge jumps to the start or end of the current entry, using
    // the time its panel shows. Elsewhere it moves to the clicked position like a single click.
    timeLineView_->OnDblClickTime = [this](TsTimeLineView&, int, int64_t Pcr, bool SnapIn, bool SnapOut) {
        if (SnapIn)
            JumpToEntryStart();
        else if (SnapOut)
            JumpToEntryEnd();
        else
            TimeLinePosition(Pcr);
    };
    Left->addWidget(timeLineView_);
}

void TTimeLineForm::BuildStepButtons(QVBoxLayout* Left)
{
    // The step buttons share the panel's width (LayOutStepButtons), so that they narrow with the window.
    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName(QStringLiteral("sPanel4"));
    buttonPanel_->setFixedHeight(NormalButtonBarHeight);
    const QString stepCaptions[] = {QStringLiteral("-1m"), QStringLiteral("-10s"), QStringLiteral("-IF"),
                                    QStringLiteral("-1s"), QStringLiteral("-1F"),  QString(),
                                    QStringLiteral("+1F"), QStringLiteral("+1s"),  QStringLiteral("+IF"),
                                    QStringLiteral("+10s"), QStringLiteral("+1m")};
    // The bound 11 is the length of both arrays. Index 5, the play button, has an empty caption
    // because SetPlayImage gives it an icon.
    for (int i = 0; i < 11; ++i)
        MakeButton(StepButtonNames[i], stepCaptions[i], buttonPanel_);
    MakeButton("sButton7", QStringLiteral("X"), buttonPanel_);
    MakeButton("sButton8", QStringLiteral("Cut"), buttonPanel_);
    MakeButton("sButton9", QStringLiteral("Add"), buttonPanel_);
    // The step buttons sit in no layout. The filter sees the panel's resize and calls
    // LayOutStepButtons to place them by hand.
    buttonPanel_->installEventFilter(this);
    // ShowMarkerCommands switches these two on and off according to the marks that are set.
    Button(QStringLiteral("sButton8"))->setEnabled(false);
    Button(QStringLiteral("sButton9"))->setEnabled(false);
    Left->addWidget(buttonPanel_);
}

void TTimeLineForm::BuildBottomPanel(QVBoxLayout* Left)
{
    bottomPanel_ = new QWidget(this);
    bottomPanel_->setObjectName(QStringLiteral("sPanel5"));
    // The view buttons and the playback settings side by side, the settings below the buttons in a
    // narrow window (LayOutBottomPanel).
    bottomLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, bottomPanel_);
    bottomLayout_->setContentsMargins(4, 2, 4, 2);
    viewRow_ = new QHBoxLayout;
    settingsRow_ = new QHBoxLayout;
    bottomLayout_->addLayout(viewRow_);
    bottomLayout_->addLayout(settingsRow_);
    BuildViewButtons();
    BuildPlaybackSettings();
    Left->addWidget(bottomPanel_);
    bottomPanel_->installEventFilter(this);
}

void TTimeLineForm::BuildViewButtons()
{
    QHBoxLayout* bottom = viewRow_;
    // The views need the player's frame grabbing (UpdateViewButtons); the screenshot button waits for
    // the media.
    for (const char* name : {"sBitBtn14", "sBitBtn15", "ScreenshotButton"}) {
        QToolButton* b = MakeButton(name, QString(), bottomPanel_);
        b->setEnabled(false);
        bottom->addWidget(b);
    }
    Button(QStringLiteral("sBitBtn14"))->setText(QStringLiteral("[ ]"));
    Button(QStringLiteral("sBitBtn14"))->setCheckable(true);
    connect(Button(QStringLiteral("sBitBtn14")), &QAbstractButton::clicked, this, [this] {
        if (stripShown_)
            LeaveSingleFrameView();
        else
            EnterSingleFrameView();
        // A checkable button has already toggled itself when clicked arrives, but
        // LeaveSingleFrameView refuses while a fill runs. The check mark is therefore set back to
        // what is really shown.
        Button(QStringLiteral("sBitBtn14"))->setChecked(stripShown_);
    });
    Button(QStringLiteral("sBitBtn15"))->setText(QStringLiteral("[:::]"));
    Button(QStringLiteral("ScreenshotButton"))->setText(QStringLiteral("Shot"));
    connect(Button(QStringLiteral("sBitBtn15")), &QAbstractButton::clicked, this, [this] { ThumbnailViewClick(); });
    bottom->addStretch(1);
}

void TTimeLineForm::BuildPlaybackSettings()
{
    QHBoxLayout* bottom = settingsRow_;
    speedLabel_ = new QLabel(QStringLiteral("Speed"), bottomPanel_);
    speed_ = new QComboBox(bottomPanel_);
    speed_->setObjectName(QStringLiteral("sComboBox1"));
    speed_->addItems({QStringLiteral("0.25 x"), QStringLiteral("0.5 x"), QStringLiteral("1 x"), QStringLiteral("1.5 x"),
                      QStringLiteral("2 x"), QStringLiteral("4 x"), QStringLiteral("8 x")});
    // Chosen before the signal is connected, so the initial value does not run SpeedChange.
    speed_->setCurrentIndex(2);
    connect(speed_, &QComboBox::currentIndexChanged, this, [this](int Index) { SpeedChange(Index); });
    bottom->addWidget(speedLabel_);
    bottom->addWidget(speed_);
    bottom->addWidget(new QLabel(QStringLiteral("Vol"), bottomPanel_));
    volume_ = new QSlider(Qt::Horizontal, bottomPanel_);
    volume_->setObjectName(QStringLiteral("VolumeTrackBar"));
    volume_->setRange(0, 100);
    // Also set before connecting: VolumeChange writes the stored preview volume, and this starting
    // value must not overwrite it.
    volume_->setValue(100);
    // The bar and the audio combo give way first when the window is narrowed.
    volume_->setMinimumWidth(50);
    volume_->setMaximumWidth(90);
    connect(volume_, &QSlider::valueChanged, this, [this](int Value) { VolumeChange(Value); });
    bottom->addWidget(volume_);
    audioLabel_ = new QLabel(QStringLiteral("Audio Track"), bottomPanel_);
    audio_ = new TAudioBox(bottomPanel_);
    audio_->setObjectName(QStringLiteral("AudioComboBox"));
    // The activated signal comes only from a choice of the user, unlike currentIndexChanged.
    // Setting the index in BuildAudioStreams or SelectAudioStream therefore does not select the
    // stream again.
    connect(audio_, &QComboBox::activated, this, [this](int Index) { SelectAudioStream(Index); });
    bottom->addWidget(audioLabel_);
    bottom->addWidget(audio_);
}

void TTimeLineForm::BuildOkBar(QVBoxLayout* Left)
{
    auto* okBar = new QWidget(this);
    okBar->setObjectName(QStringLiteral("sPanel2"));
    auto* okLayout = new QHBoxLayout(okBar);
    okLayout->setContentsMargins(4, 2, 4, 4);
    QToolButton* split = MakeButton("sBitBtn13", QStringLiteral("Split..."), okBar);
    connect(split, &QToolButton::clicked, this, [this] { EditSplitPlan(); });
    okLayout->addWidget(split);
    // The compact layout, which the skinned window offers on its title bar.
    QToolButton* compact = MakeButton("CompactButton", QStringLiteral("\u25B2"), okBar);
    compact->setCheckable(true);
    connect(compact, &QToolButton::clicked, this, [this] { SetCompactLayout(!CompactLayout); });
    okLayout->addWidget(compact);
    okLayout->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), okBar);
    ok->setObjectName(QStringLiteral("OkButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), okBar);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in one
    // of the time edits could then trigger OK or Cancel besides applying the typed time.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    // MakeButton creates tool buttons only, so these two are entered in the map by hand for
    // Button() to find them.
    buttons_[ok->objectName()] = ok;
    buttons_[cancel->objectName()] = cancel;
    // PlayerOpened enables both once the media is open, and DisablePreview does so when there will
    // be no preview.
    ok->setEnabled(false);
    cancel->setEnabled(false);
    connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    okLayout->addWidget(ok);
    okLayout->addWidget(cancel);
    Left->addWidget(okBar);
}

void TTimeLineForm::BuildListPanel(QHBoxLayout* Root)
{
    listPanel_ = new QWidget(this);
    listPanel_->setObjectName(QStringLiteral("sPanel8"));
    listPanel_->setFixedWidth(ListPanelWidth);
    auto* list = new QVBoxLayout(listPanel_);
    list->setContentsMargins(1, 2, 1, 2);
    BuildCuttingList(list);
    list->addWidget(BuildReadouts());
    Root->addWidget(listPanel_);
}

void TTimeLineForm::BuildCuttingList(QVBoxLayout* List)
{
    listHeader_ = new QLabel(QStringLiteral("Cutting list"), listPanel_);
    List->addWidget(listHeader_);
    grid_ = new QTableWidget(listPanel_);
    grid_->setObjectName(QStringLiteral("zymStringGrid1"));
    grid_->setColumnCount(1);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->setDefaultSectionSize(36);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid_->setItemDelegate(new TCuttingListDelegate(editor_, grid_));
    // Without tracking, move events come only while a mouse button is held, and eventFilter could
    // not show the hand cursor over the pictures.
    grid_->viewport()->setMouseTracking(true);
    grid_->viewport()->installEventFilter(this);
    // Rows count from 0 and entries from 1, so row 2 is entry 3. The comparison breaks the circle
    // with ShowEntry, which sets the current row after an entry was loaded and would otherwise
    // have it loaded again.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int Row, int, int, int) {
        if (Row >= 0 && Row + 1 != editor_.CurrentEntry())
            editor_.LoadEntry(Row + 1);
    });
    List->addWidget(grid_, 1);
    auto* refreshRow = new QHBoxLayout;
    QToolButton* refresh = MakeButton("RefreshButton", QStringLiteral("Refresh pictures"), listPanel_);
    refresh->setEnabled(false);
    autoScreenshot_ = new QCheckBox(QStringLiteral("Auto screenshoot"), listPanel_);
    autoScreenshot_->setObjectName(QStringLiteral("AutoScreenshotCheckBox"));
    autoScreenshot_->setChecked(true);
    autoScreenshot_->setEnabled(false);
    connect(refresh, &QToolButton::clicked, this, [this] { TakeAllScreenshots(); });
    connect(autoScreenshot_, &QCheckBox::toggled, this, [this](bool On) { editor_.AutoScreenshot = On; });
    // One below the other: side by side the narrow list leaves the caption too little room.
    refreshRow->addWidget(refresh);
    refreshRow->addStretch();
    List->addLayout(refreshRow);
    List->addWidget(autoScreenshot_);
}

QWidget* TTimeLineForm::BuildReadouts()
{
    auto* readouts = new QWidget(listPanel_);
    readouts->setObjectName(QStringLiteral("sPanel10"));
    auto* ro = new QGridLayout(readouts);
    ro->setContentsMargins(2, 2, 2, 2);
    positionLabel_ = new QLabel(QStringLiteral("Aktuelle Position"), readouts);
    timeLabel_ = new QLabel(QStringLiteral("00:00:00.000"), readouts);
    timeLabel_->setObjectName(QStringLiteral("TimeLabel"));
    ptsLabel_ = new QLabel(readouts);
    ptsLabel_->setObjectName(QStringLiteral("PTSLabel"));
    timeEdit_ = new TQvTimeEdit(readouts);
    timeEdit_->setObjectName(QStringLiteral("TimeMaskEdit"));
    timeEdit_->hide();
    cutInLabel_ = new QLabel(QStringLiteral("Anfangspunkt"), readouts);
    cutInPanel_ = new QLabel(QStringLiteral("00:00:00.000"), readouts);
    cutInPanel_->setObjectName(QStringLiteral("CutInPanel"));
    cutInEdit_ = new TQvTimeEdit(readouts);
    cutInEdit_->setObjectName(QStringLiteral("CutInMaskEdit"));
    cutInEdit_->hide();
    cutOutLabel_ = new QLabel(QStringLiteral("Endpunkt"), readouts);
    cutOutPanel_ = new QLabel(QStringLiteral("00:00:00.000"), readouts);
    cutOutPanel_->setObjectName(QStringLiteral("CutOutPanel"));
    cutOutEdit_ = new TQvTimeEdit(readouts);
    cutOutEdit_->setObjectName(QStringLiteral("CutOutMaskEdit"));
    cutOutEdit_->hide();
    iframeSign_ = new QLabel(QStringLiteral("I"), readouts);
    iframeSign_->setObjectName(QStringLiteral("IFrameSign"));
    iframeSign_->hide();
    // A QLabel has no clicked signal. Clicks on these panels are picked up in eventFilter, where
    // the I-frame sign acts like the time label and opens the position edit.
    for (QLabel* panel : {timeLabel_, cutInPanel_, cutOutPanel_, iframeSign_}) {
        panel->setFrameShape(QFrame::Panel);
        panel->setAlignment(Qt::AlignCenter);
        panel->setCursor(Qt::PointingHandCursor);
    }
    // Enter is one way to apply an edit and losing the focus is the other. Both end in the same
    // methods, which do nothing once the edit is hidden, so a text is applied once.
    connect(cutInEdit_, &QLineEdit::returnPressed, this, [this] { ApplyTypedEdge(true); });
    connect(cutOutEdit_, &QLineEdit::returnPressed, this, [this] { ApplyTypedEdge(false); });
    connect(timeEdit_, &QLineEdit::returnPressed, this, [this] { ApplyTypedPosition(); });
    ro->addWidget(positionLabel_, 0, 0, 1, 2);
    ro->addWidget(timeLabel_, 1, 0);
    // Each edit shares the grid cell of its label. Exactly one of the two is meant to be visible,
    // so the time appears to be edited in place.
    ro->addWidget(timeEdit_, 1, 0);
    ro->addWidget(iframeSign_, 1, 1);
    ro->addWidget(ptsLabel_, 2, 0, 1, 2);
    ro->addWidget(cutInLabel_, 3, 0);
    ro->addWidget(cutOutLabel_, 3, 1);
    ro->addWidget(cutInPanel_, 4, 0);
    ro->addWidget(cutInEdit_, 4, 0);
    ro->addWidget(cutOutPanel_, 4, 1);
    ro->addWidget(cutOutEdit_, 4, 1);
    ro->addLayout(BuildListCommands(readouts), 5, 0, 1, 2);
    return readouts;
}

QGridLayout* TTimeLineForm::BuildListCommands(QWidget* Readouts)
{
    auto* listButtons = new QGridLayout;
    // The worded buttons take two columns each: in German their words are twice as long.
    const struct {
        const char* Name;
        const char* Caption;
        int Row, Column, Span;
    } listCommands[] = {
        {"LoadButton", "Load", 0, 0, 2},      {"SaveButton", "Save", 0, 2, 2},
        {"AddEntryButton", "+", 1, 0, 1},     {"RemoveEntryButton", "-", 1, 1, 1},
        {"SetStartButton", "[<", 1, 2, 1},    {"SetEndButton", ">]", 1, 3, 1},
        {"ClearButton", "Clear", 2, 0, 2},    {"InvertButton", "Invert", 2, 2, 2}};
    for (const auto& c : listCommands) {
        QToolButton* b = MakeButton(c.Name, QString::fromLatin1(c.Caption), Readouts);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        listButtons->addWidget(b, c.Row, c.Column, 1, c.Span);
    }
    return listButtons;
}

void TTimeLineForm::ConnectListAndStepButtons()
{
    connect(Button(QStringLiteral("LoadButton")), &QAbstractButton::clicked, this, [this] { LoadCutsFile(); });
    connect(Button(QStringLiteral("SaveButton")), &QAbstractButton::clicked, this, [this] { SaveCutsFile(); });
    connect(Button(QStringLiteral("AddEntryButton")), &QAbstractButton::clicked, this, [this] { editor_.AddEntry(); });
    connect(Button(QStringLiteral("RemoveEntryButton")), &QAbstractButton::clicked, this, [this] { editor_.RemoveEntry(); });
    connect(Button(QStringLiteral("SetStartButton")), &QAbstractButton::clicked, this, [this] { SetStartClick(); });
    connect(Button(QStringLiteral("SetEndButton")), &QAbstractButton::clicked, this, [this] { SetEndClick(); });
    connect(Button(QStringLiteral("ClearButton")), &QAbstractButton::clicked, this, [this] { editor_.ClearList(); });
    connect(Button(QStringLiteral("InvertButton")), &QAbstractButton::clicked, this, [this] { editor_.Invert(); });
    connect(Button(QStringLiteral("sBitBtn4")), &QAbstractButton::clicked, this, [this] { PlayStopClick(); });
    connect(Button(QStringLiteral("sButton7")), &QAbstractButton::clicked, this, [this] { editor_.SetMark(); });
    connect(Button(QStringLiteral("sButton8")), &QAbstractButton::clicked, this, [this] {
        PauseIfPlaying();
        editor_.CutBetweenMarks();
    });
    connect(Button(QStringLiteral("sButton9")), &QAbstractButton::clicked, this, [this] {
        PauseIfPlaying();
        editor_.AddBetweenMarks();
    });
    // StepSeconds compares its argument with exactly plus or minus 60'000 for an additional wait,
    // so a change of the minute steps has to be made there too.
    const std::pair<const char*, int64_t> jumps[] = {{"StepMinus1m", -60'000}, {"StepMinus10s", -10'000}, {"StepMinus1s", -1000},
                                                     {"StepPlus1s", 1000},     {"StepPlus10s", 10'000},   {"StepPlus1m", 60'000}};
    // The structured binding is captured through an initialiser, since a plain capture of it is
    // not allowed before C++20.
    for (const auto& [name, ms] : jumps)
        connect(Button(QString::fromLatin1(name)), &QAbstractButton::clicked, this, [this, ms = ms] { StepSeconds(ms); });
    connect(Button(QStringLiteral("StepMinus1F")), &QAbstractButton::clicked, this, [this] { StepMinusFrame(); });
    connect(Button(QStringLiteral("StepPlus1F")), &QAbstractButton::clicked, this, [this] { StepPlusFrame(); });
    connect(Button(QStringLiteral("StepMinusIF")), &QAbstractButton::clicked, this, [this] { StepIFrame(-1); });
    connect(Button(QStringLiteral("StepPlusIF")), &QAbstractButton::clicked, this, [this] { StepIFrame(1); });
}

void TTimeLineForm::BuildScreenshotPanel()
{
    // A child of the window that belongs to no layout: it floats above the player, and
    // CentreScreenShootPanel moves it there. While it is visible, OK and Cancel are ignored.
    screenShootPanel_ = new QLabel(QStringLiteral("Erstelle Bilder"), this);
    screenShootPanel_->setObjectName(QStringLiteral("ScreenShootPanel"));
    screenShootPanel_->setAlignment(Qt::AlignCenter);
    screenShootPanel_->setFrameShape(QFrame::Panel);
    screenShootPanel_->setAutoFillBackground(true);
    screenShootPanel_->setFixedSize(220, 40);
    screenShootPanel_->hide();
    connect(Button(QStringLiteral("ScreenshotButton")), &QAbstractButton::clicked, this, [this] { ScreenshotButtonClick(); });
    // The setting is worded as a negative, hence the inversion. ThreadedTimer1Timer also switches
    // the pictures off when the media has no video stream.
    ScreenshotsEnabled = !ReadSettingBool(QString::fromLatin1(Setting::NoCuttingScreenShoots));
}

void TTimeLineForm::BuildTimers()
{
    // The three timers are single-shot, so each start means one deferred step: 4 ms until the next
    // thumbnail seek, 500 ms from showing the window to starting the player, and 200 ms until
    // playback resumes after the window or layout changed its size.
    asyncPositionTimer_ = new QTimer(this);
    asyncPositionTimer_->setObjectName(QStringLiteral("AsyncPositionTimer"));
    asyncPositionTimer_->setSingleShot(true);
    asyncPositionTimer_->setInterval(4);
    connect(asyncPositionTimer_, &QTimer::timeout, this, [this] { AsyncPositionTimerTimer(); });
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("ThreadedTimer1"));
    timer1_->setSingleShot(true);
    timer1_->setInterval(500);
    connect(timer1_, &QTimer::timeout, this, [this] { ThreadedTimer1Timer(); });
    playRestartTimer_ = new QTimer(this);
    playRestartTimer_->setObjectName(QStringLiteral("PlayRestartTimer"));
    playRestartTimer_->setSingleShot(true);
    playRestartTimer_->setInterval(200);
    connect(playRestartTimer_, &QTimer::timeout, this, [this] { PlayRestartTimerTimer(); });
}

void TTimeLineForm::ConnectEditor()
{
    // The editor object knows no widgets. It asks, reports and requests pictures or a seek through
    // these callbacks, and the window does the work.
    editor_.Ask = [this](const QString& Text) { return Ask(Text); };
    editor_.Tell = [this](const QString& Text) { Tell(Text); };
    editor_.Translate = [this](const QString& German) { return Translate ? Translate(German) : German; };
    editor_.OnEntryChanged = [this](TCutListEditor&) { ShowEntry(); };
    editor_.OnGridChanged = [this](TCutListEditor&, int Row) { ShowGrid(Row); };
    editor_.OnRetakePictures = [this](TCutListEditor&, int Slice) { RetakeScreenshots(Slice); };
    editor_.OnTakeCurrentPicture = [this](TCutListEditor&, int Index) { TakeCurrentScreenshot(Index); };
    // Seeks only if the player is not at that millisecond already. The time line is set in either
    // case, because SeekToPcr moves only the player and the time label.
    editor_.OnShowPoint = [this](TCutListEditor&, int64_t Pcr) {
        if (player_ && player_->MovieTime() != static_cast<uint32_t>(std::max<int64_t>(0, PcrToMs(Pcr))))
            SeekToPcr(Pcr);
        timeLine_.SetPosition(Pcr);
    };
}

TTimeLineForm::~TTimeLineForm()
{
    // The filter goes first, so that events raised while the player is closed do not run through a
    // form being taken down. The view is a child widget and outlives the members of this class, so
    // its position callback is cleared as well.
    qApp->removeEventFilter(this);
    StopPlayer();
    timeLineView_->OnPosition = nullptr;
}

// Makes a button and enters it under its object name, by which the rest of the class finds it; a
// second button with the same name would take the place of the first. It accepts no keyboard
// focus, so after a click the Space key does not press it again.
QToolButton* TTimeLineForm::MakeButton(const char* Name, const QString& Caption, QWidget* Parent)
{
    auto* b = new QToolButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(Caption);
    b->setFocusPolicy(Qt::NoFocus);
    buttons_[b->objectName()] = b;
    return b;
}

// Returns null for an unknown name. Many callers use the result without a test, so a button's name
// can be changed only together with the places that look it up.
QAbstractButton* TTimeLineForm::Button(const QString& Name) const
{
    const auto it = buttons_.find(Name);
    return it == buttons_.end() ? nullptr : it->second;
}

void TTimeLineForm::BuildMenus()
{
    // The name serves as object name, as key in actions_ and as the text until Localize replaces
    // it. The action is returned so that a caller can disable it at once.
    auto action = [this](QMenu* Menu, const char* Name, std::function<void()> Run) {
        QAction* a = Menu->addAction(QString::fromLatin1(Name));
        a->setObjectName(QString::fromLatin1(Name));
        connect(a, &QAction::triggered, this, std::move(Run));
        actions_[a->objectName()] = a;
        return a;
    };
    // Shared by the delete, divide and cut entries, which run the same command. ShowMarkerCommands
    // decides which of the first two is offered for the marks that are set.
    auto cut = [this] {
        PauseIfPlaying();
        editor_.CutBetweenMarks();
    };
    auto add = [this] {
        PauseIfPlaying();
        editor_.AddBetweenMarks();
    };
    timelineMenu_ = new QMenu(this);
    timelineMenu_->setObjectName(QStringLiteral("TimelinePopupMenu"));
    QMenu* listMenu = timelineMenu_->addMenu(QStringLiteral("Schnittbereiche"));
    listMenu->setObjectName(QStringLiteral("ListMenu"));
    action(listMenu, "RemoveEntryItem", [this] { editor_.RemoveEntry(); });
    action(listMenu, "ClearListItem", [this] { editor_.ClearList(); });
    QMenu* markerMenu = timelineMenu_->addMenu(QStringLiteral("Marker"));
    markerMenu->setObjectName(QStringLiteral("MarkerMenu"));
    action(markerMenu, "DeleteBetweenItem", cut)->setEnabled(false);
    action(markerMenu, "AddBetweenItem", add)->setEnabled(false);
    action(markerMenu, "DivideItem", cut)->setEnabled(false);
    action(markerMenu, "RemoveFirstMarkerItem", [this] { editor_.RemoveFirstMarker(); })->setEnabled(false);
    action(markerMenu, "RemoveSecondMarkerItem", [this] { editor_.RemoveSecondMarker(); })->setEnabled(false);
    action(markerMenu, "SetMarkItem", [this] { editor_.SetMark(); });
    QMenu* jumpMenu = timelineMenu_->addMenu(QStringLiteral("Springen"));
    jumpMenu->setObjectName(QStringLiteral("JumpMenu"));
    action(jumpMenu, "JumpStartItem", [this] { JumpToStart(); });
    action(jumpMenu, "JumpEndItem", [this] { JumpToEnd(); });
    timeLineView_->SetPopupMenu(timelineMenu_);

    markerMenu_ = new QMenu(this);
    markerMenu_->setObjectName(QStringLiteral("MarkerPopupMenu"));
    action(markerMenu_, "CutMarksItem", cut);
    action(markerMenu_, "RemoveMarksItem", [this] { editor_.RemoveMarks(); });
    timeLineView_->SetMarkerWorkPopupMenu(markerMenu_);

    gridMenu_ = new QMenu(this);
    gridMenu_->setObjectName(QStringLiteral("PopupMenu2"));
    action(gridMenu_, "GridJumpStartItem", [this] { JumpToEntryStart(); });
    action(gridMenu_, "GridJumpEndItem", [this] { JumpToEntryEnd(); });
    action(gridMenu_, "GridRemoveItem", [this] { editor_.RemoveEntry(); });
    // The clicked row is selected before the menu opens. That loads its entry through
    // currentCellChanged, so the menu's commands act on the row under the mouse and not on the one
    // selected before.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        const int row = grid_->rowAt(Pos.y());
        if (row < 0)
            return;
        grid_->selectRow(row);
        gridMenu_->popup(grid_->viewport()->mapToGlobal(Pos));
    });
}

// StopPlayer takes the handlers set here off again before it closes the player, so a handler added
// here needs its counterpart there.
void TTimeLineForm::ConnectPlayer()
{
    player_->OnNewTimeCodeEvent = [this](TQuorvinPlayerCore&) { PlayerTimeCode(); };
    player_->OnOpenMediaEvent = [this](TQuorvinPlayerCore&) { PlayerOpened(); };
    // Sets Pause so that the player stops at the end, then lets EndOfMedia finish a running fill
    // and bring the buttons in line.
    player_->OnEndOfMediaEvent = [this](TQuorvinPlayerCore&, bool& Pause, bool&) {
        Pause = true;
        EndOfMedia();
    };
    player_->OnIFrameEvent = [this](TQuorvinPlayerCore&, int64_t) { iframeSign_->show(); };
    player_->OnNonIFrameEvent = [this](TQuorvinPlayerCore&, int64_t) { iframeSign_->hide(); };
    ConnectFrames();
    player_->OnCouldNotPlayEvent = [this](TQuorvinPlayerCore&, const QString& Text) { CouldNotPlay(Text); };
    player_->OnCouldNotRenderEvent = [this](TQuorvinPlayerCore&, const QString& Text, bool& Retry, int RetryCount) {
        CouldNotRender(Text, Retry, RetryCount);
    };
    player_->OnSourceToDemuxerConnectionErrorEvent = [this](TQuorvinPlayerCore& Player) {
        if (Player.GraphSettings().Demuxer == QLatin1String("Haali Media Splitter (AR)"))
            Tell(T("Source could not connect to demuxer.\rReinstall Haali splitter!",
                   "Sourcefilter konnte sich nicht mit Demuxer verbinden.\rInstalliere Haali-Splitter neu!"));
    };
    player_->OnOpenFileSourceErrorEvent = [this](TQuorvinPlayerCore&) {
        Tell(T("Source file could not be opened for playback.\rTry to repair file first with \"Create new file\" procedure",
               "Quelldatei konnte nicht geöffnet werden für die Wiedergabe.\rVersuchen Sie die Aufnahme zuerst zu reparieren "
               "über die Funktion \"Neue Datei erstellen\""));
    };
    player_->OnOpenDebugFileEvent = [this](TQuorvinPlayerCore&, QString& Text) { OpenDebugFile(Text); };
    player_->OnOpenTevaroFileSourceEvent = [this](TQuorvinPlayerCore&, int64_t& StartPos, int64_t& EndPos, QString& Pids) {
        OpenTevaroFileSource(StartPos, EndPos, Pids);
    };
}

// The grabber calls on the player's streaming thread: only the last time and number are kept there; the
// frame itself is handled on the window's thread, where the widgets and the player belong.
void TTimeLineForm::ConnectFrames()
{
    frameMailbox_ = new TPlayerMailbox;
    frameMailbox_->setParent(this);
    player_->OnNewFrameEvent = [this](TQuorvinPlayerCore&, PFrameSample Sample) {
        // Time and number are stored before the counter goes up. PlayMutedUntil polls the counter
        // from the window's thread, and when it sees a new count the values of that frame are in
        // place.
        lastSampleTime_.store(Sample->SampleTime);
        lastFrameNumber_.store(Sample->FrameNumber);
        framesSeen_.fetch_add(1);
        // Copying the picture data is the expensive part, so it is done only while the strip or a
        // thumbnail capture has asked for frames.
        if (!framesWanted_.load())
            return;
        TFrameSample copy;
        copy.SampleTime = Sample->SampleTime;
        copy.FrameNumber = Sample->FrameNumber;
        copy.Width = Sample->Width;
        copy.Height = Sample->Height;
        // A copy of its own: a buffer shared with the grabber's would be released inside Qt on either
        // thread, a hand-over no race checker can follow.
        copy.Stream = QByteArray(Sample->Stream.constData(), Sample->Stream.size());
        copy.BufferSize = Sample->BufferSize;
        // Through the mailbox's lock, so that the copy made here is seen complete there (by a race
        // checker too).
        // With the capture seek it answers, or one made before it.
        frameMailbox_->Put([this, copy, seek = thumbnailSeeks_.Count()] { NewFrame(copy, seek); });
    };
}

void TTimeLineForm::NewFrame(const TFrameSample& Sample, int NotedSeek)
{
    // The frame was queued on another thread, and the player may have been closed since. The strip
    // takes precedence; a capture accepts the frame only if its seek number and its time,
    // converted to ms, fit the seek it waits for.
    if (!player_)
        return;
    if (stripShown_)
        StripFrame(Sample);
    else if (thumbnailCapture_ && thumbnailSeeks_.Take(NotedSeek, Sample.SampleTime * 1000))
        ThumbnailFrame(Sample);
}

void TTimeLineForm::StripFrame(const TFrameSample& Sample)
{
    stripFill_->NoteFrame(Sample.FrameNumber, Sample.SampleTime);
    // Pictures of high definition are kept at half size: 80 of them at full size would take 500 MB.
    const int scale = Sample.Width > 720 ? 1 : 0;
    // The conversion is passed as a function, so frames that the filler skips cost no picture. The
    // function refers to Sample, which is fine because Frame calls it before returning and does
    // not keep it.
    stripFill_->Frame(Sample.FrameNumber, Sample.SampleTime, player_->MovieTime(), [&Sample, scale](QImage& Bitmap) {
        return TQuorvinPlayerCore::FrameSampleToBitmap(Sample.Stream, Sample.Width, Sample.Height, scale, Bitmap);
    });
}

// One frame per seek of the capture: it becomes the next thumbnail, and the next seek follows from the
// timer so that the frame's own delivery is over first.
void TTimeLineForm::ThumbnailFrame(const TFrameSample& Sample)
{
    // Counted even if the picture cannot be made. The item is then added without a picture, and
    // the thumbnail at index i keeps standing for the time i * ThumbnailInterval. With 120'000 ms
    // the third frame raises the count to 3 and gets the caption for 2 * 120'000 ms, four minutes.
    ++ThumbnailsDone;
    if (quickselect_) {
        QImage picture;
        TThumbnailItem& item = quickselect_->ThumbnailViewer1().Thumbnails().Add();
        if (TQuorvinPlayerCore::FrameSampleToBitmap(Sample.Stream, Sample.Width, Sample.Height, 3, picture))
            item.SetPicture(TThumbnailViewer::EncodePicture(picture));
        // The position the frame was sought at: the player's position is polled and can still tell the place
        // before the seek when the frame arrives, and the frame's own time may lie before that position
        // (inside the frame), where a later choice of this thumbnail would go to the frame before.
        item.SetCaption(TQuorvinPlayerCore::MsToTimeText(std::llround((ThumbnailsDone - 1) * ThumbnailInterval)));
    }
    if (ThumbnailsDone < ThumbnailsTotal) {
        asyncPositionTimer_->start();
        return;
    }
    // Ends the capture before pausing, so frames still coming in are not taken for further
    // thumbnails. Sound and editing, which ThumbnailViewClick switched off, are then given back.
    EndThumbnailCapture();
    player_->Pause();
    player_->Mute(false);
    EnableEditing(true);
    if (quickselect_) {
        quickselect_->ThumbnailViewer1().viewport()->unsetCursor();
        quickselect_->Busy = false;
    }
}

void TTimeLineForm::AsyncPositionTimerTimer()
{
    asyncPositionTimer_->stop();
    // The capture may have ended during the 4 ms, for example by closing the thumbnail window.
    if (player_ && thumbnailCapture_)
        CaptureSeek(false);
}

// The frame that answers this seek is the next thumbnail (TSeekAnswer).
void TTimeLineForm::CaptureSeek(bool First)
{
    // The position follows from the count alone: the first thumbnail is sought at 0, and a capture
    // continued from a cache starts behind the thumbnails it loaded.
    const double target = ThumbnailsDone * ThumbnailInterval;
    // The thumbnail before lies a whole interval back; the seek's own frame starts within a frame of it.
    thumbnailSeeks_.Seek(target, ThumbnailInterval / 2, First);
    // The seek is registered before it is made. The grabber stamps a frame with the seek count on
    // its own thread, and a quick answer would otherwise carry the count of the seek before.
    player_->SeekToMs(static_cast<uint32_t>(std::llround(target)));
}

void TTimeLineForm::EndThumbnailCapture()
{
    asyncPositionTimer_->stop();
    thumbnailCapture_ = false;
    // While the strip is shown it needs the frames itself, so the grabber is left on.
    if (!stripShown_)
        SetFramesWanted(false);
}

// ---- The thumbnail view ----

TQuickselectForm* TTimeLineForm::QuickselectForm() const
{
    return quickselect_.data();
}

QString TTimeLineForm::ThumbnailCacheFile() const
{
    // Without a temporary folder the name is empty, which the callers take as having no cache.
    return TempFolder.isEmpty() ? QString() : QDir(TempFolder).filePath(QStringLiteral("quick.pic"));
}

void TTimeLineForm::ThumbnailViewClick()
{
    // A click while the view is open closes it.
    if (quickselect_) {
        quickselect_->close();
        return;
    }
    if (!player_ || !mediaOpen_ || thumbnailsOpening_)
        return;
    // The frame of a seek made before (the pictures' return to the position, a capture closed on its way)
    // is let through first: it could come between the capture's count of its seeks and its first seek.
    thumbnailsOpening_ = true;
    // Waits up to 61 rounds of 50 ms, about three seconds, for the pending frame. The wait handles
    // events, so a further click can arrive meanwhile; thumbnailsOpening_ keeps it from opening a
    // second view.
    for (int round = 0; player_ && !player_->IsFrameReady() && round < 61; ++round)
        Pause(50);
    thumbnailsOpening_ = false;
    if (!player_)
        return;
    auto* form = new TQuickselectForm(this);
    quickselect_ = form;
    TThumbnailViewer& viewer = form->ThumbnailViewer1();
    PauseIfPlaying();
    form->setWindowTitle(T("Thumbnail View", "Zeitraffer-Ansicht"));
    ThumbnailsDone = 0;
    const QString size = QString::fromLatin1(Setting::ThumbnailViewSize);
    // One stored number serves as both width and height of the thumbnails.
    if (RegValueExists(SettingsKey, size)) {
        viewer.SetThumbWidth(ReadRegInteger(SettingsKey, size));
        viewer.SetThumbHeight(ReadRegInteger(SettingsKey, size));
    }
    // Two minutes unless the settings hold a positive number of minutes; a stored 5 becomes
    // 300'000 ms.
    ThumbnailInterval = 120'000;
    const QString interval = QString::fromLatin1(Setting::ThumbnailViewInterval);
    // An interval of no minutes would capture without end at one place.
    if (RegValueExists(SettingsKey, interval) && ReadRegInteger(SettingsKey, interval) > 0)
        ThumbnailInterval = ReadRegInteger(SettingsKey, interval) * 60'000.0;
    // Only whole intervals count. A recording of 90 minutes gives 5'400'000 / 120'000 = 45
    // thumbnails, from 0 to 88 minutes; one shorter than the interval gives 0, and no capture
    // starts.
    ThumbnailsTotal = static_cast<int>(std::trunc(DurationMs / ThumbnailInterval));
    const QString cache = ThumbnailCacheFile();
    // A damaged cache is refused by the grid, which then starts empty.
    if (!cache.isEmpty() && QFileInfo::exists(cache) && viewer.LoadFromFile(cache).Ok())
        ThumbnailsDone = viewer.Thumbnails().Count();
    // Thumbnails from the cache count as done. With 20 of 45 loaded the capture goes on at 20 *
    // 120'000 ms, and with a complete cache the player is not touched.
    if (ThumbnailsDone < ThumbnailsTotal) {
        thumbnailCapture_ = true;
        // The grabber is told to pass frames on before the seek, or the answering frame could be
        // dropped. Editing is switched off for the duration, because any other seek would disturb
        // the capture.
        SetFramesWanted(true);
        CaptureSeek(true);
        player_->Mute(true);
        EnableEditing(false);
    }
    form->Player = player_;
    form->OnClose = [this](TQuickselectForm&) { QuickselectFormClose(); };
    form->Busy = thumbnailCapture_;
    if (thumbnailCapture_)
        viewer.viewport()->setCursor(Qt::BusyCursor);
    form->show();
}

// Runs from the form's OnClose and from StopPlayer. It ends the capture, stores what there is and
// returns sound and editing to the main window, whether or not the capture was complete.
void TTimeLineForm::QuickselectFormClose()
{
    TQuickselectForm* form = quickselect_.data();
    if (!form)
        return;
    form->SavePosition();
    EndThumbnailCapture();
    if (player_)
        player_->Pause();
    const QString cache = ThumbnailCacheFile();
    // A partly filled grid is saved too; ThumbnailViewClick continues from it at the next opening.
    if (!cache.isEmpty())
        form->ThumbnailViewer1().SaveToFile(cache);
    // The pointer and the callback are cleared before the form is hidden, so that nothing on the
    // way out leads back here. The form is deleted from the event loop, because this method may
    // have been called from inside one of the form's own.
    quickselect_ = nullptr;
    form->Player = nullptr;
    form->OnClose = nullptr;
    form->hide();
    form->deleteLater();
    if (player_)
        player_->Mute(false);
    EnableEditing(true);
}

// ---- Inputs ----

void TTimeLineForm::AddDemuxerCandidate(const QString& Name, bool NeedsFileSource)
{
    candidates_.AddDemuxer(Name, NeedsFileSource);
}

void TTimeLineForm::AddH264DecoderCandidate(const QString& Name)
{
    candidates_.AddH264Decoder(Name);
}

void TTimeLineForm::AddMpegDecoderCandidate(const QString& Name)
{
    candidates_.AddMpegDecoder(Name);
}

QString TTimeLineForm::T(const char* English, const char* German) const
{
    // English is used as written, while other languages go through German: Translate, if set,
    // receives the German text as its key. Changing a German text therefore changes the key that
    // is looked up.
    if (EnglishTexts)
        return QString::fromUtf8(English);
    const QString german = QString::fromUtf8(German);
    return Translate ? Translate(german) : german;
}

void TTimeLineForm::Localize()
{
    // The editor object composes messages of its own and has to know the language as well. Call
    // this after EnglishTexts and Translate have been set; the texts from the constructor are
    // replaced here.
    editor_.EnglishTexts = EnglishTexts;
    setWindowTitle(T("Cutting", "Schneiden"));
    Button(QStringLiteral("CancelButton"))->setText(T("Cancel", "Abbrechen"));
    cutInLabel_->setText(T("Begin at", "Anfangspunkt"));
    positionLabel_->setText(T("Current position", "Aktuelle Position"));
    cutOutLabel_->setText(T("End at", "Endpunkt"));
    // The actions are looked up with operator[], which would add a null entry for an unknown name.
    // The names must be those given in BuildMenus.
    actions_[QStringLiteral("GridJumpStartItem")]->setText(
        T("Jump to the begin of the selected entry", "Springe zum Anfang des aktuellen Bereichs"));
    actions_[QStringLiteral("GridJumpEndItem")]->setText(
        T("Jump to the end of the selected entry", "Springe ans Ende des aktuellen Bereichs"));
    actions_[QStringLiteral("GridRemoveItem")]->setText(T("Remove selected entry", "Lösche aktuellen Bereich"));
    listHeader_->setText(T("Cutting list (wanted areas)", "Schnittliste (erwünschte Bereiche)"));
    // The question mark is added after translating, so the look-up uses the same German key as the
    // hint of the remove button.
    actions_[QStringLiteral("RemoveEntryItem")]->setText(
        EnglishTexts ? QStringLiteral("Remove current cutting list entry?")
                     : T("", "Aktuellen Schnittlisteneintrag entfernen") + QLatin1Char('?'));
    actions_[QStringLiteral("ClearListItem")]->setText(T("Clear cutting list", "Gesamte Schnittliste löschen?"));
    const std::pair<const char*, std::pair<const char*, const char*>> hints[] = {
        {"AddEntryButton", {"Add a new entry to cutting list", "Eintrag in die Schnittliste hinzufügen"}},
        {"RemoveEntryButton", {"Remove current cutting list entry", "Aktuellen Schnittlisteneintrag entfernen"}},
        {"InvertButton", {"Invert selection", "Invertierte Schnittliste"}},
        {"sBitBtn13", {"Split into multiple files", "Schnittbereiche verteilen auf mehrere Dateien"}},
        {"ClearButton", {"Clear cutting list", "Lösche gesamte Schnittliste"}},
        {"LoadButton", {"Load cutting list from file", "Schnittliste laden"}},
        {"SaveButton", {"Save current cutting list to file", "Aktuelle Schnittliste speichern"}},
        {"SetStartButton", {"Set start time of the current cutting list entry to current position",
                            "Setze Anfangszeitpunkt des Schnittbereichs auf aktuelle Position"}},
        {"SetEndButton", {"Set end time of the current cutting list entry to current position",
                          "Setze Endzeitpunkt des Schnittbereichs auf aktuelle Position"}},
        {"StepPlus10s", {"Jump 10 seconds forward", "Springe 10 Sekunden vor"}},
        {"StepPlus1s", {"Jump one second forward", "Springe eine Sekunde vor"}},
        {"StepPlus1F", {"Jump one frame forward", "Springe ein Bild vor"}},
        {"StepMinus10s", {"Jump 10 seconds backward", "Springe 10 Sekunden zurück"}},
        {"StepMinus1s", {"Jump one second backward", "Springe eine Sekunde zurück"}},
        {"StepMinus1F", {"Jump one frame backward", "Springe ein Bild zurück"}},
        {"sBitBtn4", {"Play/Stop", "Abspielen/Stoppen"}},
        {"sButton7", {"Set a mark at the current position", "Setze eine Bearbeitungsmarke an der aktuellen Position"}},
        {"sBitBtn14", {"Single frame view", "Einzelbild-Ansicht"}},
        {"sBitBtn15", {"Thumbnail view", "Zeitraffer-Ansicht"}},
        {"StepPlus1m", {"Jump one minute forward", "Springe eine Minute vor"}},
        {"StepMinus1m", {"Jump one minute backward", "Springe eine Minute zurück"}},
        {"StepPlusIF", {"Jump to next I-Frame", "Springe vor zum nächsten I-Frame"}},
        {"StepMinusIF", {"Jump to previous I-Frame", "Springe vor zum vorherigen I-Frame"}},
        {"ScreenshotButton", {"Screenshot", "Screenshot"}},
        {"CompactButton", {"Compact layout", "Kompakte Ansicht"}},
    };
    for (const auto& [name, texts] : hints)
        Button(QString::fromLatin1(name))->setToolTip(T(texts.first, texts.second));
    const QString cutCaption = T("Cut off the area between the marks", "Entferne den Bereich zwischen den Marken");
    actions_[QStringLiteral("CutMarksItem")]->setText(cutCaption);
    actions_[QStringLiteral("DivideItem")]->setText(T("Divide the area at the mark", "Teile den Bereich am Marker"));
    const QString addCaption = T("Add the area between the marks", "Füge den Bereich zwischen den Marken hinzu");
    actions_[QStringLiteral("AddBetweenItem")]->setText(addCaption);
    actions_[QStringLiteral("RemoveMarksItem")]->setText(T("Remove marks", "Lösche Bearbeitungsmarken"));
    actions_[QStringLiteral("DeleteBetweenItem")]->setText(T("Delete area between the markers", "Lösche Bereich zwischen den Markern"));
    actions_[QStringLiteral("RemoveFirstMarkerItem")]->setText(T("Remove first marker", "Lösche ersten Marker"));
    actions_[QStringLiteral("RemoveSecondMarkerItem")]->setText(T("Remove second marker", "Lösche zweiten Marker"));
    actions_[QStringLiteral("SetMarkItem")]->setText(T("Set mark to the current cursor position", "Setze Marker an die aktuelle Cursor-Position"));
    actions_[QStringLiteral("JumpStartItem")]->setText(T("Jump to the beginning", "An den Anfang springen"));
    actions_[QStringLiteral("JumpEndItem")]->setText(T("Jump to the end", "Ans Ende springen"));
    // The submenus are told apart by the object names from BuildMenus, because their titles change
    // with the language.
    for (QAction* a : timelineMenu_->actions()) {
        if (!a->menu())
            continue;
        const QString name = a->menu()->objectName();
        if (name == QLatin1String("ListMenu"))
            a->setText(T("Cutting list", "Schnittbereiche"));
        else if (name == QLatin1String("MarkerMenu"))
            a->setText(T("Marker", "Marker"));
        else if (name == QLatin1String("JumpMenu"))
            a->setText(T("Jump", "Springen"));
    }
    Button(QStringLiteral("sButton8"))->setToolTip(cutCaption);
    Button(QStringLiteral("sButton9"))->setToolTip(addCaption);
    autoScreenshot_->setText(T("Auto screenshot", "Auto-Screenshot"));
    screenShootPanel_->setText(T("Creating Screenshots", "Erstelle Bilder"));
    Button(QStringLiteral("RefreshButton"))->setText(T("Refresh pictures", "Erneuere Bilder"));
    speedLabel_->setText(T("Speed", "Geschwindigkeit"));
    audioLabel_->setText(T("Audio Track", "Audiospur"));
    const std::pair<const char*, std::pair<const char*, const char*>> buttonTexts[] = {
        {"LoadButton", {"Load", "Laden"}},       {"SaveButton", {"Save", "Speichern"}},
        {"ClearButton", {"Clear", "Leeren"}},    {"InvertButton", {"Invert", "Umkehren"}},
        {"sButton8", {"Cut", "Schneiden"}},      {"sButton9", {"Add", "Hinzufügen"}},
        {"ScreenshotButton", {"Shot", "Bild"}},  {"sBitBtn13", {"Split...", "Teilen..."}}};
    for (const auto& [name, text] : buttonTexts)
        if (QAbstractButton* b = Button(QString::fromLatin1(name)))
            b->setText(T(text.first, text.second));
    buildingCaption_ = T("Creating video preview", "Erstelle Video-Vorschau");
    noPreviewCaption_ = T("Video preview not available!", "Video-Vorschau nicht verfügbar!");
    if (player_)
        player_->SetEmptyCaption(buildingCaption_);
    // Comes last because the Cut button's hint is copied from the texts of the divide and cut
    // actions, which were set only above.
    ShowMarkerCommands();
}

void TTimeLineForm::DisablePreview()
{
    // With the file name empty, FormShow does not start the timer that starts the player.
    // PlayerOpened is then not there to enable OK and Cancel, so this is done here, and the dialog
    // can still be confirmed.
    if (player_) {
        player_->SetFileName(QString());
        player_->SetEmptyCaption(T("Video preview not available!", "Video-Vorschau nicht verfügbar!"));
    }
    EnableEditing(false);
    Button(QStringLiteral("OkButton"))->setEnabled(true);
    Button(QStringLiteral("CancelButton"))->setEnabled(true);
}

void TTimeLineForm::FitAreaFilesToSlices()
{
    TSplitPlanFitting::FitAreaFilesToSlices(SplitPlan, timeLine_.Slices().Count());
}

void TTimeLineForm::EnablePlaybackControls(bool On)
{
    for (const char* name : StepButtonNames)
        Button(QString::fromLatin1(name))->setEnabled(On);
    Button(QStringLiteral("sButton7"))->setEnabled(On);
    speed_->setEnabled(On);
    volume_->setEnabled(On);
    audio_->setEnabled(On);
}

// Also switches the time line, the bottom panel and the list. The OK bar belongs to none of them,
// so OK and Cancel keep their state.
void TTimeLineForm::EnableEditing(bool On)
{
    EnablePlaybackControls(On);
    timeLineView_->setEnabled(On);
    bottomPanel_->setEnabled(On);
    listPanel_->setEnabled(On);
}

void TTimeLineForm::UpdateFrameStepButtons()
{
    // Stepping by frames is offered only while paused. The play button stands for the controls as
    // a whole: if it is disabled, the frame steps stay off too.
    const bool stepping = Button(QStringLiteral("sBitBtn4"))->isEnabled() && playImage_ == 0;
    for (const char* name : {"StepMinus1F", "StepPlus1F", "StepPlusIF", "StepMinusIF"})
        Button(QString::fromLatin1(name))->setEnabled(stepping);
}

void TTimeLineForm::PauseIfPlaying()
{
    if (playImage_ != 1)
        return;
    if (player_)
        player_->Pause();
    SetPlayImage(0);
    UpdateFrameStepButtons();
}

namespace {

// The style's media icons are dark pictures that vanish on a dark desktop: the play and pause signs are
// drawn in the button's own text colour.
QIcon PlayPauseIcon(bool Pause, const QColor& Ink)
{
    constexpr int Size = 16;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Ink);
    if (Pause) {
        painter.drawRect(QRectF(3, 2, 3.5, 12));
        painter.drawRect(QRectF(9.5, 2, 3.5, 12));
    } else {
        painter.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)}));
    }
    return QIcon(pixmap);
}

} // namespace

void TTimeLineForm::SetPlayImage(int Image)
{
    // The number doubles as the editor's own record of the player's state: 0 is paused and shows
    // the play sign, 1 is playing and shows the pause sign. PauseIfPlaying, the restart timer and
    // the time line drag rely on it.
    playImage_ = Image;
    QAbstractButton* play = Button(QStringLiteral("sBitBtn4"));
    // A change of the look can come while the window is still being built.
    if (!play)
        return;
    play->setIcon(PlayPauseIcon(Image != 0, play->palette().color(QPalette::ButtonText)));
}

// ---- Showing, the start-up and closing ----

void TTimeLineForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TTimeLineForm::FormShow()
{
    // A dialog gets a show event each time it becomes visible again; the set-up below is meant for
    // the first one.
    if (editor_.WindowReady)
        return;
    // Where the player cannot tell frame types, the two I-frame buttons are hidden.
    // LayOutStepButtons counts the visible buttons, so it has to run after this.
    const bool iFrames = player_ && player_->ActivateFrameTypeDetect();
    Button(QStringLiteral("StepMinusIF"))->setVisible(iFrames);
    Button(QStringLiteral("StepPlusIF"))->setVisible(iFrames);
    EnablePlaybackControls(false);
    if (player_ && !player_->FileName().isEmpty())
        timer1_->start();
    LayOutStepButtons();
    // The place is kept as the client area, as it is stored: the frame is not known before the window
    // manager has put one around the window, and a frame position taken for the client's would move the
    // window by its title bar at every opening.
    const QRect shown = geometry();
    // The members come in the order top, left, height, width, unlike the x, y, width, height of a
    // QRect. The conversion back on the way to setGeometry has to swap them again.
    TWindowGeometry place{shown.top(), shown.left(), shown.height(), shown.width()};
    RestoreWindowPosition(QStringLiteral("CutForm"), place);
    const QRect restored(place.Left, place.Top, std::max(place.Width, minimumWidth()), std::max(place.Height, minimumHeight()));
    if (restored != shown)
        setGeometry(restored);
    // The rows need more height when pictures are shown in them, 110 instead of the 36 set when
    // the grid was built.
    if (ScreenshotsEnabled)
        grid_->verticalHeader()->setDefaultSectionSize(110);
    editor_.RefreshGrid();
    // Set only after the list is filled. The time line's change callback takes pictures only once
    // this is true, so filling the list takes none.
    editor_.WindowReady = true;
    UpdateCaption();
}

void TTimeLineForm::ThreadedTimer1Timer()
{
    timer1_->stop();
    if (!player_)
        return;
    // The player builds its pipeline in a message loop of its own: a close meanwhile waits for it.
    ++playerBusy_;
    player_->Play();
    --playerBusy_;
    // A close requested during Play was only noted by closeEvent, since removing the player inside
    // its own call would pull it away from under it. It is carried out now, before the player is
    // used further.
    if (closePending_) {
        closePending_ = false;
        close();
        return;
    }
    if (!player_)
        return;
    // Media without a video stream has nothing to take pictures of. This must be decided before
    // StartPictures, which can run for a while and handles events; hence the test of player_ after
    // it.
    if (player_->VideoStreamCount() <= 0)
        ScreenshotsEnabled = false;
    StartPictures();
    if (!player_)
        return;
    timeLineView_->setEnabled(true);
    Button(QStringLiteral("ScreenshotButton"))->setEnabled(true);
    if (editor_.CurrentEntry() > 1)
        editor_.LoadEntry(1);
}

void TTimeLineForm::PlayerOpened()
{
    mediaOpen_ = true;
    EnablePlaybackControls(true);
    Button(QStringLiteral("OkButton"))->setEnabled(true);
    Button(QStringLiteral("CancelButton"))->setEnabled(true);
    UpdateFrameStepButtons();
    // Converted to upper case so that the decoder names match however they are spelt.
    const QString decoder = player_->GraphSettings().VideoFilter.toUpper();
    DecoderIsCoreAVC = decoder.contains(QLatin1String("COREAVC"));
    DecoderIsFfdshow = decoder.contains(QLatin1String("FFDSHOW"));
    // The accurate stepping waits for the times of grabbed frames, so its setting is read only if
    // the grabbing could be activated.
    if (DecoderIsFfdshow && !DecoderIsCoreAVC && player_->ActivateBitmapSampling())
        FrameSeekingAccuracyFix = ReadRegBool(SettingsKey, QString::fromLatin1(Setting::FrameSeekingAccuracyFixForFfdshow));
    // The settings of the opened media are applied as far as they go: a failure leaves the editor usable.
    try {
        ApplyOpenedMedia();
    } catch (...) {
    }
    // The rest of the editor's start (editing, the cutting list) follows the media.
    editor_.MovieFramePerSecond = player_->MovieFramePerSecond();
    // Enables the step buttons as a whole; UpdateFrameStepButtons then sets the frame steps by the
    // playing state once SetPlayImage has made it paused.
    EnableEditing(true);
    SetPlayImage(0);
    UpdateFrameStepButtons();
    ShowMarkerCommands();
    PlayerTimeCode();
}

void TTimeLineForm::ApplyOpenedMedia()
{
    timeLine_.SetPosition(0);
    // A duration of 0 means that the player cannot tell it. The value supplied by the caller is
    // then kept, and StepTo and GrabAt use it as their limit.
    if (player_->MovieDuration() != 0)
        DurationMs = player_->MovieDuration();
    BuildFiltersMenu();
    BuildAudioStreams();
    player_->SetEmptyCaption(buildingCaption_);
    const QString volumeName = QString::fromLatin1(Setting::PreviewVolume);
    const int volume = RegValueExists(SettingsKey, volumeName) ? ReadRegInteger(SettingsKey, volumeName) : 100;
    {
        // With its signals blocked the slider does not write the volume just read back to the
        // settings. The player therefore gets the value directly below.
        const QSignalBlocker block(volume_);
        volume_->setValue(volume);
    }
    player_->SetVolume(volume);
    // The strip wants the duration of a frame in seconds: 25 frames per second give 0.04.
    // TStripFiller works out its lead-in and its test for consecutive frames from it.
    if (player_->MovieFramePerSecond() > 0)
        strip_->SetFrameTime(1 / player_->MovieFramePerSecond());
    strip_->SetAspectRatio(ShownAspectRatio());
    UpdateViewButtons(true);
}

// A 720 x 576 picture marked as 16:9 gives 1.78 here, where its pixel counts alone would give
// 1.25.
double TTimeLineForm::ShownAspectRatio() const
{
    // The player shows the recording's picture shape where it is told one (a 16:9 picture stored as 720 x
    // 576 pixels); its size alone would squeeze the strip's frames.
    switch (player_->ForceAspectRatio()) {
    case fart_1to1: return 1.0;
    case fart_4to3: return 4.0 / 3.0;
    case fart_16to9: return 16.0 / 9.0;
    default: return player_->MovieAspectRatio();
    }
}

void TTimeLineForm::BuildFiltersMenu()
{
    player_->FillFiltersMenu(*filtersMenu_);
    for (QAction* item : filtersMenu_->actions())
        item->setData(-98);
}

void TTimeLineForm::BuildAudioStreams()
{
    // The menu and the box are filled together and in the same order, so one index names the same
    // stream in both; SelectAudioStream depends on that.
    audioMenu_->clear();
    audio_->clear();
    auto addItem = [this](const QString& Caption, int Index, bool Checked) {
        QAction* item = audioMenu_->addAction(Caption);
        item->setCheckable(true);
        item->setChecked(Checked);
        item->setData(AudioStreamTag + Index);
        // The group makes the items exclusive, so checking one clears the one before.
        item->setActionGroup(audioGroup_);
        connect(item, &QAction::triggered, this, [this, item] {
            const int index = item->data().toInt() - AudioStreamTag;
            if (index >= 0)
                SelectAudioStream(index);
        });
        audio_->addItem(Caption);
        // Its width follows its longest caption.
        audio_->updateGeometry();
        if (Checked) {
            audio_->setCurrentIndex(Index);
            audio_->setToolTip(Caption);
        }
    };
    const int count = player_->AudioStreamCount();
    // Without a stream selection the player lists its one stream without a name: it is "Audio Stream 1",
    // checked, rather than an empty item that no one could pick.
    if (count <= 0 || (count == 1 && player_->AudioStream(0).Name.trimmed().isEmpty())) {
        addItem(QStringLiteral("Audio Stream 1"), 0, true);
        return;
    }
    const auto typeNameOf = [this](int Pid) {
        for (const TFoundPid& found : FoundPids)
            if (found.Pid == Pid)
                return found.TypeName.Text();
        return QString();
    };
    // At most 16 streams are listed.
    for (int i = 0; i < std::min(count, 16); ++i) {
        const TAudioStreamInfo& entry = player_->AudioStream(i);
        addItem(AudioStreamCaption(entry.Name, typeNameOf), i, entry.Enabled);
    }
}

void TTimeLineForm::PlayerTimeCode()
{
    UpdateReadouts();
}

void TTimeLineForm::UpdateReadouts()
{
    if (!player_)
        return;
    // In the single-frame view the position is the strip's current frame.
    if (SingleFrameMode && !strip_->HasCurrentSlot())
        return;
    // In the single-frame view the time is that of the strip's selected frame, otherwise the
    // player's, held at the end of the time line. The PTS label shows the same moment moved by
    // PreviewPtsOffset.
    const uint32_t ms = SingleFrameMode ? strip_->FrameIndexTimeInMs() : ShownPosition();
    timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(ms));
    ptsLabel_->setText(QString::fromStdString(PtsToTimeText(MsToPts(ms) + PreviewPtsOffset)));
    // While the user drags the handle, the player's reports must not pull it back from under the
    // mouse.
    if (timeLine_.TimeLineState() != TTimeLineState::tls_ChangingPosition)
        timeLine_.SetPosition(MsToPcr(ms));
    timeLineView_->update();
}

uint32_t TTimeLineForm::ShownPosition() const
{
    const uint32_t ms = player_->MovieTime();
    // At the end of the media the player's clock runs on to the end of the sound, past the last entry's end:
    // the position read-outs and the handle stop where the time line ends.
    const int64_t end = timeLine_.MaxPCR();
    // If the time line ends at 60'000 ms and the clock says 60'250, the result is 60'000. A time
    // line without an end yet has 0 here, and the clock is then used as it is.
    return end > 0 ? static_cast<uint32_t>(std::min<int64_t>(ms, std::max<int64_t>(0, PcrToMs(end)))) : ms;
}

void TTimeLineForm::OkClick()
{
    // The picture loops handle events, so a click can arrive while one is running. It is ignored
    // until the panel is gone, because StopPlayer would take the player away from the loop.
    if (screenShootPanel_->isVisible())
        return;
    // Comes before done, which hides the dialog: the window's place is stored only while the
    // window is visible.
    StopPlayer();
    done(static_cast<int>(TModalResult::mrOk));
}

void TTimeLineForm::CancelClick()
{
    if (screenShootPanel_->isVisible())
        return;
    StopPlayer();
    done(static_cast<int>(TModalResult::mrCancel));
}

void TTimeLineForm::closeEvent(QCloseEvent* event)
{
    // The event itself is declined, and done() ends the dialog with a result instead. While the
    // player is still being started, the request is only noted, and ThreadedTimer1Timer closes the
    // window afterwards.
    event->ignore();
    if (playerBusy_ > 0) {
        closePending_ = true;
        return;
    }
    // The title bar ends the editor as Cancel.
    StopPlayer();
    done(static_cast<int>(TModalResult::mrCancel));
}

void TTimeLineForm::StopPlayer()
{
    // Several ways of closing lead here, the destructor among them, so a second call must do
    // nothing. The strip and the thumbnail window are closed before the player because closing
    // them still uses it.
    if (stopped_)
        return;
    // The editor closes out of the single-frame view, a running fill or not.
    stripFill_->StripFilling = false;
    if (stripShown_)
        ShowStrip(false);
    // The quick-select window pauses the player and saves its grid as it goes.
    if (quickselect_)
        QuickselectFormClose();
    // The geometry of a minimised or maximised window is not stored, as it would replace the
    // normal size and place.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && isVisible()) {
        const QRect place = geometry();
        SaveWindowPosition(QStringLiteral("CutForm"), {place.top(), place.left(), place.height(), place.width()}, false);
    }
    if (player_) {
        stopped_ = true;
        TQuorvinPlayer* player = player_;
        // Cleared before the player is closed, so events raised by closing, and methods still
        // waiting further up the call stack, find no player. Deletion is left to the event loop
        // for the same reason.
        player_ = nullptr;
        player->OnNewTimeCodeEvent = nullptr;
        player->OnOpenMediaEvent = nullptr;
        player->OnEndOfMediaEvent = nullptr;
        player->OnOpenTevaroFileSourceEvent = nullptr;
        player->OnIFrameEvent = nullptr;
        player->OnNonIFrameEvent = nullptr;
        player->OnCouldNotPlayEvent = nullptr;
        player->OnCouldNotRenderEvent = nullptr;
        player->OnSourceToDemuxerConnectionErrorEvent = nullptr;
        player->OnOpenFileSourceErrorEvent = nullptr;
        player->OnOpenDebugFileEvent = nullptr;
        player->Close();
        player->hide();
        player->deleteLater();
    }
    editor_.WindowReady = false;
}

void TTimeLineForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    UpdateCaption();
    CentreScreenShootPanel();
}

void TTimeLineForm::CentreScreenShootPanel()
{
    if (!player_)
        return;
    // The player lies inside playerPanel_ while this panel is a direct child of the window, so the
    // player's corner has to be converted to window coordinates first.
    const QRect area(player_->mapTo(this, QPoint(0, 0)), player_->size());
    screenShootPanel_->move(area.center() - QPoint(screenShootPanel_->width() / 2, screenShootPanel_->height() / 2));
}

void TTimeLineForm::UpdateCaption()
{
    if (BaseCaption.isEmpty())
        return;
    // The name is shortened in the middle, which keeps its beginning and its extension readable. A
    // window 1000 pixels wide allows it 840; it is not squeezed below 40.
    const QString name = fontMetrics().elidedText(RecordingName, Qt::ElideMiddle, std::max(40, width() - 160));
    setWindowTitle(BaseCaption + QStringLiteral(" \"") + name + QLatin1Char('"'));
}

void TTimeLineForm::LayOutStepButtons()
{
    // A hidden panel is not laid out. This is why LeaveSingleFrameView calls the method again
    // after the panel is back.
    if (buttonPanel_->isHidden())
        return;
    const bool iFrames = Button(QStringLiteral("StepMinusIF"))->isVisibleTo(buttonPanel_);
    const int steps = iFrames ? 11 : 9;
    const char* const markers[] = {"sButton7", "sButton8", "sButton9"};
    const auto captionWidth = [](const QAbstractButton* Button) {
        return Button->fontMetrics().horizontalAdvance(Button->text()) + 6;
    };
    // Narrowed, the buttons keep room for their captions; the marker commands, worded, may be wider than
    // the steps (German words are).
    int caption = 0;
    for (const char* name : StepButtonNames)
        if (const QAbstractButton* b = Button(QString::fromLatin1(name)); b->isVisibleTo(buttonPanel_))
            caption = std::max(caption, captionWidth(b));
    int markerLeast = 0;
    for (const char* name : markers)
        markerLeast += std::max(caption, captionWidth(Button(QString::fromLatin1(name))));
    // The smallest usable width: 20 for the margins, 12 for the gap before the marker commands,
    // and the captions. Nine steps and three markers of 40 pixels each need 20 + 360 + 12 + 120 =
    // 512.
    const int least = 20 + steps * caption + 12 + markerLeast;
    if (buttonPanel_->minimumWidth() != least)
        buttonPanel_->setMinimumWidth(least);
    // First an equal share for every button, then the markers take more if their words need it,
    // and the steps divide the rest. At 1000 pixels with 11 steps the share is 980 / 14 = 70. If
    // one marker needs 100, the markers take 240 and each step gets 740 / 11 = 67.
    const int even = std::max(1, (buttonPanel_->width() - 20) / (steps + 3));
    std::array<int, 3> markerWidths{};
    int markerSum = 0;
    for (size_t i = 0; i < markerWidths.size(); ++i) {
        markerWidths[i] = std::max(even, captionWidth(Button(QString::fromLatin1(markers[i]))));
        markerSum += markerWidths[i];
    }
    const int w = std::max(1, (buttonPanel_->width() - 20 - markerSum) / steps);
    // A bar 40 pixels high gives buttons of 30 with 5 above and below. In the compact layout the
    // height is 0, and the lower bound keeps the value valid.
    const int h = std::max(1, std::min(30, buttonPanel_->height() - 8));
    const int top = (buttonPanel_->height() - h) / 2;
    // Centres the row including the gap. At 1000 pixels with steps and markers of 70 each, (1000 -
    // 770 - 210 - 12) / 2 = 4 pixels are left at the side.
    int left = (buttonPanel_->width() - steps * w - markerSum - 12) / 2;
    for (const char* name : StepButtonNames) {
        QAbstractButton* b = Button(QString::fromLatin1(name));
        if (!b->isVisibleTo(buttonPanel_))
            continue;
        b->setGeometry(left, top, w, h);
        left += w;
    }
    // The spacer, then the marker commands.
    left += 12;
    for (size_t i = 0; i < markerWidths.size(); ++i) {
        Button(QString::fromLatin1(markers[i]))->setGeometry(left, top, markerWidths[i], h);
        left += markerWidths[i];
    }
}

void TTimeLineForm::LayOutBottomPanel()
{
    const QMargins m = bottomLayout_->contentsMargins();
    const int views = viewRow_->minimumSize().width();
    const int settings = settingsRow_->minimumSize().width();
    // The panel asks only for its wider row, so that the window can be narrower than both rows side by
    // side.
    const int narrow = std::max(views, settings) + m.left() + m.right();
    // Changed only if the value differs. The method runs on the panel's own layout requests, and
    // setting a new minimum or direction causes another one, so an unconditional change could keep
    // it going.
    if (bottomPanel_->minimumWidth() != narrow)
        bottomPanel_->setMinimumWidth(narrow);
    // With rows of 200 and 400 pixels, a spacing of 6 and margins of 4 on each side, one line is
    // used from 614 pixels on. Below that the rows are stacked, and the panel can shrink to 408.
    const bool oneRow = bottomPanel_->width() >= views + settings + bottomLayout_->spacing() + m.left() + m.right();
    const QBoxLayout::Direction direction = oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (bottomLayout_->direction() != direction)
        bottomLayout_->setDirection(direction);
}

void TTimeLineForm::SetCompactLayout(bool On)
{
    // The player's picture is rebuilt for the new size: playback pauses meanwhile.
    if (playImage_ == 1 && player_) {
        player_->Pause();
        playRestartTimer_->start();
    }
    CompactLayout = On;
    // The panels are reduced to no size rather than hidden. Their buttons still count as visible,
    // so the keyboard shortcuts, which ask for a visible and enabled button, go on working in the
    // compact layout.
    buttonPanel_->setFixedHeight(On ? 0 : NormalButtonBarHeight);
    listPanel_->setFixedWidth(On ? 0 : ListPanelWidth);
    const int border = On ? 0 : NormalPlayerBorder;
    playerPanel_->layout()->setContentsMargins(border, border, border, border);
    if (QAbstractButton* b = Button(QStringLiteral("CompactButton"))) {
        b->setChecked(On);
        b->setText(On ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"));
    }
    if (player_)
        player_->update();
}

void TTimeLineForm::PlayRestartTimerTimer()
{
    playRestartTimer_->stop();
    // The pause for the resize leaves playImage_ at 1. If the user has paused in the meantime it
    // is 0, and playback does not resume.
    if (player_ && playImage_ == 1)
        player_->Play();
}

void TTimeLineForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The sign is drawn in the palette's text colour, so a new palette or style needs it drawn
    // anew.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        SetPlayImage(playImage_);
    // Maximising or restoring while playing: the player goes on once the window has its new size.
    if (event->type() == QEvent::WindowStateChange && playImage_ == 1 && player_) {
        player_->Pause();
        playRestartTimer_->start();
    }
}

void TTimeLineForm::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    if (player_)
        player_->update();
}

// ---- Keys and the read-outs ----

bool TTimeLineForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buttonPanel_ && event->type() == QEvent::Resize) {
        LayOutStepButtons();
        return QDialog::eventFilter(watched, event);
    }
    if (watched == bottomPanel_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        LayOutBottomPanel();
        return QDialog::eventFilter(watched, event);
    }
    if (grid_ && watched == grid_->viewport() && (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave ||
                                         event->type() == QEvent::MouseButtonRelease)) {
        // Filled by GridPictureAt when it returns true: false for the start picture on the left,
        // true for the end picture on the right.
        bool isOut = false;
        if (event->type() == QEvent::MouseMove)
            grid_->viewport()->setCursor(GridPictureAt(static_cast<QMouseEvent*>(event)->position().toPoint(), isOut)
                                             ? Qt::PointingHandCursor
                                             : Qt::ArrowCursor);
        else if (event->type() == QEvent::Leave)
            grid_->viewport()->unsetCursor();
        // The press has selected the row: the click jumps to that entry's edge.
        else if (event->type() == QEvent::MouseButtonRelease && !screenShootPanel_->isVisible() &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                 GridPictureAt(static_cast<QMouseEvent*>(event)->position().toPoint(), isOut))
            isOut ? JumpToEntryEnd() : JumpToEntryStart();
        return QDialog::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The filter sees the keys of the whole application. ApplicationKeyDown goes first and
        // checks the receiver itself; the letter and edit keys count only if the receiver lies in
        // this window, so typing in another dialog does not move the player.
        if (ApplicationKeyDown(watched, key))
            return true;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && (FormKeyDown(key) || FormKeyPress(key)))
            return true;
        break;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Full screen is switched when the key is let go, and repeats of a held key are left out,
        // so one press toggles it once.
        if (widget && widget->window() == this && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::AltModifier) && !key->isAutoRepeat()) {
            ToggleFullscreen();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // The release is not swallowed here, as the view needs it to finish its own drag. The
        // handler only resumes a playback that the drag interrupted.
        if (watched == timeLineView_) {
            TimeLineMouseUp(static_cast<QMouseEvent*>(event));
            break;
        }
        if (!listPanel_->isEnabled())
            break;
        if (watched == cutInPanel_) {
            CutInPanelClick();
            return true;
        }
        if (watched == cutOutPanel_) {
            CutOutPanelClick();
            return true;
        }
        if (watched == timeLabel_ || watched == iframeSign_) {
            TimeLabelClick();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        // The first click of a double click has put the edit over the panel.
        if (!listPanel_->isEnabled())
            break;
        if (watched == cutInPanel_ || watched == cutInEdit_) {
            // Hidden before the jump, so that the loss of focus finds the edit invisible and does
            // not apply its text to the edge.
            cutInEdit_->hide();
            cutInPanel_->show();
            JumpToEntryStart();
            return true;
        }
        if (watched == cutOutPanel_ || watched == cutOutEdit_) {
            cutOutEdit_->hide();
            cutOutPanel_->show();
            JumpToEntryEnd();
            return true;
        }
        break;
    case QEvent::FocusOut:
        // Leaving an edit applies its text just as Enter does; nothing typed is dropped.
        if (watched == cutInEdit_ && cutInEdit_->isVisible())
            ApplyTypedEdge(true);
        else if (watched == cutOutEdit_ && cutOutEdit_->isVisible())
            ApplyTypedEdge(false);
        else if (watched == timeEdit_ && timeEdit_->isVisible())
            ApplyTypedPosition();
        break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

bool TTimeLineForm::ClickIfOffered(const char* Name)
{
    QAbstractButton* button = Button(QString::fromLatin1(Name));
    // Shortcuts follow the state of their button. On false the key was not used and is passed on
    // to the widget that has the focus.
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

bool TTimeLineForm::FormKeyDown(QKeyEvent* Event)
{
    const bool shift = Event->modifiers() & Qt::ShiftModifier;
    // Shift reverses the direction of a step: F goes one frame forward, Shift+F one back.
    const auto pair = [shift](const char* Forward, const char* Backward) { return shift ? Backward : Forward; };
    const char* button = nullptr;
    switch (Event->key()) {
    case Qt::Key_P:
        // In the single-frame view the player runs only for the fills, so P must not start it.
        if (stripShown_)
            return false;
        button = "sBitBtn4";
        break;
    case Qt::Key_I: button = pair("StepPlusIF", "StepMinusIF"); break;
    case Qt::Key_M: button = pair("StepPlus1m", "StepMinus1m"); break;
    case Qt::Key_S: button = pair("StepPlus1s", "StepMinus1s"); break;
    case Qt::Key_Z: button = pair("StepPlus10s", "StepMinus10s"); break;
    case Qt::Key_F: button = pair("StepPlus1F", "StepMinus1F"); break;
    case Qt::Key_Home: button = "SetStartButton"; break;
    case Qt::Key_End: button = "SetEndButton"; break;
    // Together with Shift these keys are left alone; Shift+Delete and Shift+Insert are cut and
    // paste in text fields.
    case Qt::Key_X: button = shift ? nullptr : "sButton7"; break;
    case Qt::Key_Delete: button = shift ? nullptr : "sButton8"; break;
    case Qt::Key_Insert: button = shift ? nullptr : "sButton9"; break;
    default: return false;
    }
    return button && ClickIfOffered(button);
}

bool TTimeLineForm::FormKeyPress(QKeyEvent* Event)
{
    const QString text = Event->text();
    // Compares the text and not the key code, so the signs on the number pad count as well. The
    // key is consumed even if the button is not available.
    if (text != QLatin1String("+") && text != QLatin1String("-"))
        return false;
    ClickIfOffered(text == QLatin1String("+") ? "StepPlus1F" : "StepMinus1F");
    return true;
}

bool TTimeLineForm::ApplicationKeyDown(QObject* Receiver, QKeyEvent* Event)
{
    // One press undoes one level: first full screen, then the single-frame view. The receiver is
    // not checked here, because the key can arrive at the full-screen picture instead of this
    // window. If neither is active, the key goes on to the dialog, where it cancels.
    if (Event->key() == Qt::Key_Escape) {
        if (player_ && player_->Fullscreen()) {
            player_->SetFullscreen(false);
            fullscreenItem_->setChecked(false);
            return true;
        }
        if (stripShown_) {
            LeaveSingleFrameView();
            return true;
        }
        return false;
    }
    if (Event->key() != Qt::Key_Left && Event->key() != Qt::Key_Right)
        return false;
    auto* widget = qobject_cast<QWidget*>(Receiver);
    if (!widget || widget->window() != this)
        return false;
    // While a time is being typed, the arrows move the text cursor.
    if (timeEdit_->isVisible() || cutInEdit_->isVisible() || cutOutEdit_->isVisible())
        return false;
    const bool forward = Event->key() == Qt::Key_Right;
    QAbstractButton* step = Button(QString::fromLatin1(forward ? "StepPlus1F" : "StepMinus1F"));
    // In the single-frame view the step buttons are disabled, and the arrows move the selection in
    // the strip instead. The key is consumed in any case, so it does not shift a slider or the
    // selection in the list.
    if (step->isEnabled())
        step->click();
    else if (stripShown_)
        forward ? strip_->StepRight() : strip_->StepLeft();
    return true;
}

void TTimeLineForm::CutInPanelClick()
{
    cutInEdit_->setText(cutInPanel_->text());
    cutInPanel_->hide();
    cutInEdit_->show();
    cutInEdit_->setFocus();
    cutInEdit_->setSelection(0, 1);
}

void TTimeLineForm::CutOutPanelClick()
{
    cutOutEdit_->setText(cutOutPanel_->text());
    cutOutPanel_->hide();
    cutOutEdit_->show();
    cutOutEdit_->setFocus();
    cutOutEdit_->setSelection(0, 1);
}

void TTimeLineForm::ApplyTypedEdge(bool IsIn)
{
    TQvTimeEdit* edit = IsIn ? cutInEdit_ : cutOutEdit_;
    QLabel* panel = IsIn ? cutInPanel_ : cutOutPanel_;
    // Enter and the loss of focus can both come for one entry. The edit is hidden before its text
    // is used; hiding moves the focus, and the second call that causes ends here.
    if (!edit->isVisible())
        return;
    edit->hide();
    panel->show();
    const QString text = edit->text();
    if (IsIn)
        editor_.SetStart(text);
    else
        editor_.SetEnd(text);
    if (player_)
        player_->setFocus();
}

void TTimeLineForm::SetStartClick()
{
    // Takes the time from the label, so the edge becomes exactly what is displayed; in the
    // single-frame view that is the time of the selected frame.
    editor_.SetStart(timeLabel_->text());
}

void TTimeLineForm::SetEndClick()
{
    editor_.SetEnd(timeLabel_->text());
}

void TTimeLineForm::ShowEntry()
{
    cutInPanel_->setText(editor_.CutInText());
    cutOutPanel_->setText(editor_.CutOutText());
    // The last remaining entry cannot be removed with this button.
    Button(QStringLiteral("RemoveEntryButton"))->setEnabled(timeLine_.Slices().Count() > 1);
    const int row = editor_.CurrentEntry() - 1;
    if (row >= 0 && row < grid_->rowCount() && grid_->currentRow() != row)
        grid_->setCurrentCell(row, 0);
    ShowMarkerCommands();
}

void TTimeLineForm::ShowGrid(int Row)
{
    const QStringList rows = editor_.RowTexts();
    // Signals are blocked because changing the row count or the current cell would otherwise load
    // entries while the list is still being rebuilt.
    const QSignalBlocker block(grid_);
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* item = grid_->item(r, 0);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(r, 0, item);
        }
        item->setText(QStringLiteral("%1.  ").arg(r + 1) + rows[r]);
    }
    // A row outside the list leaves the selection as it is.
    if (Row >= 0 && Row < grid_->rowCount())
        grid_->setCurrentCell(Row, 0);
    timeLineView_->update();
}

void TTimeLineForm::ShowMarkerCommands()
{
    const TMarkerCommands& c = editor_.MarkerCommands();
    Button(QStringLiteral("sButton8"))->setEnabled(c.Cut);
    Button(QStringLiteral("sButton9"))->setEnabled(c.Add);
    actions_[QStringLiteral("DivideItem")]->setEnabled(c.Divide);
    actions_[QStringLiteral("DeleteBetweenItem")]->setEnabled(c.DeleteBetween);
    actions_[QStringLiteral("AddBetweenItem")]->setEnabled(c.AddBetween);
    actions_[QStringLiteral("RemoveFirstMarkerItem")]->setEnabled(c.RemoveFirst);
    actions_[QStringLiteral("RemoveSecondMarkerItem")]->setEnabled(c.RemoveSecond);
    // One button serves two commands, so its hint is taken from whichever of them a click would
    // run now.
    Button(QStringLiteral("sButton8"))
        ->setToolTip(c.CutDivides ? actions_[QStringLiteral("DivideItem")]->text() : actions_[QStringLiteral("CutMarksItem")]->text());
    timeLineView_->update();
}

// ---- Playing and moving ----

void TTimeLineForm::PlayStopClick()
{
    if (!player_ || !mediaOpen_)
        return;
    if (playImage_ == 1) {
        player_->Pause();
        UpdateViewButtons(true);
        SetPlayImage(0);
        const uint32_t ms = ShownPosition();
        timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(ms));
        ptsLabel_->setText(QString::fromStdString(PtsToTimeText(MsToPts(ms) + PreviewPtsOffset)));
        // A pause returns to normal speed. Changing the box runs SpeedChange only if the index
        // really changes, so the rate is also set directly.
        speed_->setCurrentIndex(2);
        player_->SetPlaybackRate(1);
    } else {
        // The two views need the player at rest, so their buttons are off while it plays.
        UpdateViewButtons(false);
        player_->Play();
        SetPlayImage(1);
    }
    UpdateFrameStepButtons();
}

void TTimeLineForm::ReenableForwardButtons()
{
    // EndOfMedia switches the forward steps off; any move away from the end brings them back
    // through this method. Nothing happens if they are on already or the controls are disabled as
    // a whole. The frame steps return only while paused.
    if (Button(QStringLiteral("StepPlus1s"))->isEnabled() || !Button(QStringLiteral("sBitBtn4"))->isEnabled())
        return;
    if (playImage_ == 0) {
        Button(QStringLiteral("StepPlus1F"))->setEnabled(true);
        Button(QStringLiteral("StepPlusIF"))->setEnabled(true);
    }
    for (const char* name : {"StepPlus1s", "StepPlus10s", "StepPlus1m"})
        Button(QString::fromLatin1(name))->setEnabled(true);
}

void TTimeLineForm::StepTo(int64_t Ms)
{
    if (!player_ || !mediaOpen_)
        return;
    // A recording whose duration the player could not tell is held within the duration the caller knows.
    const int64_t duration = player_->MovieDuration() != 0 ? player_->MovieDuration() : DurationMs;
    // Callers may pass a position outside the recording and rely on this: a step of -1000 from 500
    // ms becomes 0.
    Ms = std::clamp<int64_t>(Ms, 0, duration);
    if (!FrameSeekingAccuracyFix) {
        player_->SeekToMs(static_cast<uint32_t>(Ms));
        QCoreApplication::processEvents();
        ReenableForwardButtons();
        return;
    }
    // The decoder shows the frame after a seek late or not at all: play from before the target up to it.
    ClearLastSampleTime();
    // Near the start a plain seek is made without waiting for the frame.
    if (Ms < 1000) {
        player_->SeekToMs(static_cast<uint32_t>(Ms));
        return;
    }
    // A target in the last 20 ms is approached from a second before, so that there is something
    // left to play. In a recording of 60'000 ms the target 59'990 is sought at 58'990.
    player_->SeekToMs(static_cast<uint32_t>(Ms > duration - 20 ? Ms - 1000 : Ms));
    QCoreApplication::processEvents();
    if (!player_)
        return;
    const auto frameMs = [this] { return static_cast<int64_t>(std::llround(LastSampleTime() * 1000)); };
    // Plays on only if the frame after the seek is still before the target. The second condition
    // accepts the last 10 ms: with 60'000 as target and duration, 59'990 is enough, since no frame
    // begins at the very end.
    if (frameMs() < Ms)
        PlayMutedUntil([&] { return frameMs() >= Ms || frameMs() >= duration - 10; });
    ReenableForwardButtons();
}

// Plays without sound until Reached holds or the patience runs out, then pauses on the frame
// reached. The buttons show the playing state meanwhile and are set back afterwards. No events are
// handled during the wait, so the player cannot be closed in it, and Reached can rely only on
// values that the streaming thread sets.
void TTimeLineForm::PlayMutedUntil(const std::function<bool()>& Reached)
{
    player_->Mute(true);
    UpdateViewButtons(false);
    SetPlayImage(1);
    UpdateFrameStepButtons();
    player_->Play();
    // The grabber reports on the streaming thread: no messages are needed (nor processed) while waiting.
    // The rounds count from the last frame that came, not from the start, and the first frame has three
    // times as many: on a loaded machine the first frame after a seek alone can take longer than a
    // second, and the step ended short of its target with the picture of the place before. A player that
    // stops delivering ends the wait as before; MaxWaitRounds bounds it all the same.
    int seen = framesSeen_.load();
    int patience = FirstFrameWaitRounds;
    for (int round = 0, idle = 0; idle < patience && round < MaxWaitRounds && !Reached(); ++round, ++idle) {
        QThread::msleep(1);
        if (const int now = framesSeen_.load(); now != seen) {
            seen = now;
            idle = 0;
            patience = WaitRounds;
        }
    }
    player_->Pause();
    UpdateReadouts();
    UpdateViewButtons(true);
    SetPlayImage(0);
    UpdateFrameStepButtons();
    player_->Mute(false);
}

void TTimeLineForm::JumpStrip(int64_t Ms)
{
    stripFill_->Jump(Ms);
}

void TTimeLineForm::StepSeconds(int64_t DeltaMs)
{
    if (!player_ || !mediaOpen_)
        return;
    // Widened before adding, so a step back beyond the start gives a negative number, which StepTo
    // raises to 0.
    StepTo(static_cast<int64_t>(player_->MovieTime()) + DeltaMs);
    if (DeltaMs == 60'000 || DeltaMs == -60'000)
        QThread::msleep(100);
    QCoreApplication::processEvents();
}

void TTimeLineForm::StepPlusFrame()
{
    if (!player_ || !mediaOpen_)
        return;
    if (FrameSeekingAccuracyFix) {
        // The accurate way to the next frame is to play until a frame with a later time arrives,
        // which needs the time of the current frame taken first.
        const double before = LastSampleTime();
        PlayMutedUntil([this, before] { return LastSampleTime() > before; });
    } else {
        player_->NextFrame();
    }
    QCoreApplication::processEvents();
}

void TTimeLineForm::StepMinusFrame()
{
    if (!player_ || !mediaOpen_)
        return;
    player_->PreviousFrame();
}

void TTimeLineForm::StepIFrame(int Direction)
{
    if (!player_ || !mediaOpen_)
        return;
    // The time line is protected while the player searches for the I-frame. The earlier state is
    // put back afterwards rather than cleared, because it may have been read-only before.
    const bool readOnly = timeLine_.ReadOnly();
    timeLine_.SetReadOnly(true);
    if (Direction > 0)
        player_->NextIFrame();
    else
        player_->PreviousIFrame();
    timeLine_.SetReadOnly(readOnly);
    Pause(100);
}

int TTimeLineForm::SpeedIndexOfRate(double Rate)
{
    // Rates are floating-point numbers read back from the player, so they are compared with a
    // tolerance. A rate that matches no entry is shown as normal speed.
    for (int i = 0; i < static_cast<int>(std::size(SpeedRates)); ++i)
        if (std::abs(Rate - SpeedRates[i]) < 0.01)
            return i;
    return 2;
}

void TTimeLineForm::SpeedChange(int Index)
{
    // The combo's own change back to the rate read back is no choice of the person.
    if (speed_->property("Tag").toInt() == -1 || !player_)
        return;
    if (!player_->HasRateInterface() || !player_->IsOpen())
        return;
    // The box ends up showing the rate the player accepted, not the one asked for: if 8 x is
    // refused and the player stays at 1, it returns to 1 x. The tag keeps that second change from
    // starting the method again.
    speed_->setProperty("Tag", -1);
    player_->SetPlaybackRate(Index >= 0 && Index < static_cast<int>(std::size(SpeedRates)) ? SpeedRates[Index] : 1.0);
    speed_->setCurrentIndex(SpeedIndexOfRate(player_->PlaybackRate()));
    speed_->setProperty("Tag", 0);
}

void TTimeLineForm::VolumeChange(int Position)
{
    if (!player_ || !player_->HasVolumeInterface()) {
        // A player without volume control leaves the slider at 0; the blocked signal keeps this
        // from calling the method again.
        const QSignalBlocker block(volume_);
        volume_->setValue(0);
        return;
    }
    player_->SetVolume(Position);
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::PreviewVolume), Position);
}

void TTimeLineForm::SelectAudioStream(int Index)
{
    if (!player_ || Index < 0 || Index >= audio_->count())
        return;
    player_->SelectAudioStream(Index);
    const QList<QAction*> items = audioMenu_->actions();
    // Menu and box are brought in line whichever of them the choice came from. Checking an action
    // in code does not emit triggered, so this does not come back here.
    if (Index < items.size())
        items[Index]->setChecked(true);
    audio_->setCurrentIndex(Index);
    audio_->setToolTip(audio_->itemText(Index));
}

void TTimeLineForm::TimeLabelClick()
{
    timeEdit_->setText(timeLabel_->text());
    timeLabel_->hide();
    timeEdit_->show();
    timeEdit_->setFocus();
    timeEdit_->setSelection(0, 1);
}

void TTimeLineForm::ApplyTypedPosition()
{
    if (!timeEdit_->isVisible())
        return;
    timeEdit_->hide();
    timeLabel_->show();
    const std::string text = timeEdit_->text().toStdString();
    // A time beyond the time line's end is ignored.
    if (TimeTextToPcr(text) <= timeLine_.MaxPCR()) {
        // PTS values count 90 per millisecond: a typed 10 s gives 900'000, and 900'000 / 90 =
        // 10'000 ms. In the single-frame view the strip is refilled around that time; the request
        // has no effect while a fill is still running.
        const int64_t ms = TQuorvinPlayerCore::TimeTextToPts(timeEdit_->text()) / 90;
        if (SingleFrameMode) {
            JumpStrip(ms);
        } else {
            StepTo(ms);
            UpdateReadouts();
        }
    }
    if (player_)
        player_->setFocus();
}

void TTimeLineForm::JumpToStart()
{
    if (!player_ || !mediaOpen_)
        return;
    player_->SeekToMs(0);
    Pause(100);
}

void TTimeLineForm::JumpToEnd()
{
    if (!player_ || !mediaOpen_)
        return;
    // Approaches the end in two seeks: with 60'000 ms first to 59'800, then to 60'000.
    const uint32_t duration = player_->MovieDuration();
    // A recording shorter than the lead-in is not sought before its start.
    player_->SeekToMs(duration > 200 ? duration - 200 : 0);
    QThread::msleep(100);
    player_->SeekToMs(duration);
    Pause(100);
}

void TTimeLineForm::JumpToEntryStart()
{
    JumpToEdge(false);
}

void TTimeLineForm::JumpToEntryEnd()
{
    JumpToEdge(true);
}

void TTimeLineForm::JumpToEdge(bool ToEnd)
{
    if (!player_ || !mediaOpen_)
        return;
    // The target is the text shown for the current entry, so the jump goes to the displayed edge.
    const QString text = (ToEnd ? cutOutPanel_ : cutInPanel_)->text();
    const int64_t ms = TQuorvinPlayerCore::TimeTextToPts(text) / 90;
    if (SingleFrameMode) {
        JumpStrip(ms);
        return;
    }
    const int64_t duration = player_->MovieDuration();
    if (ToEnd && ms >= duration - 10) {
        // A seek to the very end shows no picture: step back and forth onto the last frame.
        player_->SeekToMs(static_cast<uint32_t>(duration));
        QCoreApplication::processEvents();
        if (!player_)
            return;
        player_->PreviousFrame();
        Pause(800);
        if (!player_)
            return;
        player_->NextFrame();
    } else {
        StepTo(ms);
    }
    if (!player_)
        return;
    // The player's position can differ a little from the edge after seeking to a frame. The time
    // line shows where the player really is, while the label is set to the edge's own time.
    timeLine_.SetPosition(MsToPcr(ShownPosition()));
    timeLineView_->update();
    timeLabel_->setText(text);
}

void TTimeLineForm::TimeLinePosition(int64_t Pcr)
{
    if (!player_ || !mediaOpen_)
        return;
    if (playImage_ == 1) {
        // Moving the handle while playing pauses first and remembers to go on. The following
        // positions of the same drag find the player paused and do not touch the flag;
        // TimeLineMouseUp evaluates and clears it.
        ResumeAfterDrag = true;
        PlayStopClick();
    }
    // The seek takes an unsigned 32-bit number, so the value is held to that range before the
    // cast.
    const int64_t ms = std::clamp<int64_t>(PcrToMs(Pcr), 0, UINT32_MAX);
    player_->SeekToMs(static_cast<uint32_t>(ms));
    timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(ms));
    ptsLabel_->setText(QString::fromStdString(PtsToTimeText(MsToPts(static_cast<uint32_t>(ms)) + PreviewPtsOffset)));
    ReenableForwardButtons();
}

void TTimeLineForm::TimeLineMouseUp(QMouseEvent* Event)
{
    // Resumes only if the player is still paused; the flag is cleared for any button, so an old
    // drag has no later effect.
    if (Event->button() == Qt::LeftButton && ResumeAfterDrag && playImage_ == 0)
        PlayStopClick();
    ResumeAfterDrag = false;
}

void TTimeLineForm::WhileInsertSlice(int64_t Pcr)
{
    if (SuppressSliceEvents || !player_ || !mediaOpen_)
        return;
    // The position takes the way through its text form, so it is rounded like a displayed or typed
    // time before the seek.
    const QString text = QString::fromStdString(PcrToTimeTextNoSign(Pcr));
    player_->SeekToMs(static_cast<uint32_t>(std::max<int64_t>(0, TQuorvinPlayerCore::TimeTextToPts(text) / 90)));
    timeLine_.SetPosition(MsToPcr(ShownPosition()));
}

// Moves the player and the label only; the caller sets the time line's position.
void TTimeLineForm::SeekToPcr(int64_t Pcr)
{
    if (!player_ || !mediaOpen_)
        return;
    player_->SeekToMs(static_cast<uint32_t>(std::clamp<int64_t>(PcrToMs(Pcr), 0, UINT32_MAX)));
    timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(PcrToMs(std::max<int64_t>(0, Pcr))));
}

void TTimeLineForm::wheelEvent(QWheelEvent* event)
{
    if (!player_ || !Button(QStringLiteral("StepPlus1F"))->isEnabled()) {
        QDialog::wheelEvent(event);
        return;
    }
    // X11 reports a wheel turned with a modifier held as a horizontal one on some set-ups.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // A wheel notch normally reports 120, which gives one step; -240 gives two steps back. Shift
    // turns the steps into seconds and Ctrl into minutes.
    const int n = delta / 100;
    if (event->modifiers() & Qt::ShiftModifier)
        player_->SeekRelative(int64_t(n) * 1000);
    else if (event->modifiers() & Qt::ControlModifier)
        player_->SeekRelative(int64_t(n) * 60'000);
    else
        player_->StepFrames(n);
    event->accept();
}

void TTimeLineForm::ToggleFullscreen()
{
    // Triggering the item flips its check mark, and its handler passes the new state to the
    // player. The mark must therefore match the player beforehand, which is why the places that
    // leave full screen on their own reset it.
    fullscreenItem_->trigger();
}

void TTimeLineForm::EndOfMedia()
{
    // A fill whose range reaches past the end gets no more frames. It is ended here with what it
    // has stored, otherwise the strip would wait for it without end.
    if (stripFill_->StripFilling)
        stripFill_->EndFill();
    SetPlayImage(0);
    // Everything is switched on before the forward steps are taken away; ReenableForwardButtons
    // gives them back after a move.
    EnablePlaybackControls(true);
    for (const char* name : {"StepPlus1F", "StepPlus1s", "StepPlus10s", "StepPlus1m", "StepPlusIF"})
        Button(QString::fromLatin1(name))->setEnabled(false);
    // Playing turned the view buttons off; the pause at the end is the player's own, and without this
    // they would wait for a Play and a Pause of the person.
    UpdateViewButtons(true);
    if (player_ && player_->Fullscreen()) {
        player_->SetFullscreen(false);
        fullscreenItem_->setChecked(false);
    }
}

// ---- The player's failures and requests ----

void TTimeLineForm::CouldNotPlay(const QString& Text)
{
    if (!player_)
        return;
    player_->SetEmptyCaption(noPreviewCaption_);
    player_->ShowErrorText(Text.trimmed());
    player_->update();
}

void TTimeLineForm::CouldNotRender(const QString& Text, bool& Retry, int RetryCount)
{
    if (!player_)
        return;
    player_->ShowErrorText(Text.trimmed());
    // Works on a copy of the settings. For each retry the candidate list fills in another choice
    // of filters, and Retry asks the player to build again with it. When no candidate is left, the
    // error text stays on show.
    TQuorvinPlayerGraphSettings settings = player_->GraphSettings();
    if (candidates_.NextAttempt(RetryCount, VideoKind, player_->UseTevaroFileSource(), settings)) {
        player_->SetGraphSettings(settings);
        Retry = true;
        return;
    }
    player_->update();
}

void TTimeLineForm::OpenDebugFile(QString& Text)
{
    Text = DebugHeader + QLatin1Char('\r') + DirectXText + QLatin1Char('\r') + QStringLiteral("Selected audio filter: ") +
           SelectedAudioFilter + QLatin1Char('\r') + QStringLiteral("Selected video filter: ") + SelectedVideoFilter +
           QLatin1Char('\r') + QStringLiteral("Selected Mpeg splitter: ") + SelectedSplitter + QLatin1Char('\r');
}

void TTimeLineForm::OpenTevaroFileSource(int64_t& StartPos, int64_t& EndPos, QString& IgnorePIDList)
{
    // Zero or an empty list means no restriction; the player's own values are then left untouched.
    if (SourceStartByte > 0)
        StartPos = SourceStartByte;
    if (SourceEndByte > 0)
        EndPos = SourceEndByte;
    // Parameter and member differ only in the case of three letters; the member's list is handed
    // out through the parameter.
    if (!IgnorePidList.isEmpty())
        IgnorePIDList = IgnorePidList;
}

// ---- The person ----

bool TTimeLineForm::Ask(const QString& Text)
{
    return TStyledMessageBox::Show(this, Text, TMessageKind::Question) == TModalResult::mrYes;
}

void TTimeLineForm::Tell(const QString& Text)
{
    TStyledMessageBox::Show(this, Text, TMessageKind::Warning);
}

// ---- Cut-list files ----

void TTimeLineForm::SaveCutsFile()
{
    if (timeLine_.Slices().Count() == 0)
        return;
    const QString name = AskSaveFileName ? AskSaveFileName(*this)
                                         : QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("Cuttinglist (*.cuts)"));
    if (name.isEmpty())
        return;
    // The extension is added only if the name has none: film becomes film.cuts, while film.txt is
    // kept as typed.
    SaveCutsFileTo(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".cuts") : name);
}

void TTimeLineForm::LoadCutsFile()
{
    const QString name = AskOpenFileName ? AskOpenFileName(*this)
                                         : QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Cuttinglist (*.cuts)"));
    if (!name.isEmpty())
        LoadCutsFileFrom(name);
}

bool TTimeLineForm::SaveCutsFileTo(const QString& FileName)
{
    // A header that does not carry a transport-stream PID could never be loaded back.
    if (!TCutsFile::CanSave(VideoPid)) {
        Tell(T("The cutting list cannot be saved: the recording has no valid video PID.",
               "Die Schnittliste kann nicht gespeichert werden: die Aufnahme hat keine gültige Video-PID."));
        return false;
    }
    // The file carries the video PID and two reference times besides the slices.
    const QByteArray bytes = TCutsFile::Format({VideoPid, CutsHeaderPcr, CutsHeaderPts}, timeLine_.Slices());
    const TOutcome<> saved = TOutputDevice::SaveBytes(FileName, bytes, true);
    if (!saved.Ok()) {
        Tell(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, FailureText(saved.Failure())));
        return false;
    }
    return true;
}

bool TTimeLineForm::LoadCutsFileFrom(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Tell(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
        return false;
    }
    // A file of any size is not read whole: a cut list of every frame of a day fits in far less.
    const QByteArray content = file.read(16 * 1024 * 1024);
    // The time line's end is passed along, so the slices can be checked against this recording.
    // Nothing has been changed up to this point, and a refused file leaves the current list in
    // place.
    const TCutsFile::TParsed parsed = TCutsFile::Parse(content, timeLine_.MaxPCR());
    // The list is replaced only by a file that was read and checked as a whole.
    if (!parsed.Ok) {
        Tell(parsed.Error);
        return false;
    }
    timeLine_.ClearSlices();
    int k = 0;
    // The slices are named by their position in the file, starting at 1.
    for (const auto& [in, out] : parsed.Slices)
        timeLine_.Slices().AddSlice(QString::number(++k), in, out);
    editor_.RefreshGrid();
    return true;
}

// ---- The split plan ----

void TTimeLineForm::EditSplitPlan()
{
    TFileSeparateForm dialog(this);
    TFileSeparateTexts texts;
    if (EnglishTexts) {
        texts = TFileSeparateTexts::English();
    } else {
        texts = TFileSeparateTexts::German();
        // Translates the texts in place, each with its German wording as the key.
        for (QString* t : {&texts.Caption, &texts.Cancel, &texts.Add, &texts.Delete, &texts.Label, &texts.AreaWord,
                           &texts.FileWord, &texts.FileNameTitle, &texts.FileNamePrompt})
            *t = Translate ? Translate(*t) : *t;
    }
    dialog.SetTexts(texts);
    // Slices may have been added or removed since the plan was last edited, so it is matched to
    // their number before the dialog loads it.
    FitAreaFilesToSlices();
    dialog.Load(SplitPlan);
    // The call is queued and runs once exec() handles events, when the dialog is on screen. The
    // captured reference holds because the dialog outlives exec().
    if (OnSplitDialogShown)
        QTimer::singleShot(0, &dialog, [this, &dialog] { OnSplitDialogShown(*this, dialog); });
    if (dialog.exec() == 1)
        dialog.Store(SplitPlan);
}

void TTimeLineForm::reject()
{
    // Escape first leaves the single-frame view.
    if (stripShown_) {
        LeaveSingleFrameView();
        return;
    }
    // Before the media is open Cancel is disabled. The close event is then used instead, since it
    // can wait for a player that is still starting.
    if (Button(QStringLiteral("CancelButton"))->isEnabled())
        CancelClick();
    else
        close();
}

// ---- The single-frame view ----

void TTimeLineForm::ConnectStrip()
{
    stripFill_->Pause = [this] {
        if (player_)
            player_->Pause();
    };
    stripFill_->SeekAndPlay = [this](uint32_t Ms) {
        if (!player_)
            return;
        // The seek comes before playing, so that the fill starts at its lead-in; the filler skips
        // frames until they show that the seek has arrived.
        player_->SeekToMs(Ms);
        player_->Play();
    };
    strip_->OnChangeIndex = [this](TSingleFrameControl& Strip) {
        if (!stripShown_)
            return;
        Strip.MarkChanged();
        UpdateReadouts();
    };
    // The border check follows the selection, so it judges the frame just clicked.
    strip_->OnFrameClick = [](TSingleFrameControl& Strip, int Index, int, double) {
        Strip.SetFrameIndex(Index);
        Strip.CheckBorders();
    };
}

void TTimeLineForm::UpdateViewButtons(bool On)
{
    QAbstractButton* view = Button(QStringLiteral("sBitBtn14"));
    // Both views depend on grabbed frames. If the grabbing cannot be activated, the button keeps
    // its state, and the thumbnail button follows it.
    if (!On)
        view->setEnabled(false);
    else if (player_ && player_->ActivateBitmapSampling())
        view->setEnabled(true);
    Button(QStringLiteral("sBitBtn15"))->setEnabled(view->isEnabled());
}

void TTimeLineForm::EnterSingleFrameView()
{
    if (stripShown_ || !player_ || !mediaOpen_)
        return;
    PauseIfPlaying();
    EnablePlaybackControls(false);
    Button(QStringLiteral("sBitBtn15"))->setEnabled(false);
    Button(QStringLiteral("sBitBtn14"))->setChecked(true);
    // A strip that still holds consecutive frames is shown again as it is; otherwise it is emptied
    // and filled around the current position.
    const bool fill = !strip_->HoldsConsecutiveFrames();
    const int a = LastFrameNumber();
    double t = LastSampleTime() > 0 ? LastSampleTime() : 0;
    // With the accurate stepping the position is taken from the label and the frame is later
    // selected by time instead of by number. The division by 90'000 turns PTS into seconds:
    // 900'000 becomes 10.0.
    if (FrameSeekingAccuracyFix)
        t = TQuorvinPlayerCore::TimeTextToPts(timeLabel_->text()) / 90'000.0;
    if (fill)
        strip_->ResetSlots(true);
    player_->SetVideoVisible(false);
    player_->Mute(true);
    // Has to come before the fill: it switches the frames on and sets stripShown_, without which
    // NewFrame would not hand them to the filler. Picture and sound are off by now because the
    // fills play the player in the background.
    ShowStrip(true);
    if (fill)
        stripFill_->FillAround(a, t, FrameSeekingAccuracyFix);
    else
        strip_->CheckBorders();
}

bool TTimeLineForm::LeaveSingleFrameView()
{
    if (!stripShown_)
        return true;
    // A running fill still drives the player, so leaving is refused until it has ended; callers
    // may have to try again.
    if (stripFill_->StripFilling)
        return false;
    PauseIfPlaying();
    // The selected frame is read first, because the slots are emptied further down and the player
    // then has to go to that frame's position.
    const bool hasFrame = strip_->HasCurrentSlot();
    const uint32_t ms = strip_->FrameIndexTimeInMs();
    const double frameStart = hasFrame ? strip_->Slot(strip_->FrameIndex()).Time : 0;
    ShowStrip(false);
    if (player_)
        player_->SetVideoVisible(true);
    // A strip that got no frame leaves the player where it is. Playing up to the frame stops at its time; a
    // seek goes to the point of the frame grid inside the frame, which the frame's own time, rounded to
    // the grid, need not be.
    if (hasFrame && player_)
        StepTo(FrameSeekingAccuracyFix ? ms : player_->PositionShowing(frameStart));
    strip_->ResetSlots(false);
    EnablePlaybackControls(true);
    Button(QStringLiteral("sBitBtn15"))->setEnabled(true);
    // The panel was hidden while the strip was shown, and resizes in that time were not laid out.
    LayOutStepButtons();
    UpdateFrameStepButtons();
    if (player_)
        player_->Mute(false);
    return true;
}

// The strip in the player's place, or the player, the time line and the step buttons back.
void TTimeLineForm::ShowStrip(bool On)
{
    // Both flags and the grabber change together: stripShown_ routes the frames, SingleFrameMode
    // decides whose position the read-outs and jumps use.
    stripShown_ = On;
    SingleFrameMode = On;
    SetFramesWanted(On);
    Button(QStringLiteral("sBitBtn14"))->setChecked(On);
    if (On) {
        player_->hide();
        timeLineView_->hide();
        buttonPanel_->hide();
        strip_->show();
        strip_->setFocus();
    } else {
        strip_->hide();
        buttonPanel_->show();
        timeLineView_->show();
        if (player_)
            player_->show();
    }
}

// ---- Pictures of the cutting list ----

void TTimeLineForm::StartPictures()
{
    if (!ScreenshotsEnabled)
        return;
    // Stored pictures are used if they can be loaded; only otherwise are new ones taken, and only
    // if the automatic pictures are on.
    if (ScreenshotStream && LoadImageListFromStream(CuttingImageList(), *ScreenshotStream))
        PaintPictures();
    else if (autoScreenshot_->isChecked())
        TakeAllScreenshots();
    Button(QStringLiteral("RefreshButton"))->setEnabled(true);
    autoScreenshot_->setEnabled(true);
}

bool TTimeLineForm::GrabAt(int64_t Ms, QImage& Bitmap)
{
    if (!player_)
        return false;
    const double fps = player_->MovieFramePerSecond();
    if (fps > 0) {
        // Moves the time to the nearest multiple of the frame duration in whole milliseconds. At
        // 25 frames per second that is 40, so 1010 becomes 25 * 40 = 1000. Without a known frame
        // rate the time is used as it is.
        const int64_t d = static_cast<int64_t>(std::nearbyint(1000.0 / fps));
        if (d > 0)
            Ms = d * static_cast<int64_t>(std::nearbyint(static_cast<double>(Ms) / static_cast<double>(d)));
    }
    const int64_t end = player_->MovieDuration() != 0 ? player_->MovieDuration() : DurationMs;
    Ms = std::clamp<int64_t>(Ms, 0, end);
    if (player_->ActivateBitmapSampling()) {
        // H.264 decoders other than ffdshow may show the frame before the one asked for after one seek.
        const bool ffdshow = player_->GraphSettings().VideoFilter.contains(QLatin1String("ffdshow"), Qt::CaseInsensitive);
        const int passes = VideoKind == vk_H264 && !ffdshow ? 2 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            StepTo(Ms);
            int rounds = 0;
            while (player_ && !player_->IsFrameReady()) {
                // Gives up after 61 rounds of 50 ms, about three seconds. The wait handles events,
                // hence the tests of player_ in and after the loop.
                if (rounds == 61)
                    return false;
                Pause(50);
                ++rounds;
            }
            if (!player_)
                return false;
        }
    } else {
        // Without grabbing there is no sign that the frame has arrived, so a fixed time is waited
        // instead.
        player_->SeekToMs(static_cast<uint32_t>(Ms));
        Pause(300);
        if (!player_)
            return false;
    }
    return player_->GrabFrame(Bitmap);
}

void TTimeLineForm::TakeAllScreenshots()
{
    if (!player_)
        return;
    // While the panel is up, OK and Cancel do nothing, which protects the loop below from them.
    ShowScreenShootPanel(true);
    QCoreApplication::processEvents();
    // The seeks are not to be seen.
    player_->SetVideoVisible(false);
    // The position to return to, read before the first seek moves the player; EndPictures goes
    // back to it.
    const uint32_t remembered = player_->MovieTime();
    player_->SeekToMs(0);
    Pause(200);
    // The list is read afresh after every grab: the window handles events while it waits for frames.
    for (int i = 0; player_ && i < timeLine_.Slices().Count(); ++i) {
        if (const TSliceItem* s = timeLine_.Slices().GetSlice(i))
            GrabPicture(2 * i, s->Slice_In_PCR());
        const TSliceItem* s = timeLine_.Slices().GetSlice(i);
        if (!s)
            break;
        // The very end of the recording may have no frame.
        const bool last = i == timeLine_.Slices().Count() - 1;
        GrabPicture(2 * i + 1, last ? s->Slice_Out_PCR() - 1'080'000 : s->Slice_Out_PCR());
        // Repainting after each slice lets the pictures appear one by one.
        PaintPictures();
    }
    EndPictures(remembered, true);
}

void TTimeLineForm::RetakeScreenshots(int Slice)
{
    if (!ScreenshotsEnabled || !autoScreenshot_->isChecked() || !player_)
        return;
    ShowScreenShootPanel(true);
    QCoreApplication::processEvents();
    const uint32_t remembered = player_->MovieTime();
    // The slice is looked up again for its end, because it may have been changed or removed while
    // the first picture was waited for.
    if (const TSliceItem* s = timeLine_.Slices().GetSlice(Slice))
        GrabPicture(2 * Slice, s->Slice_In_PCR());
    if (const TSliceItem* s = timeLine_.Slices().GetSlice(Slice))
        GrabPicture(2 * Slice + 1, s->Slice_Out_PCR());
    PaintPictures();
    EndPictures(remembered, false);
}

void TTimeLineForm::GrabPicture(int Index, int64_t Pcr)
{
    QImage frame;
    // If no frame can be had, the picture already stored under this index stays.
    if (GrabAt(PcrToMs(Pcr), frame))
        CuttingImageList().Replace(Index, TCuttingImageList::MakePicture(frame));
}

void TTimeLineForm::EndPictures(uint32_t RememberedMs, bool ShowVideo)
{
    // The player may have been closed during the pictures. The panel is taken down in either case,
    // since OK and Cancel stay blocked while it is visible.
    if (player_) {
        player_->SeekToMs(RememberedMs);
        if (ShowVideo)
            player_->SetVideoVisible(true);
    }
    ShowScreenShootPanel(false);
    if (player_)
        player_->update();
    PaintPictures();
}

void TTimeLineForm::TakeCurrentScreenshot(int Index)
{
    if (!player_)
        return;
    ShowScreenShootPanel(true);
    QCoreApplication::processEvents();
    QImage frame;
    // Takes the picture on show without a seek: the change that asked for it has moved the player
    // to the edge already.
    if (player_ && player_->GrabFrame(frame))
        CuttingImageList().Replace(Index, TCuttingImageList::MakePicture(frame));
    PaintPictures();
    ShowScreenShootPanel(false);
}

bool TTimeLineForm::SaveImageListToStream(const TCuttingImageList& List, QIODevice& Stream)
{
    return TPictureStream::Save(List, Stream);
}

bool TTimeLineForm::LoadImageListFromStream(TCuttingImageList& List, QIODevice& Stream)
{
    // Two pictures per slice are expected, six for three slices. A failure is reported; a stream
    // that loads without error but does not count as loaded gives false silently, and
    // StartPictures may then take the pictures anew.
    const TOutcome<TPictureStream::TLoad> result = TPictureStream::Load(List, Stream, 2 * timeLine_.Slices().Count());
    if (!result.Ok())
        Tell(FailureText(result.Failure()));
    return result.Ok() && result.Value() == TPictureStream::TLoad::Loaded;
}

void TTimeLineForm::ScreenshotButtonClick()
{
    QString name;
    if (AskScreenshotFileName) {
        name = AskScreenshotFileName(*this);
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Alle (*.png *.jpg *.bmp)"), QStringLiteral("Portable Network Graphics (*.png)"),
                               QStringLiteral("JPEG-Grafikdatei (*.jpg)"), QStringLiteral("Bitmaps (*.bmp)")});
        // A name typed without an extension is saved as PNG, as SaveScreenshotTo chooses the
        // format by the extension alone.
        dialog.setDefaultSuffix(QStringLiteral("png"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().constFirst();
    }
    if (name.isEmpty())
        return;
    QCoreApplication::processEvents();
    if (const TOutcome<> saved = SaveScreenshotTo(name); saved.Failure().Failed())
        Tell(FailureText(saved.Failure()));
}

TOutcome<> TTimeLineForm::SaveScreenshotTo(const QString& FileName)
{
    if (!player_)
        return TFailure{};
    QImage frame;
    if (!player_->GrabFrame(frame))
        return TFailure{};
    // Upper case makes the comparison independent of the spelling. Only BMP, JPG and PNG are
    // known; any other extension, JPEG included, returns before a file is created.
    const QString extension = QFileInfo(FileName).suffix().toUpper();
    QImageWriter writer;
    if (extension == QLatin1String("BMP")) {
        writer.setFormat("bmp");
    } else if (extension == QLatin1String("JPG")) {
        writer.setFormat("jpeg");
        writer.setQuality(ReadSettingInteger(QString::fromLatin1(Setting::ScreenShootJPGQuality)));
    } else if (extension == QLatin1String("PNG")) {
        writer.setFormat("png");
        // Quality 0 is zlib's level 9 to the PNG writer; it writes without interlacing.
        writer.setQuality(0);
    } else {
        return TFailure{};
    }
    TOutputDevice file(FileName);
    bool ok = file.Create();
    if (ok) {
        writer.setDevice(&file);
        // The commit is reached only after the whole picture has been written.
        ok = writer.write(frame) && file.Commit();
    }
    if (ok)
        return {};
    // An error of the device says more about the cause than the writer's own text, so it is
    // returned first.
    if (file.Failure().Failed())
        return file.Failure();
    return QtFailure(FileName, QStringLiteral("Cannot write %1: %2").arg(FileName, writer.errorString()));
}

void TTimeLineForm::PaintPictures()
{
    // Paints at once instead of queueing an update, so progress is visible even while a picture
    // loop has not returned to the event loop.
    grid_->viewport()->repaint();
}

bool TTimeLineForm::GridPictureAt(const QPoint& Pos, bool& IsOut) const
{
    const int row = grid_->rowAt(Pos.y());
    if (!ScreenshotsEnabled || row < 0)
        return false;
    // The height is measured from the top of the row. In a view 216 pixels wide the start picture
    // covers x from 6 to 102 and the end picture 114 to 210; the gap between them and the borders
    // count as no picture. IsOut is written only when a picture is hit.
    const int y = Pos.y() - grid_->rowViewportPosition(row);
    const int width = grid_->viewport()->width();
    if (y <= TCuttingListDelegate::PictureTop || y >= TCuttingListDelegate::PictureTop + TCuttingImageList::Height - 1)
        return false;
    if (Pos.x() > 5 && Pos.x() < width / 2 - 5) {
        IsOut = false;
        return true;
    }
    if (Pos.x() > width / 2 + 5 && Pos.x() < width - 5) {
        IsOut = true;
        return true;
    }
    return false;
}

void TTimeLineForm::ShowScreenShootPanel(bool On)
{
    // The window's resize comes before its layout has moved the player: the panel is centred again here,
    // where the player stands where it is shown.
    if (On)
        CentreScreenShootPanel();
    screenShootPanel_->setVisible(On);
    if (On)
        screenShootPanel_->raise();
}

// Stops the window's thread for the whole time and then handles the waiting events once, so frames
// queued meanwhile are delivered at the end. The window may be closed in that step, so callers
// that go on using player_ must test it again. It does not pause the player.
void TTimeLineForm::Pause(int Ms)
{
    QThread::msleep(static_cast<unsigned long>(Ms));
    QCoreApplication::processEvents();
}

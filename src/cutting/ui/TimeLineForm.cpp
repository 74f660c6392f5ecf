#include "cutting/ui/TimeLineForm.h"

#include "cutting/CutsFile.h"
#include "cutting/ui/CuttingListDelegate.h"
#include "cutting/ui/FileSeparateForm.h"
#include "cutting/ui/QvTimeEdit.h"
#include "editing/SplitPlanFitting.h"
#include "media/FrameSample.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "platform/WindowPositions.h"
#include "shell/ui/StyledMessageBox.h"
#include "timeline/ui/sTimeLineView.h"
#include "toolkit/TimeHelpers.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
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
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int MaxCandidates = 16;
const char* const StepButtonNames[] = {"StepMinus1m", "StepMinus10s", "StepMinusIF", "StepMinus1s", "StepMinus1F",
                                       "sBitBtn4",    "StepPlus1F",   "StepPlus1s",  "StepPlusIF",  "StepPlus10s",
                                       "StepPlus1m"};

} // namespace

TTimeLineForm::TTimeLineForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TimeLineForm"));
    setWindowTitle(QStringLiteral("Schnitt"));
    resize(1000, 700);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // ---- Left: player, time line, step buttons, bottom panel ----
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    playerMenu_ = new QMenu(this);
    playerMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    playerMenu_->addMenu(QStringLiteral("Filters"))->setEnabled(false);
    playerMenu_->addMenu(QStringLiteral("Audio Streams"))->setEnabled(false);
    player_ = new TQuorvinPlayer(this);
    player_->setObjectName(QStringLiteral("DirectShowPlayer1"));
    player_->SetColor(Qt::black);
    player_->SetEmptyCaption(QStringLiteral("Video preview"));
    player_->SetPopupMenu(playerMenu_);
    player_->setMinimumSize(320, 180);
    left->addWidget(player_, 1);
    ConnectPlayer();

    timeLineView_ = new TsTimeLineView(timeLine_, this);
    timeLineView_->setObjectName(QStringLiteral("sTimeLine1"));
    timeLineView_->SetSkinData(QStringLiteral("PANEL_LOW_LIGHT"));
    timeLineView_->SetMarkerBarHeight(18);
    timeLineView_->SetMarkerBarWidth(10);
    timeLineView_->SetTrackBarHeight(20);
    timeLineView_->SetTrackBarWidth(12);
    timeLineView_->SetSpaceH(25);
    timeLineView_->setEnabled(false);
    timeLineView_->OnPosition = [this](TsTimeLineView&, int64_t Pcr) { TimeLinePosition(Pcr); };
    timeLineView_->OnAfterChange = [this](TsTimeLineView&, int Slice, bool IsSliceIn, bool IsSliceOut) {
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
    timeLineView_->OnDblClickTime = [this](TsTimeLineView&, int, int64_t Pcr, bool, bool) { TimeLinePosition(Pcr); };
    left->addWidget(timeLineView_);

    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName(QStringLiteral("sPanel4"));
    auto* steps = new QHBoxLayout(buttonPanel_);
    steps->setContentsMargins(4, 2, 4, 2);
    const QString stepCaptions[] = {QStringLiteral("-1m"), QStringLiteral("-10s"), QStringLiteral("-IF"),
                                    QStringLiteral("-1s"), QStringLiteral("-1F"),  QString(),
                                    QStringLiteral("+1F"), QStringLiteral("+1s"),  QStringLiteral("+IF"),
                                    QStringLiteral("+10s"), QStringLiteral("+1m")};
    for (int i = 0; i < 11; ++i)
        steps->addWidget(MakeButton(StepButtonNames[i], stepCaptions[i], buttonPanel_));
    steps->addSpacing(12);
    steps->addWidget(MakeButton("sButton7", QStringLiteral("X"), buttonPanel_));
    steps->addWidget(MakeButton("sButton8", QStringLiteral("Cut"), buttonPanel_));
    steps->addWidget(MakeButton("sButton9", QStringLiteral("Add"), buttonPanel_));
    Button(QStringLiteral("sButton8"))->setEnabled(false);
    Button(QStringLiteral("sButton9"))->setEnabled(false);
    left->addWidget(buttonPanel_);
    SetPlayImage(0);

    bottomPanel_ = new QWidget(this);
    bottomPanel_->setObjectName(QStringLiteral("sPanel5"));
    auto* bottom = new QHBoxLayout(bottomPanel_);
    bottom->setContentsMargins(4, 2, 4, 2);
    // The frame strip and the thumbnails need the frame grabbing of a later step; the screenshot button
    // waits for the media.
    for (const char* name : {"sBitBtn14", "sBitBtn15", "ScreenshotButton"}) {
        QToolButton* b = MakeButton(name, QString(), bottomPanel_);
        b->setEnabled(false);
        bottom->addWidget(b);
    }
    Button(QStringLiteral("sBitBtn14"))->setText(QStringLiteral("[ ]"));
    Button(QStringLiteral("sBitBtn15"))->setText(QStringLiteral("[:::]"));
    Button(QStringLiteral("ScreenshotButton"))->setText(QStringLiteral("Shot"));
    bottom->addStretch(1);
    speedLabel_ = new QLabel(QStringLiteral("Speed"), bottomPanel_);
    speed_ = new QComboBox(bottomPanel_);
    speed_->setObjectName(QStringLiteral("sComboBox1"));
    speed_->addItems({QStringLiteral("0.25 x"), QStringLiteral("0.5 x"), QStringLiteral("1 x"), QStringLiteral("1.5 x"),
                      QStringLiteral("2 x"), QStringLiteral("4 x"), QStringLiteral("8 x")});
    speed_->setCurrentIndex(2);
    connect(speed_, &QComboBox::activated, this, [this](int Index) {
        static const double rates[] = {0.25, 0.5, 1, 1.5, 2, 4, 8};
        if (player_ && player_->HasRateInterface() && Index >= 0 && Index < 7)
            player_->SetPlaybackRate(rates[Index]);
    });
    bottom->addWidget(speedLabel_);
    bottom->addWidget(speed_);
    bottom->addWidget(new QLabel(QStringLiteral("Vol"), bottomPanel_));
    volume_ = new QSlider(Qt::Horizontal, bottomPanel_);
    volume_->setObjectName(QStringLiteral("VolumeTrackBar"));
    volume_->setRange(0, 100);
    volume_->setValue(100);
    volume_->setFixedWidth(90);
    connect(volume_, &QSlider::valueChanged, this, [this](int Value) {
        if (player_ && player_->HasVolumeInterface())
            player_->SetVolume(Value);
    });
    bottom->addWidget(volume_);
    audioLabel_ = new QLabel(QStringLiteral("Audio Track"), bottomPanel_);
    audio_ = new QComboBox(bottomPanel_);
    audio_->setObjectName(QStringLiteral("AudioComboBox"));
    connect(audio_, &QComboBox::activated, this, [this](int Index) {
        if (player_)
            player_->SelectAudioStream(Index);
    });
    bottom->addWidget(audioLabel_);
    bottom->addWidget(audio_);
    left->addWidget(bottomPanel_);

    auto* okBar = new QWidget(this);
    okBar->setObjectName(QStringLiteral("sPanel2"));
    auto* okLayout = new QHBoxLayout(okBar);
    okLayout->setContentsMargins(4, 2, 4, 4);
    QToolButton* split = MakeButton("sBitBtn13", QStringLiteral("Split..."), okBar);
    connect(split, &QToolButton::clicked, this, [this] { EditSplitPlan(); });
    okLayout->addWidget(split);
    okLayout->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), okBar);
    ok->setObjectName(QStringLiteral("OkButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), okBar);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons_[ok->objectName()] = ok;
    buttons_[cancel->objectName()] = cancel;
    ok->setEnabled(false);
    cancel->setEnabled(false);
    connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    okLayout->addWidget(ok);
    okLayout->addWidget(cancel);
    left->addWidget(okBar);
    root->addLayout(left, 1);

    // ---- Right: the cutting list and the read-outs ----
    listPanel_ = new QWidget(this);
    listPanel_->setObjectName(QStringLiteral("sPanel8"));
    listPanel_->setFixedWidth(220);
    auto* list = new QVBoxLayout(listPanel_);
    list->setContentsMargins(1, 2, 1, 2);
    listHeader_ = new QLabel(QStringLiteral("Cutting list"), listPanel_);
    list->addWidget(listHeader_);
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
    grid_->viewport()->setMouseTracking(true);
    grid_->viewport()->installEventFilter(this);
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int Row, int, int, int) {
        if (Row >= 0 && Row + 1 != editor_.CurrentEntry())
            editor_.LoadEntry(Row + 1);
    });
    list->addWidget(grid_, 1);
    auto* refreshRow = new QHBoxLayout;
    QToolButton* refresh = MakeButton("RefreshButton", QStringLiteral("Refresh pictures"), listPanel_);
    refresh->setEnabled(false);
    autoScreenshot_ = new QCheckBox(QStringLiteral("Auto screenshoot"), listPanel_);
    autoScreenshot_->setObjectName(QStringLiteral("AutoScreenshotCheckBox"));
    autoScreenshot_->setChecked(true);
    autoScreenshot_->setEnabled(false);
    connect(refresh, &QToolButton::clicked, this, [this] { TakeAllScreenshots(); });
    connect(autoScreenshot_, &QCheckBox::toggled, this, [this](bool On) { editor_.AutoScreenshot = On; });
    refreshRow->addWidget(refresh);
    refreshRow->addWidget(autoScreenshot_);
    list->addLayout(refreshRow);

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
    for (QLabel* panel : {timeLabel_, cutInPanel_, cutOutPanel_}) {
        panel->setFrameShape(QFrame::Panel);
        panel->setAlignment(Qt::AlignCenter);
        panel->setCursor(Qt::PointingHandCursor);
        panel->installEventFilter(this);
    }
    for (TQvTimeEdit* edit : {cutInEdit_, cutOutEdit_, timeEdit_})
        edit->installEventFilter(this);
    connect(cutInEdit_, &QLineEdit::returnPressed, this, [this] { ApplyTypedEdge(true); });
    connect(cutOutEdit_, &QLineEdit::returnPressed, this, [this] { ApplyTypedEdge(false); });
    iframeSign_ = new QLabel(QStringLiteral("I"), readouts);
    iframeSign_->setObjectName(QStringLiteral("IFrameSign"));
    ro->addWidget(positionLabel_, 0, 0, 1, 2);
    ro->addWidget(timeLabel_, 1, 0);
    ro->addWidget(timeEdit_, 1, 0);
    ro->addWidget(iframeSign_, 1, 1);
    ro->addWidget(ptsLabel_, 2, 0, 1, 2);
    ro->addWidget(cutInLabel_, 3, 0);
    ro->addWidget(cutOutLabel_, 3, 1);
    ro->addWidget(cutInPanel_, 4, 0);
    ro->addWidget(cutInEdit_, 4, 0);
    ro->addWidget(cutOutPanel_, 4, 1);
    ro->addWidget(cutOutEdit_, 4, 1);
    auto* listButtons = new QGridLayout;
    const std::pair<const char*, const char*> listCommands[] = {
        {"LoadButton", "Load"},         {"SaveButton", "Save"},       {"AddEntryButton", "+"},
        {"RemoveEntryButton", "-"},     {"SetStartButton", "[<"},     {"SetEndButton", ">]"},
        {"ClearButton", "Clear"},       {"InvertButton", "Invert"}};
    int n = 0;
    for (const auto& [name, caption] : listCommands) {
        listButtons->addWidget(MakeButton(name, QString::fromLatin1(caption), readouts), n / 4, n % 4);
        ++n;
    }
    ro->addLayout(listButtons, 5, 0, 1, 2);
    list->addWidget(readouts);
    root->addWidget(listPanel_);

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
    const std::pair<const char*, int64_t> jumps[] = {{"StepMinus1m", -60'000}, {"StepMinus10s", -10'000}, {"StepMinus1s", -1000},
                                                     {"StepPlus1s", 1000},     {"StepPlus10s", 10'000},   {"StepPlus1m", 60'000}};
    for (const auto& [name, ms] : jumps)
        connect(Button(QString::fromLatin1(name)), &QAbstractButton::clicked, this, [this, ms = ms] { Step(ms); });
    connect(Button(QStringLiteral("StepMinus1F")), &QAbstractButton::clicked, this, [this] { StepFrame(-1); });
    connect(Button(QStringLiteral("StepPlus1F")), &QAbstractButton::clicked, this, [this] { StepFrame(1); });
    connect(Button(QStringLiteral("StepMinusIF")), &QAbstractButton::clicked, this, [this] { StepIFrame(-1); });
    connect(Button(QStringLiteral("StepPlusIF")), &QAbstractButton::clicked, this, [this] { StepIFrame(1); });

    BuildMenus();

    screenShootPanel_ = new QLabel(QStringLiteral("Erstelle Bilder"), this);
    screenShootPanel_->setObjectName(QStringLiteral("ScreenShootPanel"));
    screenShootPanel_->setAlignment(Qt::AlignCenter);
    screenShootPanel_->setFrameShape(QFrame::Panel);
    screenShootPanel_->setAutoFillBackground(true);
    screenShootPanel_->setFixedSize(220, 40);
    screenShootPanel_->hide();
    connect(Button(QStringLiteral("ScreenshotButton")), &QAbstractButton::clicked, this, [this] { ScreenshotButtonClick(); });
    ScreenshotsEnabled = !ReadSettingBool(QString::fromLatin1(Setting::NoCuttingScreenShoots));

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("ThreadedTimer1"));
    timer1_->setSingleShot(true);
    timer1_->setInterval(500);
    connect(timer1_, &QTimer::timeout, this, [this] { ThreadedTimer1Timer(); });

    editor_.Ask = [this](const QString& Text) { return Ask(Text); };
    editor_.Tell = [this](const QString& Text) { Tell(Text); };
    editor_.Translate = [this](const QString& German) { return Translate ? Translate(German) : German; };
    editor_.OnEntryChanged = [this](TCutListEditor&) { ShowEntry(); };
    editor_.OnGridChanged = [this](TCutListEditor&, int Row) { ShowGrid(Row); };
    editor_.OnRetakePictures = [this](TCutListEditor&, int Slice) { RetakeScreenshots(Slice); };
    editor_.OnTakeCurrentPicture = [this](TCutListEditor&, int Index) { TakeCurrentScreenshot(Index); };
    editor_.OnShowPoint = [this](TCutListEditor&, int64_t Pcr) {
        if (player_ && player_->MovieTime() != static_cast<uint32_t>(std::max<int64_t>(0, PcrToMs(Pcr))))
            SeekToPcr(Pcr);
        timeLine_.SetPosition(Pcr);
    };
    EnablePlaybackControls(false);
}

TTimeLineForm::~TTimeLineForm()
{
    StopPlayer();
    timeLineView_->OnPosition = nullptr;
}

QToolButton* TTimeLineForm::MakeButton(const char* Name, const QString& Caption, QWidget* Parent)
{
    auto* b = new QToolButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(Caption);
    b->setFocusPolicy(Qt::NoFocus);
    buttons_[b->objectName()] = b;
    return b;
}

QAbstractButton* TTimeLineForm::Button(const QString& Name) const
{
    const auto it = buttons_.find(Name);
    return it == buttons_.end() ? nullptr : it->second;
}

void TTimeLineForm::BuildMenus()
{
    auto action = [this](QMenu* Menu, const char* Name, std::function<void()> Run) {
        QAction* a = Menu->addAction(QString::fromLatin1(Name));
        a->setObjectName(QString::fromLatin1(Name));
        connect(a, &QAction::triggered, this, std::move(Run));
        actions_[a->objectName()] = a;
        return a;
    };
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
    action(jumpMenu, "JumpStartItem", [this] { TimeLinePosition(0); });
    action(jumpMenu, "JumpEndItem", [this] { TimeLinePosition(timeLine_.MaxPCR()); });
    timeLineView_->SetPopupMenu(timelineMenu_);

    markerMenu_ = new QMenu(this);
    markerMenu_->setObjectName(QStringLiteral("MarkerPopupMenu"));
    action(markerMenu_, "CutMarksItem", cut);
    action(markerMenu_, "RemoveMarksItem", [this] { editor_.RemoveMarks(); });
    timeLineView_->SetMarkerWorkPopupMenu(markerMenu_);

    gridMenu_ = new QMenu(this);
    gridMenu_->setObjectName(QStringLiteral("PopupMenu2"));
    action(gridMenu_, "GridJumpStartItem", [this] { JumpToEntryEdge(false); });
    action(gridMenu_, "GridJumpEndItem", [this] { JumpToEntryEdge(true); });
    action(gridMenu_, "GridRemoveItem", [this] { editor_.RemoveEntry(); });
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        const int row = grid_->rowAt(Pos.y());
        if (row < 0)
            return;
        grid_->selectRow(row);
        gridMenu_->popup(grid_->viewport()->mapToGlobal(Pos));
    });
}

void TTimeLineForm::ConnectPlayer()
{
    player_->OnNewTimeCodeEvent = [this](TQuorvinPlayerCore&) { PlayerTimeCode(); };
    player_->OnOpenMediaEvent = [this](TQuorvinPlayerCore&) { PlayerOpened(); };
    player_->OnEndOfMediaEvent = [this](TQuorvinPlayerCore&, bool& Pause, bool&) {
        Pause = true;
        SetPlayImage(0);
        UpdateFrameStepButtons();
    };
    ConnectFrames();
    player_->OnOpenTevaroFileSourceEvent = [this](TQuorvinPlayerCore&, int64_t& StartPos, int64_t& EndPos, QString& Pids) {
        StartPos = SourceStartByte;
        EndPos = SourceEndByte;
        Pids = IgnorePidList;
    };
}

// The grabber calls on the player's streaming thread: only the last time and number are kept there; the
// frame itself is handled on the window's thread, where the widgets and the player belong.
void TTimeLineForm::ConnectFrames()
{
    player_->OnNewFrameEvent = [this](TQuorvinPlayerCore&, PFrameSample Sample) {
        lastSampleTime_.store(Sample->SampleTime);
        lastFrameNumber_.store(Sample->FrameNumber);
        if (!framesWanted_.load())
            return;
        TFrameSample copy;
        copy.SampleTime = Sample->SampleTime;
        copy.FrameNumber = Sample->FrameNumber;
        copy.Width = Sample->Width;
        copy.Height = Sample->Height;
        copy.Stream = Sample->Stream;
        copy.BufferSize = Sample->BufferSize;
        QMetaObject::invokeMethod(this, [this, copy] { NewFrame(copy); }, Qt::QueuedConnection);
    };
}

void TTimeLineForm::NewFrame(const TFrameSample& Sample)
{
    if (!player_)
        return;
    if (stripShown_)
        StripFrame(Sample);
    else if (thumbnailCapture_)
        ThumbnailFrame(Sample);
}

void TTimeLineForm::StripFrame(const TFrameSample&)
{
}

void TTimeLineForm::ThumbnailFrame(const TFrameSample&)
{
}

// ---- Inputs ----

void TTimeLineForm::AddDemuxerCandidate(const QString& Name, bool NeedsFileSource)
{
    if (static_cast<int>(demuxers_.size()) < MaxCandidates)
        demuxers_.push_back({Name, NeedsFileSource});
}

void TTimeLineForm::AddH264DecoderCandidate(const QString& Name)
{
    if (static_cast<int>(h264Decoders_.size()) < MaxCandidates)
        h264Decoders_.push_back({Name});
}

void TTimeLineForm::AddMpegDecoderCandidate(const QString& Name)
{
    if (static_cast<int>(mpegDecoders_.size()) < MaxCandidates)
        mpegDecoders_.push_back({Name});
}

QString TTimeLineForm::T(const char* English, const char* German) const
{
    if (EnglishTexts)
        return QString::fromUtf8(English);
    const QString german = QString::fromUtf8(German);
    return Translate ? Translate(german) : german;
}

void TTimeLineForm::Localize()
{
    editor_.EnglishTexts = EnglishTexts;
    setWindowTitle(T("Cutting", "Schneiden"));
    Button(QStringLiteral("CancelButton"))->setText(T("Cancel", "Abbrechen"));
    cutInLabel_->setText(T("Begin at", "Anfangspunkt"));
    positionLabel_->setText(T("Current position", "Aktuelle Position"));
    cutOutLabel_->setText(T("End at", "Endpunkt"));
    actions_[QStringLiteral("GridJumpStartItem")]->setText(
        T("Jump to the begin of the selected entry", "Springe zum Anfang des aktuellen Bereichs"));
    actions_[QStringLiteral("GridJumpEndItem")]->setText(
        T("Jump to the end of the selected entry", "Springe ans Ende des aktuellen Bereichs"));
    actions_[QStringLiteral("GridRemoveItem")]->setText(T("Remove selected entry", "Lösche aktuellen Bereich"));
    listHeader_->setText(T("Cutting list (wanted areas)", "Schnittliste (erwünschte Bereiche)"));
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
    if (player_)
        player_->SetEmptyCaption(T("Creating video preview", "Erstelle Video-Vorschau"));
    ShowMarkerCommands();
}

void TTimeLineForm::DisablePreview()
{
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

void TTimeLineForm::EnableEditing(bool On)
{
    EnablePlaybackControls(On);
    timeLineView_->setEnabled(On);
    bottomPanel_->setEnabled(On);
    listPanel_->setEnabled(On);
}

void TTimeLineForm::UpdateFrameStepButtons()
{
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

void TTimeLineForm::SetPlayImage(int Image)
{
    playImage_ = Image;
    Button(QStringLiteral("sBitBtn4"))->setIcon(style()->standardIcon(Image == 0 ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
}

// ---- Showing, the start-up and closing ----

void TTimeLineForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TTimeLineForm::FormShow()
{
    if (editor_.WindowReady)
        return;
    const bool iFrames = player_ && player_->ActivateFrameTypeDetect();
    Button(QStringLiteral("StepMinusIF"))->setVisible(iFrames);
    Button(QStringLiteral("StepPlusIF"))->setVisible(iFrames);
    EnablePlaybackControls(false);
    if (player_ && !player_->FileName().isEmpty())
        timer1_->start();
    const TWindowGeometry shown{y(), x(), height(), width()};
    TWindowGeometry geometry = shown;
    RestoreWindowPosition(QStringLiteral("CutForm"), geometry);
    if (geometry.Top != shown.Top || geometry.Left != shown.Left)
        move(geometry.Left, geometry.Top);
    if (geometry.Height != shown.Height || geometry.Width != shown.Width)
        resize(geometry.Width, geometry.Height);
    if (ScreenshotsEnabled)
        grid_->verticalHeader()->setDefaultSectionSize(110);
    editor_.RefreshGrid();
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
    if (closePending_) {
        closePending_ = false;
        close();
        return;
    }
    if (!player_)
        return;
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
    if (player_->MovieDuration() != 0)
        DurationMs = player_->MovieDuration();
    editor_.MovieFramePerSecond = player_->MovieFramePerSecond();
    audio_->clear();
    const int count = std::max(1, player_->AudioStreamCount());
    for (int i = 0; i < count; ++i) {
        const QString name = player_->AudioStream(i).Name.trimmed();
        audio_->addItem(name.isEmpty() ? QStringLiteral("Audio Stream %1").arg(i + 1) : name);
    }
    EnableEditing(true);
    Button(QStringLiteral("OkButton"))->setEnabled(true);
    Button(QStringLiteral("CancelButton"))->setEnabled(true);
    SetPlayImage(0);
    UpdateFrameStepButtons();
    ShowMarkerCommands();
    PlayerTimeCode();
}

void TTimeLineForm::PlayerTimeCode()
{
    UpdateReadouts();
}

void TTimeLineForm::UpdateReadouts()
{
    if (!player_)
        return;
    const uint32_t ms = player_->MovieTime();
    timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(ms));
    ptsLabel_->setText(QStringLiteral("PTS: %1").arg(PreviewPtsOffset + static_cast<int64_t>(ms) * 90));
    if (timeLine_.TimeLineState() != TTimeLineState::tls_ChangingPosition)
        timeLine_.SetPosition(MsToPcr(ms));
    timeLineView_->update();
}

void TTimeLineForm::OkClick()
{
    if (screenShootPanel_->isVisible())
        return;
    StopPlayer();
    done(1);
}

void TTimeLineForm::CancelClick()
{
    if (screenShootPanel_->isVisible())
        return;
    StopPlayer();
    done(2);
}

void TTimeLineForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (playerBusy_ > 0) {
        closePending_ = true;
        return;
    }
    // The title bar ends the editor as Cancel.
    StopPlayer();
    done(2);
}

void TTimeLineForm::StopPlayer()
{
    if (stopped_)
        return;
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && isVisible())
        SaveWindowPosition(QStringLiteral("CutForm"), {y(), x(), height(), width()}, false);
    if (player_) {
        stopped_ = true;
        TQuorvinPlayer* player = player_;
        player_ = nullptr;
        player->OnNewTimeCodeEvent = nullptr;
        player->OnOpenMediaEvent = nullptr;
        player->OnEndOfMediaEvent = nullptr;
        player->OnOpenTevaroFileSourceEvent = nullptr;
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
    if (player_) {
        const QRect area = player_->geometry();
        screenShootPanel_->move(area.center() - QPoint(screenShootPanel_->width() / 2, screenShootPanel_->height() / 2));
    }
}

void TTimeLineForm::UpdateCaption()
{
    if (BaseCaption.isEmpty())
        return;
    const QString name = fontMetrics().elidedText(RecordingName, Qt::ElideMiddle, std::max(40, width() - 160));
    setWindowTitle(BaseCaption + QStringLiteral(" \"") + name + QLatin1Char('"'));
}

// ---- Keys and the read-outs ----

void TTimeLineForm::keyPressEvent(QKeyEvent* event)
{
    if (!listPanel_->isEnabled()) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Home: SetStartClick(); return;
    case Qt::Key_End: SetEndClick(); return;
    case Qt::Key_X: editor_.SetMark(); return;
    case Qt::Key_Delete:
        PauseIfPlaying();
        editor_.CutBetweenMarks();
        return;
    case Qt::Key_Insert:
        PauseIfPlaying();
        editor_.AddBetweenMarks();
        return;
    default: QDialog::keyPressEvent(event);
    }
}

bool TTimeLineForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_->viewport()) {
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
            JumpToEntryEdge(isOut);
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonRelease && listPanel_->isEnabled()) {
        if (watched == cutInPanel_) {
            CutInPanelClick();
            return true;
        }
        if (watched == cutOutPanel_) {
            CutOutPanelClick();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut && watched == cutInEdit_ && cutInEdit_->isVisible())
        ApplyTypedEdge(true);
    else if (event->type() == QEvent::FocusOut && watched == cutOutEdit_ && cutOutEdit_->isVisible())
        ApplyTypedEdge(false);
    return QDialog::eventFilter(watched, event);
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
    Button(QStringLiteral("RemoveEntryButton"))->setEnabled(timeLine_.Slices().Count() > 1);
    const int row = editor_.CurrentEntry() - 1;
    if (row >= 0 && row < grid_->rowCount() && grid_->currentRow() != row)
        grid_->setCurrentCell(row, 0);
    ShowMarkerCommands();
}

void TTimeLineForm::ShowGrid(int Row)
{
    const QStringList rows = editor_.RowTexts();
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
        PauseIfPlaying();
    } else {
        player_->Play();
        SetPlayImage(1);
        UpdateFrameStepButtons();
    }
}

void TTimeLineForm::Step(int64_t DeltaMs)
{
    if (!player_ || !mediaOpen_)
        return;
    StepTo(static_cast<int64_t>(player_->MovieTime()) + DeltaMs);
}

void TTimeLineForm::StepTo(int64_t Ms)
{
    if (!player_ || !mediaOpen_)
        return;
    const int64_t end = player_->MovieDuration() != 0 ? player_->MovieDuration() : DurationMs;
    const int64_t target = std::clamp<int64_t>(Ms, 0, end);
    player_->SeekToMs(static_cast<uint32_t>(target));
    timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(static_cast<uint32_t>(target)));
}

void TTimeLineForm::JumpStrip(int64_t Ms)
{
    StepTo(Ms);
}

void TTimeLineForm::StepFrame(int Direction)
{
    if (!player_ || !mediaOpen_)
        return;
    PauseIfPlaying();
    if (Direction > 0)
        player_->NextFrame();
    else
        player_->PreviousFrame();
}

void TTimeLineForm::StepIFrame(int Direction)
{
    if (!player_ || !mediaOpen_)
        return;
    PauseIfPlaying();
    if (Direction > 0)
        player_->NextIFrame();
    else
        player_->PreviousIFrame();
}

void TTimeLineForm::TimeLinePosition(int64_t Pcr)
{
    PauseIfPlaying();
    const int64_t pcr = std::clamp<int64_t>(Pcr, 0, timeLine_.MaxPCR());
    timeLine_.SetPosition(pcr);
    SeekToPcr(pcr);
}

void TTimeLineForm::SeekToPcr(int64_t Pcr)
{
    if (!player_ || !mediaOpen_)
        return;
    player_->SeekToMs(static_cast<uint32_t>(std::clamp<int64_t>(PcrToMs(Pcr), 0, UINT32_MAX)));
    timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(PcrToMs(std::max<int64_t>(0, Pcr))));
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
    const QByteArray bytes = TCutsFile::Format({VideoPid, CutsHeaderPcr, CutsHeaderPts}, timeLine_.Slices());
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Tell(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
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
    const TCutsFile::TParsed parsed = TCutsFile::Parse(content, timeLine_.MaxPCR());
    // The list is replaced only by a file that was read and checked as a whole.
    if (!parsed.Ok) {
        Tell(parsed.Error);
        return false;
    }
    timeLine_.ClearSlices();
    int k = 0;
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
        for (QString* t : {&texts.Caption, &texts.Cancel, &texts.Add, &texts.Delete, &texts.Label, &texts.AreaWord,
                           &texts.FileWord, &texts.FileNameTitle, &texts.FileNamePrompt})
            *t = Translate ? Translate(*t) : *t;
    }
    dialog.SetTexts(texts);
    FitAreaFilesToSlices();
    dialog.Load(SplitPlan);
    if (OnSplitDialogShown)
        QTimer::singleShot(0, &dialog, [this, &dialog] { OnSplitDialogShown(*this, dialog); });
    if (dialog.exec() == 1)
        dialog.Store(SplitPlan);
}

void TTimeLineForm::reject()
{
    if (Button(QStringLiteral("CancelButton"))->isEnabled())
        CancelClick();
    else
        close();
}

// ---- Pictures of the cutting list ----

void TTimeLineForm::StartPictures()
{
    if (!ScreenshotsEnabled)
        return;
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
        const int64_t d = static_cast<int64_t>(std::nearbyint(1000.0 / fps));
        if (d > 0)
            Ms = d * static_cast<int64_t>(std::nearbyint(static_cast<double>(Ms) / static_cast<double>(d)));
    }
    const int64_t end = player_->MovieDuration() != 0 ? player_->MovieDuration() : DurationMs;
    Ms = std::clamp<int64_t>(Ms, 0, end);
    if (player_->ActivateBitmapSampling()) {
        // H.264 decoders other than ffdshow may show the frame before the one asked for after one seek.
        const bool ffdshow = player_->GraphSettings().VideoFilter.contains(QLatin1String("ffdshow"), Qt::CaseInsensitive);
        const int passes = VideoKind == 2 && !ffdshow ? 2 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            StepTo(Ms);
            int rounds = 0;
            while (player_ && !player_->IsFrameReady()) {
                if (rounds == 61)
                    return false;
                Pause(50);
                ++rounds;
            }
            if (!player_)
                return false;
        }
    } else {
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
    ShowScreenShootPanel(true);
    QCoreApplication::processEvents();
    // The seeks are not to be seen.
    player_->SetVideoVisible(false);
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
    if (GrabAt(PcrToMs(Pcr), frame))
        CuttingImageList().Replace(Index, TCuttingImageList::MakePicture(frame));
}

void TTimeLineForm::EndPictures(uint32_t RememberedMs, bool ShowVideo)
{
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
    QString error;
    const TPictureStream::TLoad result = TPictureStream::Load(List, Stream, 2 * timeLine_.Slices().Count(), &error);
    if (result == TPictureStream::TLoad::Failed)
        Tell(error);
    return result == TPictureStream::TLoad::Loaded;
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
        dialog.setDefaultSuffix(QStringLiteral("png"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().constFirst();
    }
    if (name.isEmpty())
        return;
    QCoreApplication::processEvents();
    SaveScreenshotTo(name);
}

bool TTimeLineForm::SaveScreenshotTo(const QString& FileName)
{
    if (!player_)
        return false;
    QImage frame;
    if (!player_->GrabFrame(frame))
        return false;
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
        return false;
    }
    writer.setFileName(FileName);
    return writer.write(frame);
}

void TTimeLineForm::PaintPictures()
{
    grid_->viewport()->repaint();
}

void TTimeLineForm::JumpToEntryEdge(bool ToEnd)
{
    if (const TSliceItem* s = timeLine_.Slices().GetSlice(editor_.CurrentEntry() - 1))
        TimeLinePosition(ToEnd ? s->Slice_Out_PCR() : s->Slice_In_PCR());
}

bool TTimeLineForm::GridPictureAt(const QPoint& Pos, bool& IsOut) const
{
    const int row = grid_->rowAt(Pos.y());
    if (!ScreenshotsEnabled || row < 0)
        return false;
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
    screenShootPanel_->setVisible(On);
    if (On)
        screenShootPanel_->raise();
}

void TTimeLineForm::Pause(int Ms)
{
    QThread::msleep(static_cast<unsigned long>(Ms));
    QCoreApplication::processEvents();
}

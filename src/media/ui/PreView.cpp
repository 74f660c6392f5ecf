/*
 * Plays a recording in a dialog, optionally only around one marked area. Showing the form starts
 * the first timer, which opens the recording paused; the open handler then fills the timeline,
 * menus and volume and, for an area with a start above zero, starts the second timer. That one
 * seeks to two seconds before the area, and the next time code starts playback, which pauses two
 * seconds after the area's end. AreaStart and AreaEnd count at 90 kHz, the timeline at 27 MHz and
 * the player in milliseconds, so values are converted at each border. They must be set before the
 * form is shown.
 */
#include "media/ui/PreView.h"

#include "media/ui/QuorvinPlayer.h"
#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "timeline/ui/sTimeLineView.h"
#include "toolkit/TimeHelpers.h"

#include <QActionGroup>
#include <QSignalBlocker>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// 2 s on the 27 MHz clock.
constexpr int64_t TwoSecondsPcr = 54'000'000;
// Added to a stream's index to form the menu item's data: the third stream carries 1002, and the
// handler subtracts 1000 to get index 2 back.
constexpr int AudioStreamTag = 1000;

} // namespace

TPreView::TPreView(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreView"));
    setWindowTitle(QStringLiteral("Preview"));
    resize(600, 494);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    filtersMenu_ = popupMenu_->addMenu(QStringLiteral("Filters"));
    audioMenu_ = popupMenu_->addMenu(QStringLiteral("Audio Streams"));

    player_ = new TQuorvinPlayer(this);
    player_->setObjectName(QStringLiteral("DirectShowPlayer1"));
    player_->SetColor(Qt::black);
    player_->SetEmptyCaption(QStringLiteral("Video preview"));
    player_->SetKeepAspectRatio(true);
    player_->SetPopupMenu(popupMenu_);
    // The player's callbacks capture this form, so the destructor takes them off again before it
    // closes the player.
    player_->OnNewTimeCodeEvent = [this](TQuorvinPlayerCore&) { DirectShowPlayer1NewTimeCodeEvent(); };
    player_->OnOpenMediaEvent = [this](TQuorvinPlayerCore&) { DirectShowPlayer1OpenMediaEvent(); };
    player_->OnEndOfMediaEvent = [this](TQuorvinPlayerCore&, bool& Pause, bool& Restart) {
        DirectShowPlayer1EndOfMediaEvent(Pause, Restart);
    };
    // A preview that cannot be built says why in its picture area; there is no other choice to retry with.
    player_->OnCouldNotPlayEvent = [this](TQuorvinPlayerCore&, const QString& Text) { player_->ShowErrorText(Text.trimmed()); };
    player_->OnCouldNotRenderEvent = [this](TQuorvinPlayerCore&, const QString& Text, bool& Retry, int) {
        Retry = false;
        player_->ShowErrorText(Text.trimmed());
    };
    layout->addWidget(player_, 1);

    timeLine_.SetReadOnly(true);
    timeLineView_ = new TsTimeLineView(timeLine_, this);
    timeLineView_->setObjectName(QStringLiteral("sTimeLine1"));
    timeLineView_->setFixedHeight(60);
    timeLineView_->OnPosition = [this](TsTimeLineView&, int64_t Pcr) { sTimeLine1Position(Pcr); };
    layout->addWidget(timeLineView_);

    bottomPanel_ = new QWidget(this);
    bottomPanel_->setObjectName(QStringLiteral("sPanel1"));
    bottomPanel_->setFixedHeight(76);
    // A dark panel of its own: the main window's skin reaches the labels of its dialogs with light text.
    bottomPanel_->setAttribute(Qt::WA_StyledBackground);
    bottomPanel_->setStyleSheet(
        QStringLiteral("QWidget#sPanel1 { background: #1b2330; } QWidget#sPanel1 QLabel { color: #dfe7f2; }"));
    auto* bottom = new QHBoxLayout(bottomPanel_);
    auto* speedLabel = new QLabel(QStringLiteral("Speed"), bottomPanel_);
    speed_ = new QComboBox(bottomPanel_);
    speed_->setObjectName(QStringLiteral("sComboBox1"));
    speed_->addItems({QStringLiteral("0.25 x"), QStringLiteral("0.5 x"), QStringLiteral("1 x"), QStringLiteral("1.5 x"),
                      QStringLiteral("2 x")});
    speed_->setCurrentIndex(2);
    // The activated signal comes only from a choice by the person, so the setCurrentIndex calls in
    // the handlers do not run sComboBox1Change again.
    QObject::connect(speed_, &QComboBox::activated, this, [this] { sComboBox1Change(); });
    bottom->addWidget(speedLabel);
    bottom->addWidget(speed_);
    bottom->addStretch(1);
    playButton_ = new QToolButton(bottomPanel_);
    playButton_->setObjectName(QStringLiteral("sBitBtn4"));
    playButton_->setIconSize(QSize(32, 32));
    playButton_->setFixedSize(48, 48);
    QObject::connect(playButton_, &QToolButton::clicked, this, [this] { sBitBtn4Click(); });
    bottom->addWidget(playButton_);
    stickyLabel_ = new QLabel(bottomPanel_);
    stickyLabel_->setObjectName(QStringLiteral("sStickyLabel1"));
    timeLabel_ = new QLabel(QStringLiteral("00:00:00.000"), bottomPanel_);
    timeLabel_->setObjectName(QStringLiteral("TimeLabel"));
    bottom->addSpacing(12);
    bottom->addWidget(stickyLabel_);
    bottom->addWidget(timeLabel_);
    bottom->addStretch(1);
    auto* volumeBox = new QVBoxLayout;
    volume_ = new QSlider(Qt::Vertical, bottomPanel_);
    volume_->setObjectName(QStringLiteral("sTrackBar1"));
    volume_->setRange(0, 100);
    // Position 0 at the top, the loudest.
    volume_->setInvertedAppearance(true);
    volume_->setToolTip(QStringLiteral("Volume"));
    QObject::connect(volume_, &QSlider::valueChanged, this, [this] { sTrackBar1Change(); });
    volumeBox->addWidget(volume_, 1, Qt::AlignHCenter);
    volumeBox->addWidget(new QLabel(QStringLiteral("Volume"), bottomPanel_));
    bottom->addLayout(volumeBox);
    layout->addWidget(bottomPanel_);
    SetPlayImage(0);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("ThreadedTimer1"));
    // Each start gives one run; a start while it is still waiting begins the 400 ms anew.
    timer1_->setSingleShot(true);
    timer1_->setInterval(400);
    QObject::connect(timer1_, &QTimer::timeout, this, [this] { ThreadedTimer1Timer(); });
    timer2_ = new QTimer(this);
    timer2_->setObjectName(QStringLiteral("ThreadedTimer2"));
    timer2_->setSingleShot(true);
    timer2_->setInterval(400);
    QObject::connect(timer2_, &QTimer::timeout, this, [this] { ThreadedTimer2Timer(); });
}

TPreView::~TPreView()
{
    // Close could otherwise report events to a form that is already being destroyed.
    player_->OnNewTimeCodeEvent = nullptr;
    player_->OnOpenMediaEvent = nullptr;
    player_->OnEndOfMediaEvent = nullptr;
    player_->OnCouldNotPlayEvent = nullptr;
    player_->OnCouldNotRenderEvent = nullptr;
    player_->Close();
}

void TPreView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TPreView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TPreView::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    player_->update();
}

void TPreView::FormShow()
{
    stickyLabel_->setText(English ? QStringLiteral("Current position ") : QStringLiteral("Aktuelle Position "));
    // This runs at every show, so the recording is opened, or played on, 400 ms after each of
    // them.
    timer1_->start();
}

void TPreView::FormResize()
{
    // The layout's stretches keep the button and the position centred in the panel.
    bottomPanel_->update();
}

// The image number doubles as the form's playing state: 0 is paused with the play icon, 1 is
// playing with the pause icon. Code that starts or pauses the player must call this too, or the
// button and the area's end check go by the wrong state.
void TPreView::SetPlayImage(int Image)
{
    playImage_ = Image;
    playButton_->setIcon(style()->standardIcon(Image == 0 ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
}

void TPreView::UpdateTimeLabel()
{
    timeLabel_->setText(TQuorvinPlayerCore::MsToTimeText(player_->MovieTime()));
}

void TPreView::ThreadedTimer1Timer()
{
    timer1_->stop();
    // Opens the recording paused at its start; the open-media handler has run when it returns.
    player_->Play();
    player_->update();
    // An area to go to first starts playing once the player stands before it.
    if (!timer2_->isActive())
        StartPlaying();
}

void TPreView::StartPlaying()
{
    // Does nothing when opening failed or playback already runs, so both timers and the time code
    // handler can call it without checking first.
    if (!player_->IsOpen() || playImage_ == 1)
        return;
    player_->Play();
    SetPlayImage(1);
}

void TPreView::DirectShowPlayer1OpenMediaEvent()
{
    // Pending events are handled inside this call, so other handlers of the form may run before
    // the next line.
    QCoreApplication::processEvents();
    timeLine_.SetPosition(0);
    timeLine_.SetMaxPCR(MsToPcr(player_->MovieDuration()));
    // The factor 300 takes 90 kHz to 27 MHz: an AreaStart of 90000, one second, becomes
    // 27,000,000.
    timeLine_.Slices().AddSlice(QString(), AreaStart * 300, AreaEnd * 300);

    player_->FillFiltersMenu(*filtersMenu_);
    audioMenu_->clear();
    auto* group = new QActionGroup(audioMenu_);
    // With fewer than two streams the menu shows one fixed, checked entry with no handler, as
    // there is nothing to switch to.
    if (player_->AudioStreamCount() < 2) {
        QAction* item = audioMenu_->addAction(QStringLiteral("Audio Stream 1"));
        item->setCheckable(true);
        item->setChecked(true);
        item->setData(AudioStreamTag);
        item->setActionGroup(group);
    } else {
        for (int i = 0; i < player_->AudioStreamCount(); ++i) {
            const TAudioStreamInfo& entry = player_->AudioStream(i);
            QAction* item = audioMenu_->addAction(entry.Name.trimmed());
            item->setCheckable(true);
            item->setChecked(entry.Enabled);
            item->setData(AudioStreamTag + i);
            item->setActionGroup(group);
            QObject::connect(item, &QAction::triggered, this, [this, item] {
                const int index = item->data().toInt() - AudioStreamTag;
                if (index >= 0) {
                    player_->SelectAudioStream(index);
                    // Choosing the entry that is already active must leave it checked.
                    item->setChecked(true);
                }
            });
        }
    }
    // ThreadedTimer1Timer checks whether this timer is active to decide who starts playback, so it
    // has to be started before this handler returns.
    if (AreaStart > 0)
        timer2_->start();
    // The slider shows the stored volume with the loudest at its top.
    const int volume = std::clamp(ReadSettingInteger(QString::fromLatin1(Setting::PreviewVolume)), 0, 100);
    {
        // Without the blocker the new value would run sTrackBar1Change. A stored volume of 80 puts
        // the slider at 20.
        const QSignalBlocker block(volume_);
        volume_->setValue(100 - volume);
    }
    player_->SetVolume(volume);
}

void TPreView::ThreadedTimer2Timer()
{
    timer2_->stop();
    // Dividing by 90 gives milliseconds. An AreaStart of 450000 is 5000 ms, so the player seeks to
    // 3000 ms; one of 90000 is 1000 ms, too early for a two-second lead, and playback starts from
    // the beginning.
    if (AreaStart / 90 > 2000) {
        // Played from where the player stands once the seek has landed, not from the start meanwhile.
        playAfterSeek_ = true;
        // The flag is set before the seek, so a time code reported during the call already finds
        // it.
        player_->SeekToMs(static_cast<uint32_t>(AreaStart / 90 - 2000));
        return;
    }
    StartPlaying();
}

void TPreView::DirectShowPlayer1NewTimeCodeEvent()
{
    // Reading and clearing the flag in one step lets a seek start playback once, not at each later
    // time code.
    if (std::exchange(playAfterSeek_, false))
        StartPlaying();
    UpdateTimeLabel();
    timeLine_.SetPosition(MsToPcr(player_->MovieTime()));
    timeLineView_->update();
    // An AreaEnd of 0 means no limit. One of 900000, ten seconds, pauses at 324,000,000, twelve
    // seconds. The playing check keeps a paused player beyond the end from being sent back.
    if (AreaEnd != 0 && playImage_ == 1 && MsToPcr(player_->MovieTime()) >= AreaEnd * 300 + TwoSecondsPcr) {
        player_->Pause();
        SetPlayImage(0);
        if (AreaStart > 0) {
            // Returns to the lead-in so that the next play shows the area again. An area starting
            // within the first two seconds would give a negative time, which is raised to 0.
            player_->SeekToMs(static_cast<uint32_t>(std::max<int64_t>(0, PcrToMs(AreaStart * 300 - TwoSecondsPcr))));
            timeLine_.SetPosition(AreaStart * 300);
        }
    }
}

void TPreView::sBitBtn4Click()
{
    // A click overrides a start still waiting for its seek; otherwise the next time code could
    // resume what was just paused.
    playAfterSeek_ = false;
    if (playImage_ == 1) {
        player_->Pause();
        SetPlayImage(0);
        UpdateTimeLabel();
        // Pausing also returns to normal speed, in the box and in the player.
        speed_->setCurrentIndex(2);
        player_->SetPlaybackRate(1);
    } else {
        player_->Play();
        SetPlayImage(1);
    }
}

void TPreView::sComboBox1Change()
{
    if (!player_->HasRateInterface() || !player_->IsOpen())
        return;
    static const double rates[] = {0.25, 0.5, 1, 1.5, 2};
    const int index = speed_->currentIndex();
    player_->SetPlaybackRate(index >= 0 && index < 5 ? rates[index] : 1);
    // The box shows the rate the player reports, not the one asked for. The narrow ranges allow
    // for rounding, and a rate outside them, such as 0.75, shows as "1 x".
    const double r = player_->PlaybackRate();
    speed_->setCurrentIndex(r > 0.24 && r < 0.26 ? 0 : r > 0.49 && r < 0.51 ? 1 : r > 1.49 && r < 1.51 ? 3 : r > 1.99 && r < 2.01 ? 4 : 2);
}

void TPreView::sTrackBar1Change()
{
    if (player_->HasVolumeInterface()) {
        player_->SetVolume(100 - volume_->value());
    } else {
        // With no volume control the slider jumps back to its top; the blocker keeps that from
        // calling this handler again.
        const QSignalBlocker block(volume_);
        volume_->setValue(0);
    }
}

void TPreView::sTimeLine1Position(int64_t Pcr)
{
    // Going through the button's handler pauses and resets the speed as well, so the player stays
    // paused at the chosen position until play is pressed.
    if (playImage_ == 1)
        sBitBtn4Click();
    player_->SeekToMs(static_cast<uint32_t>(std::max<int64_t>(0, PcrToMs(Pcr))));
    UpdateTimeLabel();
}

void TPreView::DirectShowPlayer1EndOfMediaEvent(bool& Pause, bool&)
{
    // Tells the player to pause at the end; the restart flag is left as the player passed it.
    Pause = true;
    playButton_->setEnabled(true);
}

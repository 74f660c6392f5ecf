#pragma once

#include "timeline/sTimeLine.h"

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;
class TQuorvinPlayer;
class TsTimeLineView;

// The preview window: plays one stretch of a recording (an error area) in the player, with a read-only
// time line that marks the stretch, play/pause, a speed choice and a volume slider. Playback starts by
// itself 2 s before the stretch and pauses 2 s after its end, back before its start; a player that cannot
// be built shows why in its picture area.
class TPreView : public QDialog {
public:
    explicit TPreView(QWidget* parent = nullptr);
    ~TPreView() override;

    TQuorvinPlayer& DirectShowPlayer1() const { return *player_; }
    TsTimeLine& TimeLine() { return timeLine_; }
    TsTimeLineView& sTimeLine1() const { return *timeLineView_; }
    QComboBox& sComboBox1() const { return *speed_; }
    QToolButton& sBitBtn4() const { return *playButton_; }
    QLabel& TimeLabel() const { return *timeLabel_; }
    QLabel& sStickyLabel1() const { return *stickyLabel_; }
    QSlider& sTrackBar1() const { return *volume_; }
    QMenu& PopupMenu1() const { return *popupMenu_; }
    QTimer& ThreadedTimer1() const { return *timer1_; }
    QTimer& ThreadedTimer2() const { return *timer2_; }

    // The stretch on the 90 kHz clock of the stream's time line (0: not set).
    int64_t AreaStart = 0;
    int64_t AreaEnd = 0;
    bool English = false;
    // 0 shows the play image (paused), 1 the pause image (playing).
    int PlayButtonImage() const { return playImage_; }

    // ---- Handlers (public for the tests) ----
    void FormShow();
    void FormResize();
    void ThreadedTimer1Timer();
    void ThreadedTimer2Timer();
    void sBitBtn4Click();
    void sComboBox1Change();
    void sTrackBar1Change();
    void sTimeLine1Position(int64_t Pcr);
    void DirectShowPlayer1NewTimeCodeEvent();
    void DirectShowPlayer1OpenMediaEvent();
    void DirectShowPlayer1EndOfMediaEvent(bool& Pause, bool& Restart);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void SetPlayImage(int Image);
    // Runs the opened player and shows the pause image.
    void StartPlaying();
    void UpdateTimeLabel();

    TsTimeLine timeLine_;
    TQuorvinPlayer* player_ = nullptr;
    TsTimeLineView* timeLineView_ = nullptr;
    QWidget* bottomPanel_ = nullptr;
    QComboBox* speed_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* stickyLabel_ = nullptr;
    QSlider* volume_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    QMenu* filtersMenu_ = nullptr;
    QMenu* audioMenu_ = nullptr;
    QTimer* timer1_ = nullptr;
    QTimer* timer2_ = nullptr;
    int playImage_ = 0;
    // The seek to 2 s before the area is on its way: the first position after it starts playback.
    bool playAfterSeek_ = false;
};

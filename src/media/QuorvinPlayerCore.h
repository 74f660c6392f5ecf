#pragma once

#include "media/FrameSample.h"
#include "media/PlayerMailbox.h"
#include "media/QuorvinPlayerGraphSettings.h"
#include "platform/PlayerDebugLog.h"
#include "toolkit/Failure.h"
#include "toolkit/TSFrameTypeReader.h"

#include <QFile>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TPlayThread;

enum TForcedAspectRatioType { fart_None, fart_1to1, fart_4to3, fart_16to9 };
enum TDSSplitterFilter { dssfAutomatic, dssfHaali, dssfMpegSplitter, dssfMainConcept };
enum TDSVideoFilter { dsvfAutomatic, dsvfffdshow, dsvfCoreAVC, dsvfElecardMpeg2 };
enum TDSAudioFilter { dsafAutomatic, dsafffdshow };
// How far the play thread has built its graph; the player paints it in its build diagram.
enum TPlayerStage : int {
    pst_None = 0,             // no graph
    pst_Source = 1,           // the source is in the graph
    pst_Demuxer = 2,
    pst_Decoders = 3,         // the video and audio decoders
    pst_Connected = 4,        // the source is linked to the demuxer
    pst_Seeking = 5,          // the renderers are in and the graph seeks
    pst_Playing = 6,          // the graph is built
    pst_Failed = 7,
};

// One entry of the player's audio-stream list.
struct TAudioStreamInfo {
    QString Name;
    int Index = -1;  // the stream's pad in the stream selection; -1 unset
    bool Enabled = false;
};

// What the play thread found once the pipeline is built and paused at its start.
struct TMediaFacts {
    int64_t DurationMs = 0;
    int Width = 0;
    int Height = 0;
    double FramesPerSecond = 25.0;
    int FrameDurationMs = 20;
    int VideoStreamCount = 0;
    // Where the pipeline prerolled, on the frame grid: the place the player is at once it is open.
    uint32_t PositionMs = 0;
    int AudioStreamCount = 1;
    std::array<TAudioStreamInfo, 16> AudioStreams{};
    bool HasVolume = false;
    bool HasRate = false;
    double PlaybackRate = 1.0;
};

// The preview player without its painting: the host sets FileName and GraphSettings, calls Play and then
// drives it in milliseconds (pause, seek, step by frames and I pictures, audio stream, volume, rate,
// grab). A play thread builds, runs, polls and tears down the GStreamer pipeline. Every operation and
// every event except OnNewFrameEvent belongs to the thread that made the player (the UI thread); the play
// thread reaches it only through queued calls. The widget TQuorvinPlayer adds the painting.
class TQuorvinPlayerCore : public IPlayerDebugLog {
public:
    TQuorvinPlayerCore();
    virtual ~TQuorvinPlayerCore();
    TQuorvinPlayerCore(const TQuorvinPlayerCore&) = delete;
    TQuorvinPlayerCore& operator=(const TQuorvinPlayerCore&) = delete;

    // ---- Events (raised only when set; the sender is the player) ----
    using TNotifyEvent = std::function<void(TQuorvinPlayerCore& Sender)>;
    std::function<void(TQuorvinPlayerCore& Sender, int64_t StartTime, int64_t StopTime, TTSVideoFrameType FrameType)>
        OnFrameTypeDetectEvent;  // never raised
    TNotifyEvent OnNewTimeCodeEvent;
    TNotifyEvent OnOpenMediaEvent;
    std::function<void(TQuorvinPlayerCore& Sender, bool& Pause, bool& Restart)> OnEndOfMediaEvent;
    std::function<void(TQuorvinPlayerCore& Sender, const QString& ErrorString)> OnCouldNotPlayEvent;
    std::function<void(TQuorvinPlayerCore& Sender, const QString& ErrorString, bool& Retry, int RetryCount)>
        OnCouldNotRenderEvent;
    std::function<void(TQuorvinPlayerCore& Sender, QString& Text)> OnOpenDebugFileEvent;
    std::function<void(TQuorvinPlayerCore& Sender, int64_t& StartPos, int64_t& EndPos, QString& IgnorePIDList)>
        OnOpenTevaroFileSourceEvent;
    // On the streaming thread, with the frame lock held: the handler must not wait for the UI thread.
    std::function<void(TQuorvinPlayerCore& Sender, PFrameSample FrameSample)> OnNewFrameEvent;
    std::function<void(TQuorvinPlayerCore& Sender, int64_t TimeStamp)> OnIFrameEvent;
    std::function<void(TQuorvinPlayerCore& Sender, int64_t StartedTime, int64_t StoppedTime)> OnStoppedAtIFrameEvent;
    std::function<void(TQuorvinPlayerCore& Sender, int64_t TimeStamp)> OnNonIFrameEvent;
    TNotifyEvent OnSourceToDemuxerConnectionErrorEvent;
    TNotifyEvent OnOpenFileSourceErrorEvent;

    // ---- Properties ----
    const QString& DebugFileName() const { return debugFileName_; }
    void SetDebugFileName(const QString& Value) override { debugFileName_ = Value; }
    bool Debug() const { return debug_; }
    void SetDebug(bool Value) override { debug_ = Value; }
    bool ActivateBitmapSampling() const { return activateBitmapSampling_; }
    void SetActivateBitmapSampling(bool Value) { activateBitmapSampling_ = Value; }
    bool ActivateFrameTypeDetect() const { return activateFrameTypeDetect_; }
    void SetActivateFrameTypeDetect(bool Value) { activateFrameTypeDetect_ = Value; }
    bool Fullscreen() const { return fullscreen_; }
    void SetFullscreen(bool Value);
    bool UseTevaroFileSource() const { return useTevaroFileSource_; }
    void SetUseTevaroFileSource(bool Value) { useTevaroFileSource_ = Value; }
    const TQuorvinPlayerGraphSettings& GraphSettings() const { return graphSettings_; }
    void SetGraphSettings(const TQuorvinPlayerGraphSettings& Value) { graphSettings_.Assign(Value); }
    // The three values a graph configuration sets.
    void ApplyGraphOptions(const TPlayerGraphOptions& Options);
    TPlayerGraphOptions GraphOptions() const;
    int AudioStreamCount() const { return audioStreamCount_; }
    int VideoStreamCount() const { return videoStreamCount_; }
    const TAudioStreamInfo& AudioStream(int Index) const { return audioStreams_[static_cast<size_t>(Index & 15)]; }
    TDSSplitterFilter DirectShowSplitterFilter = dssfAutomatic;  // not used by the graph builder
    TDSVideoFilter DirectShowVideoFilter = dsvfAutomatic;
    TDSAudioFilter DirectShowAudioFilter = dsafAutomatic;
    const QString& EmptyCaption() const { return emptyCaption_; }
    void SetEmptyCaption(const QString& Value);
    bool KeepAspectRatio() const { return keepAspectRatio_; }
    void SetKeepAspectRatio(bool Value);
    int Volume() const { return volume_; }
    void SetVolume(int Value);
    double PlaybackRate() const { return playbackRate_; }
    void SetPlaybackRate(double Value);
    int MovieResolution_X() const { return movieResolutionX_; }
    int MovieResolution_Y() const { return movieResolutionY_; }
    double MovieAspectRatio() const { return movieAspectRatio_; }
    double MovieFramePerSecond() const { return movieFramePerSecond_; }
    double ForceFramePerSecond() const { return forceFramePerSecond_; }
    void SetForceFramePerSecond(double Value) { forceFramePerSecond_ = Value; }
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& Value) { fileName_ = Value; }
    uint32_t MovieTime() const { return movieTime_; }
    // The time of the last grabbed frame (written on the streaming thread).
    uint32_t MovieTimeFSG() const { return movieTimeFSG_.load(); }
    TForcedAspectRatioType ForceAspectRatio() const { return forceAspectRatio_; }
    void SetForceAspectRatio(TForcedAspectRatioType Value);
    uint32_t MovieDuration() const { return movieDuration_; }
    // The frame duration in whole ms, 0 until known.
    int FrameDuration() const { return frameDuration_; }

    // ---- Operations ----
    // Nothing when FileName names no file. An open pipeline runs again; else a play thread builds one and
    // Play returns when it is open and paused at its start, or when the thread has ended.
    void Play();
    void Pause();
    // Ends the play thread and waits until it has ended.
    void Close();
    void SeekToMs(uint32_t Ms);
    // The position in ms on the frame grid that a seek goes to to show the frame starting at FrameStart
    // seconds (a frame's SampleTime): a frame need not start on the grid, and the nearest grid point may lie
    // in the frame before it.
    uint32_t PositionShowing(double FrameStart) const;
    void SeekRelative(int64_t DeltaMs);
    void StepFrames(int N);
    void NextFrame();
    void PreviousFrame();
    void NextIFrame();
    void PreviousIFrame();
    void SelectAudioStream(int N);
    bool Mute(bool On);
    // The current frame as a 24-bit bitmap; false (Bitmap unchanged) when none can be had.
    bool GrabFrame(QImage& Bitmap);
    static bool FrameSampleToBitmap(const QByteArray& Stream, int Width, int Height, int Scale, QImage& Bitmap);
    bool SetVideoVisible(bool Visible);
    bool IsOpen() const { return isOpen_; }
    bool IsFrameReady() const;
    // The names of the pipeline's elements, each followed by CR LF, the whole trimmed.
    QString GetFilterNames() const;
    // The properties of the element of that name as "name = value" lines; empty when there is no such element.
    QString FilterPropertiesText(const QString& Name) const;
    static QString MsToTimeText(int64_t Ms);
    // 0 for a text shorter than 12 characters; false in Ok for a field that is no number.
    static int64_t TimeTextToPts(const QString& Text, bool* Ok = nullptr);
    void ShowErrorText(const QString& Text);
    void CloseDebugLog() override;

    // ---- State the widget paints ----
    bool Building() const { return building_; }
    bool HasPlayThread() const { return thread_ != nullptr; }
    int Stage() const { return stage_; }
    const QString& StatusText() const { return statusText_; }
    const TFailure& Failure() const { return failure_; }
    bool HasVolumeInterface() const { return hasVolume_; }
    bool HasRateInterface() const { return hasRate_; }
    bool IFrameSearchRunning() const { return iFrameSearch_; }
    bool VideoVisible() const { return videoVisible_; }
    // The I pictures merged so far (empty without a play thread).
    std::vector<int64_t> IFrameTimes() const;
    // The video rectangle inside a client area of Size (KeepAspectRatio, ForceAspectRatio).
    QRect VideoRect(const QSize& Size) const;
    // Writes Text to the debug log (when Debug and DebugFileName are set).
    void Log(const QString& Text);

protected:
    // The widget's part: repaint, a new frame to show, the size of the client area, full screen.
    virtual void Repaint() {}
    virtual void ShowFrame(const QImage&) {}
    virtual QSize ClientSize() const { return QSize(640, 360); }
    virtual void ApplyFullscreen(bool) {}
    // Ends the play thread and waits for it; the player is idle afterwards.
    void EndThread();
    // Close waits this many rounds of 100 ms for the play thread.
    static constexpr int CloseRounds = 30;

private:
    friend class TPlayThread;

    // ---- Called by the play thread: QueueThreadLog on any thread, the others on this player's thread ----
    void QueueThreadLog(const QString& Text);
    void DrainThreadLog();
    void ThreadStage(int Stage);
    void ThreadStatusText(const QString& Text);
    void ThreadBuildingDone();
    void ThreadCouldNotPlay(const QString& Text);
    void ThreadCouldNotRender(const QString& Text, bool& Retry, int RetryCount);
    void ThreadOpened(const TMediaFacts& Facts);
    void ThreadTimeCode(uint32_t Ms, int SeekCount);
    void ThreadIFrameMark(bool IsIFrame);
    void ThreadIFramesReported();
    // Ends a running search once a picture after its start is known at or before the position.
    void CheckIFrameSearch();
    void ThreadEndOfMedia();
    void ThreadFrame(const QImage& Frame);
    void ThreadGrabberGivenUp();
    void ThreadClosed();
    void ThreadFinished(TPlayThread* Thread);
    void IFrameHandling();
    // The player idle again; Join waits for the thread first, else the thread is already out of thread_.
    void ReleaseThread(bool Join);
    void MergeIFrames();
    // A time in 100 ns ticks on the frame grid (round half to even); unchanged while the frame duration is
    // not known.
    int64_t OnFrameGrid(int64_t Ticks) const;
    // The grid's step in 100 ns ticks; 0 while the frame duration is not known.
    double GridStep() const;

    TPlayerMailbox mailbox_;  // lives on the player's thread; the play thread's calls run through it
    std::unique_ptr<TPlayThread> thread_;
    std::vector<std::unique_ptr<TPlayThread>> abandoned_;  // given up by Close; joined by the destructor
    int threadGeneration_ = 0;

    QString debugFileName_;
    bool debug_ = false;
    std::unique_ptr<QFile> debugFile_;
    bool activateBitmapSampling_ = false;
    bool activateFrameTypeDetect_ = false;
    bool fullscreen_ = false;
    bool useTevaroFileSource_ = false;
    TQuorvinPlayerGraphSettings graphSettings_;
    int audioStreamCount_ = 0;
    int videoStreamCount_ = 0;
    std::array<TAudioStreamInfo, 16> audioStreams_{};
    QString emptyCaption_ = QStringLiteral("Video");
    bool keepAspectRatio_ = true;
    int volume_ = 0;
    double playbackRate_ = 0;
    int movieResolutionX_ = 0;
    int movieResolutionY_ = 0;
    double movieAspectRatio_ = 1.0;
    double movieFramePerSecond_ = 0;
    double forceFramePerSecond_ = 0;
    QString fileName_;
    uint32_t movieTime_ = 0;
    std::atomic<uint32_t> movieTimeFSG_{0};
    TForcedAspectRatioType forceAspectRatio_ = fart_None;
    uint32_t movieDuration_ = 0;

    bool building_ = false;
    bool isOpen_ = false;
    bool muted_ = false;
    int mutedVolume_ = 0;
    int frameDuration_ = 0;
    TFailure failure_;
    QString statusText_;
    int stage_ = pst_None;
    bool hasVolume_ = false;
    bool hasRate_ = false;
    bool iFrameSearch_ = false;
    uint32_t iFrameSearchStart_ = 0;
    std::function<void()> buildingDone_;
    bool videoVisible_ = true;
    std::mutex threadLogLock_;
    QStringList threadLog_;
};

// The attenuation for a volume in percent (0 -10,000, 100 and more 0, else round(2,000 x log10(v / 100)))
// and the volume of an attenuation read back.
int VolumeToAttenuation(int Volume);
int AttenuationToVolume(int Attenuation);

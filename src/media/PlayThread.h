#pragma once

#include "media/FrameSample.h"
#include "media/IFrameList.h"
#include "media/QuorvinPlayerCore.h"

#include <gst/gst.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TIFrameThread;
class TQvAsync;

// What a play thread takes from its player when it is made.
struct TPlayThreadSettings {
    QString FileName;
    TQuorvinPlayerGraphSettings GraphSettings;
    bool UseTevaroFileSource = false;
    bool ActivateBitmapSampling = false;
    bool ActivateFrameTypeDetect = false;
    double ForceFramePerSecond = 0;
    int Volume = 0;
    QSize ControlSize;
};

// The worker of one Play: builds the GStreamer pipeline (source ! demuxer ! [frame-type detector] !
// decoder ! [grabber] ! renderer, audio through a stream selection into volume and audio sink), lets the
// host retry with other settings when building fails, pauses it at its start, then polls its bus and
// position until it is told to end, and tears it down. The player's operations on the running pipeline
// (seek, pause, stop, audio stream, volume, rate, grab) are called from the player's thread; everything
// the thread tells its player goes through queued calls, so the player's thread never waits for it except
// in Join.
class TPlayThread {
public:
    TPlayThread(TQuorvinPlayerCore& Player, TPlayerMailbox& Mailbox, int Generation, TPlayThreadSettings Settings);
    ~TPlayThread();
    TPlayThread(const TPlayThread&) = delete;
    TPlayThread& operator=(const TPlayThread&) = delete;

    void Start();
    // Asks the thread to end; questions waiting for the player are given up.
    void RequestEnd();
    // Waits until the thread has ended.
    void Join();
    // Waits up to Ms for the thread body to end; true when it has.
    bool WaitFinished(int Ms);
    bool Ending() const { return ending_.load(); }

    // ---- Operations on the running pipeline (the player's thread) ----
    // Absolute position in 100 ns, stop unchanged; with the grabber the next frame is awaited.
    void SeekTo(int64_t Position100ns);
    // The current and the stop position in 100 ns; false without them.
    bool Positions(int64_t& Current, int64_t& Stop) const;
    void RunGraph();
    // Pauses; with frame-type detection the I-picture reports are merged into the list.
    void PauseGraph();
    void StopGraph();
    // Paused (or about to be); false for playing or no pipeline.
    bool GraphRunning() const;
    // Stopped or no pipeline.
    bool GraphStopped() const;
    bool SelectAudioStream(int Index, std::array<TAudioStreamInfo, 16>& Streams, int Count);
    // Attenuation as the player maps the volume; the value read back.
    int SetAttenuation(int Attenuation);
    // The rate set and read back; the old one when the pipeline refuses it.
    double SetRate(double Rate);
    bool FramePending() const { return framePending_.load(); }
    // The last frame copy (grabber) as a bitmap, or the last rendered frame; false when none.
    bool GrabFrame(QImage& Bitmap, bool FromGrabber);
    QString GetFilterNames() const;
    QString FilterPropertiesText(const QString& Name) const;
    TIFrameList& IFrames() { return iFrames_; }
    bool GrabberInUse() const { return grabberInUse_; }
    // The number of seeks so far (the player's thread): a position polled before the last one is stale.
    int SeekCount() const { return seeks_.load(); }

private:
    struct TAsk;
    // The newest frame to paint; one queued call at a time takes it.
    struct TPaintSlot {
        std::mutex Lock;
        QImage Frame;
        bool Pending = false;
    };

    void Execute();
    // The opening, step by step: the pipeline, its graph (rebuilt with the settings the player gives for as
    // long as it asks to retry), the first pictures, then the facts the player is told. False when it
    // could not play (the player has been told).
    bool SetupPlayback();
    // Logs the failure and tells the player that it could not play; false.
    bool CouldNotPlay(const QString& Text);
    bool CreatePipeline();
    bool BuildGraphOrRetry();
    void AwaitVideoStart();
    void TakeVolume(TMediaFacts& Facts);
    // The pipeline's duration in ns (0 without one).
    gint64 TakeDuration(TMediaFacts& Facts);
    void TakeStreamCounts(TMediaFacts& Facts);
    // The time of a frame (s) the video sink's caps give, which also give the video size.
    std::optional<double> VideoSinkFrameTime();
    // The frame rate from the frame time (forced where the settings say); the frame time in use, 0 for none.
    double TakeFrameRate(TMediaFacts& Facts, std::optional<double> FrameTime);
    void TakePicturesEnd(TMediaFacts& Facts, gint64 ClockEnd, double TimePerFrame);
    // False when there is no valid video size (the player has been told).
    bool TakeVideoSize(TMediaFacts& Facts);
    void TakeOpeningPosition(TMediaFacts& Facts);

    // The graph, step by step: the source, the named demuxer and decoders, the explicit connections, then
    // the rest rendered and prerolled.
    bool BuildGraph(const QString& FileName);
    void ResetGraphState();
    bool AddOwnSource(const QString& FileName);
    bool AddNamedOrFileSource(const QString& FileName);
    void AddNamedFilters();
    void LogVideoRenderer();
    void ConnectSource();
    bool LinkSourceToDemuxer();
    void RaiseConnectionError();
    bool RenderSource();
    void WatchDemuxerPads();
    bool AddTevaroSource(const QString& FileName);
    // Serves the demuxer a clock without the recording's jumps.
    void JoinDemuxerClock();
    bool AddFileSource(const QString& FileName, const QString& Name, GstElementFactory* Factory);
    GstElement* AddFilterByName(const QString& Name);
    GstElement* AddElement(const char* Factory, const QString& Name);
    bool WaitForPreroll();
    void RemoveAllFilters();
    void DestroyGraph();
    void EventAndPositionLoop();
    void HandleBusMessage(GstMessage* Message, bool& EndOfStream);
    // A position (ns) on the frame grid in whole ms: the start of the frame it falls in.
    int64_t FrameGridMs(gint64 Position) const;

    // Linking of the demuxer's (or decodebin's) pads.
    static void OnPadAdded(GstElement* Element, GstPad* Pad, gpointer Self);
    static void OnNoMorePads(GstElement* Element, gpointer Self);
    void PadAdded(GstPad* Pad);
    // Starts the elements of a chain behind a demuxer pad and links the pad into it.
    bool StartChain(GstPad* Pad, const std::vector<GstElement*>& Chain);
    bool LinkVideo(GstPad* Pad, const GstCaps* Caps, bool Raw);
    bool LinkAudio(GstPad* Pad, const GstCaps* Caps, bool Raw);
    GstElement* AudioChain();
    static bool NamedDecoderTakes(const QString& Named, GstCaps* Caps);
    GstElement* MakeDecoder(const QString& Named, GstCaps* Caps, bool Video, GstElement* Preadded);
    GstElement* MakeParser(const GstCaps* Caps);
    bool AddSampleGrabber();
    bool AddFrameTypeDetector();
    void GiveUpGrabber();

    // Watches the first pictures the demuxer hands out for the earliest one: the player's time 0 (streaming
    // thread).
    void WatchVideoStart(GstPad* Pad);
    static GstPadProbeReturn OnVideoStartBuffer(GstPad* Pad, GstPadProbeInfo* Info, gpointer Self);
    // The stream time (ns) of the recording's first picture, where the player's time line begins: the time
    // line of the error areas and of the cut editor, which count from the first video PTS. 0 without video.
    int64_t TimeBase() const { return std::max<int64_t>(0, videoStart_.load()); }
    // A stream time (ns) on the player's time line, and back.
    int64_t PlayerTime(int64_t StreamTime) const { return StreamTime - TimeBase(); }
    int64_t StreamTime(int64_t PlayerTime) const { return PlayerTime + TimeBase(); }

    // Keeps the stream time of the demuxer's segments after the player's seeks on the time line of its first
    // one (streaming thread).
    void KeepTimeLine(GstPad* Pad);
    static GstPadProbeReturn OnSegment(GstPad* Pad, GstPadProbeInfo* Info, gpointer Keeper);
    // A flushing, accurate seek whose segments KeepTimeLine knows by their sequence number.
    bool SendSeek(GstElement* Pipeline, double Rate, gint64 Position);

    // The video sink's frames (streaming thread).
    static GstFlowReturn OnAppSinkSample(GstElement* Sink, gpointer Self, bool Preroll);
    void FrameHandler(GstSample* Sample);
    GstFlowReturn FrameTypeReported(int64_t& StartTime, int64_t& StopTime, TTSVideoFrameType FrameType);

    // Queued calls to the player; Ask waits for the answer unless the thread is told to end.
    void Post(std::function<void(TQuorvinPlayerCore&)> Call);
    bool Ask(std::function<void(TQuorvinPlayerCore&)> Call);
    void Log(const QString& Text);
    void SetStage(int Stage);

    TQuorvinPlayerCore& player_;
    TPlayerMailbox& mailbox_;
    const int generation_;
    TPlayThreadSettings settings_;
    std::thread thread_;
    std::atomic<bool> ending_{false};
    std::mutex finishedLock_;
    std::condition_variable finishedSignal_;
    bool finished_ = false;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::mutex askLock_;
    std::vector<std::shared_ptr<TAsk>> asks_;

    // The pipeline and its parts; the pointer is guarded by graphLock_ for the player's thread.
    mutable std::mutex graphLock_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    TQvAsync* sourceControl_ = nullptr;
    GstElement* demuxer_ = nullptr;
    GstElement* videoDecoder_ = nullptr;
    GstElement* audioDecoder_ = nullptr;
    GstElement* grabber_ = nullptr;       // the video sink while frames are grabbed
    GstElement* detector_ = nullptr;
    GstElement* videoSink_ = nullptr;
    GstElement* selector_ = nullptr;
    GstElement* volume_ = nullptr;
    std::vector<GstPad*> audioPads_;       // the selection's sink pads, in the order of the list
    std::vector<QString> audioNames_;
    bool videoLinked_ = false;
    std::atomic<int> videoPid_{-1};
    int64_t sourceStartByte_ = 0;              // where the own source's data begin
    std::atomic<int64_t> videoStart_{-1};      // the earliest picture's stream time seen so far (ns)
    std::atomic<int> videoStartBuffers_{0};    // pictures looked at for it; done at VideoStartPictures
    std::atomic<int64_t> durationNs_{-1};                // of the pictures, on the player's time line; -1 not known
    int videoStreamsSeen_ = 0;
    std::atomic<bool> noMorePads_{false};
    bool grabberInUse_ = false;
    bool coreAvc_ = false;
    bool ownSourceUsed_ = false;
    bool fallBack_ = false;
    bool fileSourceErrorRaised_ = false;
    QString errorMessage_;
    int frameDuration_ = 0;
    std::atomic<int> frameDurationShared_{0};  // for the detector's streaming thread
    std::atomic<double> framesPerSecond_{0};
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    double rate_ = 1.0;

    // Frames.
    mutable std::mutex frameLock_;
    TFrameSample frameSample_;
    bool frameArrived_ = false;
    QImage lastFrame_;                   // the last rendered frame (without grabber)
    std::atomic<bool> framePending_{false};
    // Stream time (ns) of the last frame handed out, -1 before the first: the time base may be found after it.
    std::atomic<int64_t> lastFrameStart_{-1};
    std::atomic<int64_t> lastSeekTarget_{0};
    std::atomic<int> seeks_{0};  // counts the player's seeks, so that the poll tells a jump from playing
    std::atomic<guint32> seekSeqnum_{GST_SEQNUM_INVALID};  // of the player's last seek
    gint64 lastSeekPosition_ = -1;                          // where it went (the player's thread)
    double decoderOffset_ = 0;
    std::atomic<bool> framesStopped_{false};
    std::shared_ptr<TPaintSlot> paintSlot_;

    // I pictures.
    TIFrameList iFrames_;
    std::unique_ptr<TIFrameThread> iFrameThread_;
    uint32_t movieTime_ = 0;
    // Where the time line stands once open: the first picture shown, which a recording's sound or undecodable
    // pictures may precede; the position is never read below it.
    std::atomic<uint32_t> openedAt_{0};
};

/*
 * Runs one playback on a thread of its own over a GStreamer pipeline. Execute builds the graph,
 * waits for its preroll, sends the media's facts to the player, then polls bus and position until
 * ending_ is set, and takes everything down. Results reach the player through its mailbox by Post;
 * Ask also waits for the answer. Pad probes, pad signals and appsink callbacks come in on
 * GStreamer's streaming threads, while seeks, pauses and selections come from the player's thread.
 * graphLock_ guards the element pointers they share, frameLock_ the last picture.
 */
#include "media/PlayThread.h"

#include "media/ClockJumpProbe.h"
#include "media/DecodablePictureProbe.h"
#include "media/DemuxerLeadInProbe.h"
#include "media/GstRef.h"
#include "media/IFrameThread.h"
#include "media/PictureTimes.h"
#include "media/MediaFramework.h"
#include "media/QvAsync.h"
#include "media/TevaroFileSrc.h"
#include "media/TevaroFrameTypeDetect.h"
#include "media/VROFrameTypeDetectClass.h"
#include "media/YuvToRgb.h"
#include "platform/AudioSinkChoice.h"
#include "platform/NativeFileName.h"
#include "shell/LogPrefixes.h"
#include "toolkit/HexText.h"

#include <gst/app/gstappsink.h>
#include <gst/tag/tag.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// A pipeline that has not prerolled by then will not (a scrambled or undecodable recording).
constexpr auto PrerollTimeout = std::chrono::seconds(15);
// The limit of removals per teardown; a pipeline that keeps more elements is stuck.
constexpr int MaxRemovals = 41;
// How far (ns) a seek goes past its target into the frame there.
constexpr gint64 SeekLeeway = 100'000;
// The pictures among which the earliest is the recording's first (more than any reordering holds back), and
// how long the opening waits for them.
constexpr int VideoStartPictures = 16;
constexpr auto VideoStartTimeout = std::chrono::seconds(3);

// gst_element_get_name hands out a copy that the caller has to free; the TGstRef holds it until
// the QString is made.
QString ElementName(GstElement* Element)
{
    const TGstRef<gchar> name(gst_element_get_name(Element));
    return QString::fromUtf8(name ? name.get() : "");
}

QString PadName(GstPad* Pad)
{
    const TGstRef<gchar> name(gst_pad_get_name(Pad));
    return QString::fromUtf8(name ? name.get() : "");
}

QString CapsText(const GstCaps* Caps)
{
    if (!Caps)
        return QString();
    return QString::fromUtf8(TGstRef<gchar>(gst_caps_to_string(Caps)).get());
}

// Highest-ranked factory of the type that takes the caps on its sink pad.
GstElementFactory* BestFactory(GstElementFactoryListType Type, const GstCaps* Caps)
{
    GList* all = gst_element_factory_list_get_elements(Type, GST_RANK_MARGINAL);
    // FALSE asks for caps that overlap, not for a template that covers them fully: the demuxer's
    // caps often lack details.
    GList* fitting = gst_element_factory_list_filter(all, Caps, GST_PAD_SINK, FALSE);
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    // The lists hold the references to the factories, so the chosen one gets its own before they
    // are freed. The caller has to release it.
    GstElementFactory* best = fitting ? GST_ELEMENT_FACTORY(gst_object_ref(fitting->data)) : nullptr;
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(all);
    return best;
}

// A device to play sound on, or none (the audio then goes into a fake sink that keeps the clock).
bool AudioDeviceAvailable()
{
    // Tried once per process: the static keeps the first answer, and a device that is plugged in
    // later does not change it.
    static const bool available = [] {
        const QString factory = AudioSinkFactoryName();
        GstElement* made = factory.isEmpty() ? nullptr : gst_element_factory_make(factory.toLatin1().constData(), nullptr);
        if (!made)
            return false;
        const TGstRef<GstElement> sink(GST_ELEMENT(gst_object_ref_sink(made)));
        // The device is opened on the way to PAUSED; READY succeeds without one.
        bool ok = gst_element_set_state(sink.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
                  gst_element_get_state(sink.get(), nullptr, nullptr, GST_SECOND) != GST_STATE_CHANGE_FAILURE;
        // GStreamer wants an element in the NULL state before its last reference goes.
        gst_element_set_state(sink.get(), GST_STATE_NULL);
        return ok;
    }();
    return available;
}

// An accurate seek into the middle of a frame makes the decoder clip that frame to the segment's start: its
// time is then the seek target, not its own. Its end is kept, and the frame began one frame duration before.
GstClockTime FrameStart(GstBuffer* Buffer, const GstSegment* Segment, const GstVideoInfo& Info)
{
    const GstClockTime pts = GST_BUFFER_PTS(Buffer);
    // Only a frame whose time equals the segment's start can have been clipped. Without a duration
    // or a frame rate the start cannot be worked out, and the time stands as it is.
    if (pts != Segment->start || !GST_BUFFER_DURATION_IS_VALID(Buffer) || Info.fps_n <= 0 || Info.fps_d <= 0)
        return pts;
    const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, Info.fps_d, Info.fps_n);
    const GstClockTime duration = GST_BUFFER_DURATION(Buffer);
    // At 25 fps a frame lasts 40 ms. A seek to 100 ms into the frame from 80 to 120 ms gives time
    // 100 and duration 20, and 100 + 20 - 40 is 80. The second condition keeps the unsigned
    // subtraction from wrapping near zero.
    return duration < frame && pts + duration >= frame ? pts + duration - frame : pts;
}

// round(Seconds x fps), where a frame that lies half-way between two numbers always takes the upper one:
// with a clock lead of a whole number of frames and a half every frame does, and rounding to even (or the
// last bit of the time) would give two neighbouring frames one number.
int FrameNumberAt(double Seconds, double Fps)
{
    // At 25 fps 0.1 s is 2.5 frames; the sum is 3.0001 and gives frame 3. The 1e-4 also lifts a
    // half that floating point left slightly too low.
    return static_cast<int>(std::floor(Seconds * Fps + 0.5 + 1e-4));
}

// The name text of a demuxer's audio stream as the stream selection lists it: "A: PID 130 [fre]" (the PID in
// decimal, the language of the programme map when it has one); the pad's name for a pad without a PID.
QString AudioStreamName(GstPad* Pad)
{
    const QString pad = PadName(Pad);
    bool ok = false;
    // The last part of the pad's name is read as hexadecimal: audio_0_0082 gives PID 130.
    const int pid = pad.section(QLatin1Char('_'), -1).toInt(&ok, 16);
    if (!ok)
        return pad;
    QString language;
    if (const TGstRef<GstStream> stream(gst_pad_get_stream(Pad)); stream) {
        if (const TGstRef<GstTagList> tags(gst_stream_get_tags(stream.get())); tags) {
            gchar* got = nullptr;
            const bool found = gst_tag_list_get_string(tags.get(), GST_TAG_LANGUAGE_CODE, &got);
            const TGstRef<gchar> code(got);
            if (found && code) {
                // The demuxer gives two letters where ISO 639-1 has the language; the recording names three.
                const gchar* three = strlen(code.get()) == 2 ? gst_tag_get_language_code_iso_639_2B(code.get()) : nullptr;
                // A code without a three-letter form is shown as the demuxer gave it.
                language = QString::fromUtf8(three ? three : code.get());
            }
        }
    }
    return QStringLiteral("A: PID %1").arg(pid) + (language.isEmpty() ? QString() : QStringLiteral(" [") + language + QLatin1Char(']'));
}

// False also when the element has no static pad of that name.
bool IsPadLinked(GstElement* Element, const char* PadName)
{
    const TGstRef<GstPad> pad(gst_element_get_static_pad(Element, PadName));
    return pad && gst_pad_is_linked(pad.get());
}

} // namespace

// One question that waits for the player. The asking thread, the queued call and asks_ each hold
// it by shared_ptr, so it lasts until the last of them lets go. Lock guards both flags, and either
// flag ends the wait.
struct TPlayThread::TAsk {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
};

TPlayThread::TPlayThread(TQuorvinPlayerCore& Player, TPlayerMailbox& Mailbox, int Generation, TPlayThreadSettings Settings)
    : player_(Player), mailbox_(Mailbox), generation_(Generation), settings_(std::move(Settings)),
      paintSlot_(std::make_shared<TPaintSlot>())
{
}

// RequestEnd has to come first: it stops the poll loop and wakes a waiting Ask, and without it
// Join would wait for a thread that has no reason to finish.
TPlayThread::~TPlayThread()
{
    RequestEnd();
    Join();
}

void TPlayThread::Start()
{
    thread_ = std::thread([this] { Execute(); });
}

void TPlayThread::RequestEnd()
{
    // Set before askLock_ is taken. Ask tests it under that lock, so a question either sees it and
    // is not queued, or already stands in asks_ and is abandoned below.
    ending_ = true;
    std::lock_guard guard(askLock_);
    for (const std::shared_ptr<TAsk>& ask : asks_) {
        std::lock_guard askGuard(ask->Lock);
        ask->Abandoned = true;
        ask->Done.notify_all();
    }
    // Cuts short the pause between two polls in EventAndPositionLoop.
    wake_.notify_all();
}

void TPlayThread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

// Tells whether Execute has got through its teardown within the time. The thread still has to be
// joined afterwards.
bool TPlayThread::WaitFinished(int Ms)
{
    std::unique_lock guard(finishedLock_);
    return finishedSignal_.wait_for(guard, std::chrono::milliseconds(Ms), [this] { return finished_; });
}

// ---- Queued calls ----

void TPlayThread::Post(std::function<void(TQuorvinPlayerCore&)> Call)
{
    // The queued call captures the player and the number, not this object, which may be gone by
    // the time the mailbox runs it.
    TQuorvinPlayerCore* player = &player_;
    const int generation = generation_;
    mailbox_.Put([player, generation, Call = std::move(Call)] {
        // A call left over from an earlier thread finds another generation in the player and is
        // dropped, so an old playback cannot change the state of a new one.
        if (player->threadGeneration_ == generation)
            Call(*player);
    });
}

// Blocks until the player has run Call, or until RequestEnd gives the question up; true only for
// the first. It must not run on the thread that empties the mailbox, which would then wait for
// itself. Callers keep their answers in a shared_ptr, because a Call already under way may outlast
// an abandoned wait.
bool TPlayThread::Ask(std::function<void(TQuorvinPlayerCore&)> Call)
{
    auto ask = std::make_shared<TAsk>();
    {
        std::lock_guard guard(askLock_);
        if (ending_)
            return false;
        asks_.push_back(ask);
    }
    Post([ask, Call = std::move(Call)](TQuorvinPlayerCore& Player) {
        {
            // The lock is released again before Call runs, so that a Call that leads to RequestEnd
            // can still take it.
            std::lock_guard guard(ask->Lock);
            if (ask->Abandoned)
                return;
        }
        Call(Player);
        std::lock_guard guard(ask->Lock);
        ask->Finished = true;
        ask->Done.notify_all();
    });
    bool finished;
    {
        std::unique_lock guard(ask->Lock);
        // Either flag may already be set when the wait begins; the predicate covers that, and no
        // signal is missed.
        ask->Done.wait(guard, [&] { return ask->Finished || ask->Abandoned; });
        finished = ask->Finished;
    }
    std::lock_guard guard(askLock_);
    std::erase(asks_, ask);
    return finished;
}

// The text is handed over at once and just the draining goes through Post. A post dropped for its
// generation therefore takes no text with it.
void TPlayThread::Log(const QString& Text)
{
    player_.QueueThreadLog(Text);
    Post([](TQuorvinPlayerCore& Player) { Player.DrainThreadLog(); });
}

void TPlayThread::SetStage(int Stage)
{
    Post([Stage](TQuorvinPlayerCore& Player) { Player.ThreadStage(Stage); });
}

// ---- Thread body ----

void TPlayThread::Execute()
{
    // The phases run in a fixed order: setup, the player told of success or failure, the loop,
    // teardown. The teardown runs after a failed setup too, since that may have left a half-built
    // pipeline.
    SetStage(pst_None);
    framePending_ = false;
    decoderOffset_ = 0;
    iFrames_.Reset();
    if (!SetupPlayback()) {
        Post([](TQuorvinPlayerCore& Player) {
            Player.ThreadStage(pst_Failed);
            Player.ThreadStatusText(QString());
        });
        // From here on Ask returns false at once, and RunGraph, PauseGraph and StopGraph do
        // nothing.
        ending_ = true;
    } else {
        // One post for all three calls, so that no other queued call comes between them.
        Post([](TQuorvinPlayerCore& Player) {
            Player.ThreadStatusText(QString());
            Player.ThreadStage(pst_Playing);
            Player.ThreadBuildingDone();
        });
        EventAndPositionLoop();
    }
    Log(QStringLiteral("Destroying playback thread"));
    DestroyGraph();
    SetStage(pst_None);
    Log(QStringLiteral("Playback thread destroyed"));
    TPlayThread* self = this;
    // The pointer tells which thread ended. Execute is still running when this is posted, so the
    // object has to be joined before it is deleted, as the destructor does.
    Post([self](TQuorvinPlayerCore& Player) { Player.ThreadFinished(self); });
    std::lock_guard guard(finishedLock_);
    // Set under the lock that WaitFinished waits with, so the signal cannot fall between its test
    // and its wait.
    finished_ = true;
    finishedSignal_.notify_all();
}

bool TPlayThread::SetupPlayback()
{
    if (!CreatePipeline() || !BuildGraphOrRetry())
        return false;
    // The start of the video is settled before the steps below convert times, so that it does not
    // move between them.
    AwaitVideoStart();
    SetStage(pst_Seeking);
    Log(QStringLiteral("Successfully created Media Seeking"));
    // Nothing is created between these messages; they are log text, and a log line is no sign that
    // an object of that name exists.
    Log(QStringLiteral("Successfully created Video Window"));
    Log(QStringLiteral("Successfully created Basic Video"));

    TMediaFacts facts;
    TakeVolume(facts);
    facts.HasRate = true;
    facts.PlaybackRate = rate_;
    Log(QStringLiteral("Successfully created Media Position"));
    Log(QStringLiteral("Starting playback"));
    Log(QStringLiteral("Pausing playback"));
    const gint64 duration = TakeDuration(facts);
    // Has to run before TakeFrameRate and TakeVideoSize: it sets the number of video streams
    // outright, while those two only raise it to at least one.
    TakeStreamCounts(facts);
    // VideoSinkFrameTime also fills videoWidth_ and videoHeight_, which TakeVideoSize reads
    // further down.
    const double timePerFrame = TakeFrameRate(facts, VideoSinkFrameTime());
    TakePicturesEnd(facts, duration, timePerFrame);
    frameDuration_ = facts.FrameDurationMs;
    // The copy for the streaming thread, where FrameTypeReported reads it.
    frameDurationShared_ = frameDuration_;
    framesPerSecond_ = facts.FramesPerSecond;
    iFrames_.SnapToGrid(frameDuration_);
    if (!TakeVideoSize(facts))
        return false;
    if (settings_.ActivateFrameTypeDetect && detector_)
        iFrameThread_ = std::make_unique<TIFrameThread>([this](bool IsIFrame) {
            Post([IsIFrame](TQuorvinPlayerCore& Player) { Player.ThreadIFrameMark(IsIFrame); });
        });
    TakeOpeningPosition(facts);
    Post([facts](TQuorvinPlayerCore& Player) { Player.ThreadOpened(facts); });
    return true;
}

// Returns false in every case, so that a step can log, tell the player and fail in one statement.
// errorMessage_ is copied into the post, because the call runs later on another thread.
bool TPlayThread::CouldNotPlay(const QString& Text)
{
    Log(Text);
    Post([Text, Message = errorMessage_](TQuorvinPlayerCore& Player) {
        Player.ThreadStage(pst_Failed);
        Player.ThreadCouldNotPlay(Text + QLatin1Char('\r') + Message);
    });
    return false;
}

bool TPlayThread::CreatePipeline()
{
    if (!InitMediaFramework())
        return CouldNotPlay(QStringLiteral("Failed to create Graph Builder"));
    {
        // The player's thread may ask for the pipeline through PipelineRef at the same time.
        std::lock_guard guard(graphLock_);
        pipeline_ = gst_pipeline_new("TevaroPreview");
    }
    if (!pipeline_)
        return CouldNotPlay(QStringLiteral("Failed to create Graph Builder"));
    Log(QStringLiteral("Successfully created Graph Builder"));
    Log(QStringLiteral("Successfully created Media Control"));
    Log(QStringLiteral("Successfully created Media Event"));
    return true;
}

bool TPlayThread::BuildGraphOrRetry()
{
    // The loop sets no limit itself. The count goes to the player, whose answer decides whether
    // there is another round.
    for (int retryCount = 0;; ++retryCount) {
        if (BuildGraph(settings_.FileName)) {
            Log(QStringLiteral("Successfully rendered file"));
            Log(GetFilterNames());
            return true;
        }
        Log(QStringLiteral("Failed to render file"));
        struct TAnswer {
            bool Retry = false;
            TPlayerGraphOptions Options;
        };
        auto answer = std::make_shared<TAnswer>();
        const QString text = QStringLiteral("Failed to render file\r") + errorMessage_;
        // Waits for the player's decision. If the thread is ended meanwhile, Retry keeps its false
        // and the loop stops.
        Ask([answer, text, retryCount](TQuorvinPlayerCore& Player) {
            Player.ThreadCouldNotRender(text, answer->Retry, retryCount);
            answer->Options = Player.GraphOptions();
        });
        if (!answer->Retry || ending_)
            return false;
        // The next attempt uses element names such as "Video Renderer" again, and a bin refuses a
        // second element of the same name.
        RemoveAllFilters();
        Log(QStringLiteral("Releasing pFileSourceFilter"));
        Log(QStringLiteral("Releasing pFileSourceControl"));
        // Only these three options are taken over for the new attempt; the file and the other
        // settings stay.
        settings_.GraphSettings = answer->Options.GraphSettings;
        settings_.UseTevaroFileSource = answer->Options.UseTevaroFileSource;
        settings_.ActivateBitmapSampling = answer->Options.ActivateBitmapSampling;
    }
}

void TPlayThread::AwaitVideoStart()
{
    // The demuxer goes on filling its queues after the preroll; the first pictures come in meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + VideoStartTimeout;
    // Stops at sixteen pictures, after three seconds, or when the thread ends. There is no wait
    // without a PID, and none when WatchVideoStart got the start from the file and set the count
    // to sixteen itself.
    while (videoPid_ >= 0 && videoStartBuffers_.load() < VideoStartPictures && !ending_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The full count also makes OnVideoStartBuffer remove itself at its next call, so the start no
    // longer moves.
    videoStartBuffers_ = VideoStartPictures;  // what came so far decides
    Log(QStringLiteral("Video start: ") + TQuorvinPlayerCore::MsToTimeText(TimeBase() / GST_MSECOND));
}

void TPlayThread::TakeVolume(TMediaFacts& Facts)
{
    // The volume element exists only if a sound stream led to an audio chain. A recording without
    // sound is thus no failure, and the facts say that there is no volume.
    Facts.HasVolume = volume_ != nullptr;
    if (Facts.HasVolume) {
        Log(QStringLiteral("Successfully created Basic Audio"));
        SetAttenuation(VolumeToAttenuation(settings_.Volume));
    } else {
        Log(QStringLiteral("Failed to create Basic Audio"));
    }
}

// Returns nanoseconds for TakePicturesEnd, while the facts get whole milliseconds. A failed query
// is logged and does not end the setup.
gint64 TPlayThread::TakeDuration(TMediaFacts& Facts)
{
    gint64 duration = 0;
    if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0)
        Facts.DurationMs = duration / GST_MSECOND;
    else
        Log(QStringLiteral("Failed to get duration"));
    Log(QStringLiteral("Video duration: ") + TQuorvinPlayerCore::MsToTimeText(Facts.DurationMs));
    return duration;
}

void TPlayThread::TakeStreamCounts(TMediaFacts& Facts)
{
    std::lock_guard guard(graphLock_);
    // One stream is assumed, and the list stays empty, unless there are at least two to choose
    // from.
    Facts.AudioStreamCount = 1;
    Facts.VideoStreamCount = 0;
    if (selector_ && audioPads_.size() > 1) {
        Log(QStringLiteral("StreamSelect activated"));
        Facts.AudioStreamCount = 0;
        GstPad* got = nullptr;
        g_object_get(selector_, "active-pad", &got, nullptr);
        // g_object_get returns the pad with a reference of its own, which is released here at the
        // end of the block.
        const TGstRef<GstPad> active(got);
        // Sixteen is the size of the stream table that SelectAudioStream takes; further streams
        // are not offered.
        for (size_t i = 0; i < audioPads_.size() && Facts.AudioStreamCount < 16; ++i) {
            TAudioStreamInfo& entry = Facts.AudioStreams[static_cast<size_t>(Facts.AudioStreamCount++)];
            entry.Name = audioNames_[i];
            // The position in audioPads_, which SelectAudioStream uses to get back to the pad.
            entry.Index = static_cast<int>(i);
            entry.Enabled = audioPads_[i] == active.get();
        }
    }
    // Counts the video pads that appeared, linked or not.
    Facts.VideoStreamCount = videoStreamsSeen_;
}

// Seconds per frame from the caps that the sink was given in the preroll; nothing without a video
// sink, without caps or without a frame rate in them. The picture size is stored on the way, even
// when the rate is missing.
std::optional<double> TPlayThread::VideoSinkFrameTime()
{
    if (!videoSink_)
        return std::nullopt;
    const TGstRef<GstPad> pad(gst_element_get_static_pad(videoSink_, "sink"));
    const TGstRef<GstCaps> caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps.get()))
        return std::nullopt;
    videoWidth_ = GST_VIDEO_INFO_WIDTH(&info);
    videoHeight_ = GST_VIDEO_INFO_HEIGHT(&info);
    // A rate of 25/1 gives 0.04 s. Streams of variable rate carry 0/1, which must not get into the
    // division.
    if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0)
        return double(GST_VIDEO_INFO_FPS_D(&info)) / GST_VIDEO_INFO_FPS_N(&info);
    return std::nullopt;
}

double TPlayThread::TakeFrameRate(TMediaFacts& Facts, std::optional<double> FrameTime)
{
    if (!FrameTime) {
        Facts.FramesPerSecond = 25.0;
        Facts.FrameDurationMs = 20;
        Log(QStringLiteral("Failed to get average time per frame"));
        // Zero makes TakePicturesEnd add no frame time to the end.
        return 0;
    }
    double timePerFrame = *FrameTime;
    if (settings_.ForceFramePerSecond > 0) {
        Log(QStringLiteral("Forcing Frames/Sec: ") + QString::number(1 / timePerFrame, 'f', 2) + QStringLiteral(" to ") +
            QString::number(settings_.ForceFramePerSecond, 'f', 2));
        // A forced rate replaces the stream's own: 50 gives 0.02 s per frame. It applies only
        // where the stream told a rate at all.
        timePerFrame = 1 / settings_.ForceFramePerSecond;
    }
    if (timePerFrame <= 0 || timePerFrame > 1) {
        Facts.FramesPerSecond = 25.0;
        Facts.FrameDurationMs = 20;
        Log(QStringLiteral("Failed to calculate average time per frame"));
    } else {
        Facts.FramesPerSecond = 1 / timePerFrame;
        // Rounded to whole milliseconds, so 30 fps gives 33 instead of 33.33. FrameGridMs makes up
        // for the difference with the exact rate.
        Facts.FrameDurationMs = static_cast<int>(std::nearbyint(timePerFrame * 1000));
        Log(QStringLiteral("Frames/sec: ") + QString::number(Facts.FramesPerSecond));
        Log(QStringLiteral("Frame rate: ") + QString::number(Facts.FrameDurationMs) + QStringLiteral("ms"));
        Facts.VideoStreamCount = std::max(Facts.VideoStreamCount, 1);
    }
    return timePerFrame;
}

// The demuxer's duration is the span of the recording's clock, which stops before its last pictures are
// shown: the pictures end where the last one is shown for a frame's time, by as much past the last clock
// value as the file's tail says (as far as they began after it, without a tail to read).
void TPlayThread::TakePicturesEnd(TMediaFacts& Facts, gint64 ClockEnd, double TimePerFrame)
{
    // durationNs_ then stays at -1, and Positions asks the pipeline for the duration instead.
    if (Facts.DurationMs <= 0 || videoPid_ < 0)
        return;
    const std::optional<double> lead = TPictureTimes::EndLead(FileNameBytes(settings_.FileName).toStdString(), videoPid_);
    // With the clock ending at 100 s, a last picture 0.5 s after it and 0.04 s per frame, the
    // pictures end at 100.54 s.
    const int64_t picturesEnd = lead ? ClockEnd + std::llround(*lead * GST_SECOND) + std::llround(TimePerFrame * GST_SECOND)
                                     : ClockEnd + TimeBase();
    // The end of the clock is the least that is taken, so the duration is not made shorter by
    // this. The value is kept in the player's time, which is why Positions does not convert it
    // again.
    durationNs_ = PlayerTime(std::max<int64_t>(ClockEnd, picturesEnd));
    Facts.DurationMs = durationNs_.load() / GST_MSECOND;
    Log(QStringLiteral("Pictures end: ") + TQuorvinPlayerCore::MsToTimeText(Facts.DurationMs));
}

bool TPlayThread::TakeVideoSize(TMediaFacts& Facts)
{
    Facts.Width = videoWidth_;
    Facts.Height = videoHeight_;
    if (Facts.Width >= 1 && Facts.Height >= 1) {
        Facts.VideoStreamCount = std::max(Facts.VideoStreamCount, 1);
    } else {
        Log(QStringLiteral("Failed to get video size"));
        // A recording without a usable picture size, such as one with sound alone, takes the size
        // of the control.
        Facts.Width = settings_.ControlSize.width();
        Facts.Height = settings_.ControlSize.height();
        Log(QStringLiteral("Will try to continue with default video size"));
    }
    if (Facts.Width < 1 || Facts.Height < 1) {
        Log(QStringLiteral("Stopping playback"));
        const QString text = QStringLiteral("Failed to get valid video size (%1 x %2)").arg(Facts.Width).arg(Facts.Height);
        Post([text](TQuorvinPlayerCore& Player) { Player.ThreadCouldNotPlay(text); });
        // The one failure of this step: neither the stream nor the control has a usable size.
        return false;
    }
    Log(QStringLiteral("Video size: %1 x %2").arg(Facts.Width).arg(Facts.Height));
    return true;
}

void TPlayThread::TakeOpeningPosition(TMediaFacts& Facts)
{
    gint64 position = 0;
    int64_t at = 0;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position))
        at = PlayerTime(position);
    // The position is the sound's where it begins before the first picture that can be shown (a capture that
    // begins inside a group of pictures): the time line stands at the picture on screen.
    // (Its start is a rounded ns below its whole ms as often as not.)
    if (const int64_t shown = lastFrameStart_.load(); shown >= 0)
        at = std::max(at, PlayerTime(shown) + GST_MSECOND / 2);
    // FrameGridMs rounds down, hence the half millisecond added above: a start of 79.999999 ms
    // would read 40 on a 40 ms grid, and with the addition it reads 80.
    if (at > 0)
        Facts.PositionMs = static_cast<uint32_t>(FrameGridMs(at));
    movieTime_ = Facts.PositionMs;
    // The lower limit of the time line from now on: the poll loop, SeekTo and Positions do not go
    // below it.
    openedAt_ = Facts.PositionMs;
}

// ---- Graph building ----

bool TPlayThread::BuildGraph(const QString& FileName)
{
    // One attempt, which may be repeated after RemoveAllFilters. Elements are added first and
    // linked second; the pipeline starts in the last step.
    Log(QStringLiteral("Adding filters to the graph"));
    ResetGraphState();
    bool sourceAdded = true;
    if (settings_.UseTevaroFileSource) {
        // The own source has no substitute, so its failure ends the attempt, while
        // AddNamedOrFileSource falls back to the plain file source.
        if (!AddOwnSource(FileName))
            return false;
    } else {
        sourceAdded = AddNamedOrFileSource(FileName);
    }
    SetStage(pst_Source);
    AddNamedFilters();
    LogVideoRenderer();
    ConnectSource();
    SetStage(pst_Connected);
    if (!sourceAdded || !source_ || !RenderSource())
        return false;
    // The signals have to be connected before WaitForPreroll starts the data: pads that appeared
    // earlier would not be linked.
    WatchDemuxerPads();
    return WaitForPreroll();
}

// Brings back the state of one attempt, so that a retry does not see the pads, PID or times of the
// failed one. For the PID, the start and the duration, -1 means not known.
void TPlayThread::ResetGraphState()
{
    videoLinked_ = false;
    videoPid_ = -1;
    videoStart_ = -1;
    videoStartBuffers_ = 0;
    durationNs_ = -1;
    videoStreamsSeen_ = 0;
    noMorePads_ = false;
    grabberInUse_ = false;
    fallBack_ = false;
    ownSourceUsed_ = false;
    sourceStartByte_ = 0;
}

bool TPlayThread::AddOwnSource(const QString& FileName)
{
    Log(QStringLiteral("Try to add FileSource Tevaro Filesource"));
    if (!AddTevaroSource(FileName)) {
        Log(QStringLiteral("Adding FileSource Tevaro Filesource failed"));
        // The flag is not reset between attempts, so the event is raised once per thread, however
        // often the build is retried.
        if (!fileSourceErrorRaised_) {
            fileSourceErrorRaised_ = true;
            Post([](TQuorvinPlayerCore& Player) {
                if (Player.OnOpenFileSourceErrorEvent)
                    Player.OnOpenFileSourceErrorEvent(Player);
            });
        }
        return false;
    }
    Log(QStringLiteral("FileSource Tevaro Filesource added"));
    // Decides later where JoinDemuxerClock reads from and at which byte StartLead begins.
    ownSourceUsed_ = true;
    return true;
}

// The source the settings name, else the plain file source.
bool TPlayThread::AddNamedOrFileSource(const QString& FileName)
{
    const QString& named = settings_.GraphSettings.FileSource;
    if (!named.isEmpty()) {
        const TGstRef<GstElementFactory> factory(gst_element_factory_find(named.toUtf8().constData()));
        if (!factory) {
            Log(QStringLiteral("Could not get FilterInfos for FileSource ") + named);
        } else {
            Log(QStringLiteral("Try to add FileSource ") + named);
            if (AddFileSource(FileName, named, factory.get()))
                Log(QStringLiteral("FileSource ") + named + QStringLiteral(" added"));
            else
                Log(QStringLiteral("Adding FileSource ") + named + QStringLiteral(" failed"));
        }
    }
    // AddFileSource sets source_ on success only, so this tells whether the named source made it
    // into the pipeline.
    if (source_)
        return true;
    Log(QStringLiteral("Try to add FileSource (Async.)"));
    const TGstRef<GstElementFactory> factory(gst_element_factory_find("filesrc"));
    const bool added = factory && AddFileSource(FileName, QStringLiteral("FileSource (Async.)"), factory.get());
    Log(added ? QStringLiteral("FileSource (Async.) added") : QStringLiteral("Adding FileSource (Async.) failed"));
    return added;
}

// The demuxer and the decoders the settings name (stages 2 and 3).
void TPlayThread::AddNamedFilters()
{
    const TQuorvinPlayerGraphSettings& graph = settings_.GraphSettings;
    // Gives null for an empty name and for an element that could not be made. The later steps
    // treat both alike, as not named, and choose one themselves.
    const auto addNamed = [this](const QString& Name) -> GstElement* {
        if (Name.isEmpty())
            return nullptr;
        GstElement* element = AddFilterByName(Name);
        Log(QStringLiteral("Loading filter ") + Name +
            (element ? QStringLiteral(" and adding to graph successfully completed") : QStringLiteral(" and adding to graph failed")));
        return element;
    };
    // The three elements stand unlinked in the pipeline at first. ConnectSource or RenderSource
    // links the demuxer, and the decoders are linked when pads of their kind appear.
    demuxer_ = addNamed(graph.Demuxer);
    SetStage(pst_Demuxer);
    videoDecoder_ = addNamed(graph.VideoFilter);
    // Goes by the text of the setting; FrameHandler uses it for decoders that start their times at
    // zero after a seek.
    coreAvc_ = videoDecoder_ && graph.VideoFilter.toUpper().contains(QLatin1String("COREAVC"));
    audioDecoder_ = addNamed(graph.AudioFilter);
    SetStage(pst_Decoders);
}

// The frames are always painted by the player; a named sink would open a window of its own.
void TPlayThread::LogVideoRenderer()
{
    const QString& renderer = settings_.GraphSettings.VideoRenderer;
    if (renderer.isEmpty())
        return;
    const QString upper = renderer.toUpper();
    if (upper == QLatin1String("VIDEO RENDERER") || upper == QLatin1String("DEFAULT (MERIT)"))
        Log(QStringLiteral("Use standard video renderer"));
    else
        Log(QStringLiteral("Use ") + renderer);
}

// The explicit connections: the source into the demuxer, with the grabber and the frame-type detector
// where asked for. The links behind the demuxer are made as its pads appear.
void TPlayThread::ConnectSource()
{
    // Without a named video decoder nothing is linked here, and RenderSource connects the source.
    if (!videoDecoder_ || !source_)
        return;
    // The grabber is added within the condition: if that fails, the branches below still connect
    // the source without it.
    if (settings_.ActivateBitmapSampling && AddSampleGrabber()) {
        grabberInUse_ = true;
        if (demuxer_) {
            if (!LinkSourceToDemuxer()) {
                RaiseConnectionError();
                GiveUpGrabber();
            }
            // With the grabber in use a missing detector takes the grabber out as well; in the
            // branch below the playback goes on without a detector.
            if (grabberInUse_ && settings_.ActivateFrameTypeDetect && !AddFrameTypeDetector())
                GiveUpGrabber();
        }
    } else if (settings_.ActivateFrameTypeDetect && demuxer_) {
        if (!LinkSourceToDemuxer())
            RaiseConnectionError();
        else
            AddFrameTypeDetector();
    } else if (demuxer_) {
        Log(QStringLiteral("Try to connect source to demuxer"));
        if (LinkSourceToDemuxer())
            Log(QStringLiteral("Source connected to demuxer"));
    }
}

// Also false, with a log line, when one of the two elements is missing.
bool TPlayThread::LinkSourceToDemuxer()
{
    if (source_ && demuxer_ && gst_element_link(source_, demuxer_)) {
        Log(QStringLiteral("Connected ") + ElementName(source_) + QStringLiteral(".src -> ") + ElementName(demuxer_) +
            QStringLiteral(".sink"));
        return true;
    }
    Log(QStringLiteral("Failed to connected ") + (source_ ? ElementName(source_) : QString()) + QStringLiteral(".src -> ") +
        (demuxer_ ? ElementName(demuxer_) : QString()) + QStringLiteral(".sink"));
    return false;
}

void TPlayThread::RaiseConnectionError()
{
    // Posted, because the handler is the player's and this runs on the playback thread.
    Post([](TQuorvinPlayerCore& Player) {
        if (Player.OnSourceToDemuxerConnectionErrorEvent)
            Player.OnSourceToDemuxerConnectionErrorEvent(Player);
    });
}

// What is left is rendered: the source's pad into the demuxer, or into decodebin without one.
bool TPlayThread::RenderSource()
{
    if (ownSourceUsed_)
        Log(QStringLiteral("Try to render file source output pin"));
    else
        Log(QStringLiteral("Try to render file and let Windows automatically connect loaded filters"));
    // ConnectSource may have made the link already, and a pad takes one link only.
    if (IsPadLinked(source_, "src")) {
        Log(QStringLiteral("Source output pin already connected"));
        return true;
    }
    if (ownSourceUsed_)
        Log(QStringLiteral("Try to render file source output pin (Graph->Render)"));
    // Reached with a named demuxer that is not linked yet; if it does not take the source,
    // decodebin is tried.
    if (demuxer_ && gst_element_link(source_, demuxer_))
        return true;
    GstElement* decodebin = AddElement("decodebin", QStringLiteral("decodebin"));
    if (!decodebin || !gst_element_link(source_, decodebin))
        return false;
    // decodebin adds its pads once data flow, so the rest of the graph is built in PadAdded. Its
    // pads carry decoded data as a rule, which PadAdded recognises as raw.
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(OnPadAdded), this);
    g_signal_connect(decodebin, "no-more-pads", G_CALLBACK(OnNoMorePads), this);
    return true;
}

void TPlayThread::WatchDemuxerPads()
{
    // A graph that runs through decodebin has its signals connected in RenderSource already.
    if (!demuxer_ || !IsPadLinked(demuxer_, "sink"))
        return;
    HideDemuxerLeadIn(demuxer_);
    JoinDemuxerClock();
    g_signal_connect(demuxer_, "pad-added", G_CALLBACK(OnPadAdded), this);
    g_signal_connect(demuxer_, "no-more-pads", G_CALLBACK(OnNoMorePads), this);
}

// The demuxer reads what the source serves: the own source's stream, else the file.
void TPlayThread::JoinDemuxerClock()
{
    if (ownSourceUsed_ && sourceControl_) {
        TQvAsync* control = sourceControl_;
        // Hands over two functions: one reads at an offset and returns the bytes it got, the other
        // returns the length. The demuxer element itself is not read from.
        JoinClockJumps(
            demuxer_,
            [control](int64_t Offset, uint8_t* Data, int64_t Size) {
                int64_t got = 0;
                // One request asks for at most 1 MiB, so the size fits an int: 2.5 MiB take three
                // requests. A short delivery is followed by another request, and none at all ends
                // the loop with what has come so far.
                while (got < Size) {
                    const int ask = static_cast<int>(std::min<int64_t>(Size - got, 1 << 20));
                    const int delivered = control->ProcessRequest(Offset + got, ask, Data + got).Delivered;
                    if (delivered <= 0)
                        break;
                    got += delivered;
                }
                return got;
            },
            [control] { return control->StreamLength(); });
        return;
    }
    // Both functions use the same stream, and the shared_ptr keeps it open as long as either of
    // them exists.
    auto file = std::make_shared<std::ifstream>(std::string(FileNameBytes(settings_.FileName).constData()), std::ios::binary);
    JoinClockJumps(
        demuxer_,
        [file](int64_t Offset, uint8_t* Data, int64_t Size) -> int64_t {
            // A read that met the end of the file leaves the stream in a failed state, in which
            // later reads would fail as well.
            file->clear();
            if (!file->seekg(Offset))
                return 0;
            file->read(reinterpret_cast<char*>(Data), Size);
            // Fewer bytes than asked for near the end of the file.
            return file->gcount();
        },
        [file] {
            file->clear();
            file->seekg(0, std::ios::end);
            const auto size = static_cast<int64_t>(file->tellg());
            // tellg gives -1 on a stream that could not be opened; that counts as length 0.
            return size > 0 ? size : int64_t(0);
        });
}

// Makes the own source, sets the range and PIDs that the player wants, and proves by a trial load
// that the file can be read. source_ and sourceControl_ are set at the very end, so a failure
// leaves neither of them pointing to this element.
bool TPlayThread::AddTevaroSource(const QString& FileName)
{
    GstElement* made = gst_element_factory_make(TevaroFileSrcFactory, "Tevaro Filesource");
    if (!made) {
        Log(QStringLiteral("Creating new filter Tevaro Filesource failed"));
        // BuildGraphOrRetry shows this text behind its own message.
        errorMessage_ = QStringLiteral("Error CoCreateInstance Tevaro Filesource\rError code: 0x80004005");
        return false;
    }
    // Held until the bin holds it.
    const TGstRef<GstElement> element(GST_ELEMENT(gst_object_ref_sink(made)));
    Log(QStringLiteral("Successfully created new filter Tevaro Filesource"));
    g_object_set(element.get(), "location", FileNameBytes(FileName).constData(), nullptr);
    Log(QStringLiteral("Successfully queried file source"));
    TQvAsync* control = TevaroFileSrcControl(element.get());
    if (!control) {
        Log(QStringLiteral("Assigning control interface Tevaro Filesource failed"));
        return false;
    }
    Log(QStringLiteral("Control interface Tevaro Filesource assigned"));

    struct TRange {
        int64_t StartPos = 0;
        int64_t EndPos = 0;
        QString IgnorePIDList;
    };
    auto range = std::make_shared<TRange>();
    // The handler fills in the range on the player's thread, and this thread waits for it. When
    // the question is abandoned or no handler is set, the zeros and the empty list remain and
    // nothing is restricted.
    Ask([range](TQuorvinPlayerCore& Player) {
        if (Player.OnOpenTevaroFileSourceEvent)
            Player.OnOpenTevaroFileSourceEvent(Player, range->StartPos, range->EndPos, range->IgnorePIDList);
    });
    if (range->StartPos > 0)
        control->SetGarbageOffset(range->StartPos);
    // Kept for StartLead, which has to begin at the same byte as the demuxer.
    sourceStartByte_ = std::max<int64_t>(0, range->StartPos);
    if (range->EndPos > 0)
        control->SetGarbageEnd(range->EndPos);
    // The list is a run of four-digit hexadecimal PIDs without separators: 00820100 stands for 130
    // and 256. A group that is no number is skipped, and so is a rest of fewer than four digits.
    for (int i = 0; i + 4 <= range->IgnorePIDList.size(); i += 4) {
        bool ok = false;
        const int pid = range->IgnorePIDList.mid(i, 4).toInt(&ok, 16);
        if (ok)
            control->AddIgnorePID(pid);
    }
    // The element loads the file when it starts; a trial load here tells a failure while the build can
    // still be retried.
    const uint32_t loaded = control->Load(FileNameBytes(FileName).toStdString());
    // Closed again, because the element opens the file itself when the pipeline starts.
    control->Close();
    if (loaded != TQvAsync::S_OK) {
        Log(QStringLiteral("Loading file failed (%1)").arg(QString::fromStdString(HexText(loaded, 8))));
        // For this list the content goes into the log as well, so that the parts it names can be
        // checked.
        if (QFileInfo(FileName).fileName().toLower() == QLatin1String("multifile.lst")) {
            QFile list(FileName);
            if (list.open(QIODevice::ReadOnly)) {
                Log(QString());
                Log(QString::fromUtf8(list.readAll()));
                Log(QString());
            } else {
                Log(FileName + QStringLiteral(" not loadable"));
            }
        }
        return false;
    }
    Log(QStringLiteral("Successfully loaded file"));
    if (!gst_bin_add(GST_BIN(pipeline_), element.get())) {
        Log(QStringLiteral("Adding Tevaro Filesource to graph failed"));
        return false;
    }
    Log(QStringLiteral("Successfully added Tevaro Filesource to graph"));
    // The player's thread may read these pointers, so they are published together under the lock.
    std::lock_guard guard(graphLock_);
    source_ = element.get();
    sourceControl_ = control;
    return true;
}

// Takes any element with a "location" property as a file source. The bin holds the element after
// success; source_ is a plain pointer without a reference of its own.
bool TPlayThread::AddFileSource(const QString& FileName, const QString& Name, GstElementFactory* Factory)
{
    GstElement* made = gst_element_factory_create(Factory, Name.toUtf8().constData());
    if (!made) {
        Log(QStringLiteral("Creating new filter ") + Name + QStringLiteral(" failed"));
        errorMessage_ = QStringLiteral("Error CoCreateInstance ") + Name + QStringLiteral("\rError code: 0x80004005");
        return false;
    }
    // Held until the bin holds it.
    const TGstRef<GstElement> element(GST_ELEMENT(gst_object_ref_sink(made)));
    Log(QStringLiteral("Successfully created new filter ") + Name);
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), "location")) {
        Log(QStringLiteral("Query file source failed"));
        return false;
    }
    Log(QStringLiteral("Successfully queried file source"));
    // GStreamer opens the file when the element starts, so an unreadable file would otherwise show
    // up only in the preroll.
    if (!QFileInfo(FileName).isReadable()) {
        Log(QStringLiteral("Loading file failed"));
        return false;
    }
    g_object_set(element.get(), "location", FileNameBytes(FileName).constData(), nullptr);
    Log(QStringLiteral("Successfully loaded file"));
    if (!gst_bin_add(GST_BIN(pipeline_), element.get())) {
        Log(QStringLiteral("Adding ") + Name + QStringLiteral(" to graph failed"));
        return false;
    }
    Log(QStringLiteral("Successfully added ") + Name + QStringLiteral(" to graph"));
    std::lock_guard guard(graphLock_);
    source_ = element.get();
    return true;
}

// The trimmed name serves both as the factory to look for and as the name of the element in the
// pipeline.
GstElement* TPlayThread::AddFilterByName(const QString& Name)
{
    if (!TGstRef<GstElementFactory>(gst_element_factory_find(Name.trimmed().toUtf8().constData())))
        return nullptr;
    return AddElement(Name.trimmed().toUtf8().constData(), Name.trimmed());
}

GstElement* TPlayThread::AddElement(const char* Factory, const QString& Name)
{
    // With an empty name GStreamer makes up a unique one. That matters for elements needed several
    // times, as a queue is for each stream.
    GstElement* element = gst_element_factory_make(Factory, Name.isEmpty() ? nullptr : Name.toUtf8().constData());
    if (!element)
        return nullptr;
    if (!gst_bin_add(GST_BIN(pipeline_), element)) {
        gst_object_unref(gst_object_ref_sink(element));
        return nullptr;
    }
    // The pointer is borrowed: the bin owns the element, and the pointer ends with the element's
    // removal.
    return element;
}

// Adds the sink that hands out the frames for sampling. It stays unlinked until LinkVideo puts it
// at the end of the video chain in place of its own sink.
bool TPlayThread::AddSampleGrabber()
{
    GstElement* sink = gst_element_factory_make("appsink", "SampleGrabber");
    if (!sink) {
        Log(QStringLiteral("Failed to create Sample Grabber"));
        return false;
    }
    Log(QStringLiteral("Successfully created Sample Grabber"));
    if (!gst_bin_add(GST_BIN(pipeline_), sink)) {
        gst_object_unref(gst_object_ref_sink(sink));
        Log(QStringLiteral("Failed to add Sample Grabber to graph"));
        return false;
    }
    Log(QStringLiteral("Successfully added SampleGrabber to graph"));
    // The format decides the way through FrameHandler: YUY2 frames fill frameSample_ and raise the
    // new-frame event, others go to lastFrame_.
    g_object_set(sink, "caps", TGstRef<GstCaps>(gst_caps_from_string("video/x-raw, format=(string)YUY2")).get(), nullptr);
    Log(QStringLiteral("Set Sample Grabber media type"));
    std::lock_guard guard(graphLock_);
    grabber_ = sink;
    return true;
}

// Goes back to plain playback after the grabber's graph failed. With grabber_ null, LinkVideo
// makes a sink of its own, and with the setting off this graph no longer asks for samples.
void TPlayThread::GiveUpGrabber()
{
    if (grabber_) {
        Log(QStringLiteral("Releasing frame grabber filter"));
        gst_bin_remove(GST_BIN(pipeline_), grabber_);
        Log(QStringLiteral("Frame type filter released"));
    }
    if (detector_) {
        // The callback holds a pointer to this object, so it is taken off before the element
        // leaves the graph.
        TevaroFrameTypeDetector(detector_)->SetFrameTypeCallback(nullptr);
        gst_bin_remove(GST_BIN(pipeline_), detector_);
    }
    {
        std::lock_guard guard(graphLock_);
        grabber_ = nullptr;
        detector_ = nullptr;
    }
    grabberInUse_ = false;
    settings_.ActivateBitmapSampling = false;
    fallBack_ = true;
    Post([](TQuorvinPlayerCore& Player) { Player.ThreadGrabberGivenUp(); });
}

// Adds the detector without linking it. LinkVideo places it in front of the decoder, where the
// frames are still coded.
bool TPlayThread::AddFrameTypeDetector()
{
    GstElement* detector = gst_element_factory_make(FrameTypeDetectFactory, "Tevaro FrameType Detector");
    if (!detector) {
        Log(QStringLiteral("Failed to create FrameTypeDetect Filter"));
        return false;
    }
    Log(QStringLiteral("Successfully created FrameTypeDetect Filter"));
    if (!gst_bin_add(GST_BIN(pipeline_), detector)) {
        gst_object_unref(gst_object_ref_sink(detector));
        return false;
    }
    Log(QStringLiteral("Successfully added FrameTypeDetect Filter to graph"));
    TVROFrameTypeDetectClass* control = TevaroFrameTypeDetector(detector);
    if (!control) {
        Log(QStringLiteral("Failed to get FrameTypeDetect Filter interface"));
        gst_bin_remove(GST_BIN(pipeline_), detector);
        return false;
    }
    // Called on the streaming thread with a pointer to this object. Every way that removes the
    // element or ends the frames clears it: GiveUpGrabber, StopGraph, RemoveAllFilters and
    // DestroyGraph.
    control->SetFrameTypeCallback([this](int64_t& Start, int64_t& Stop, TTSVideoFrameType Type) {
        return FrameTypeReported(Start, Stop, Type);
    });
    std::lock_guard guard(graphLock_);
    detector_ = detector;
    return true;
}

// ---- The demuxer's pads (streaming thread) ----

void TPlayThread::OnPadAdded(GstElement*, GstPad* Pad, gpointer Self)
{
    static_cast<TPlayThread*>(Self)->PadAdded(Pad);
}

void TPlayThread::OnNoMorePads(GstElement*, gpointer Self)
{
    // WaitForPreroll accepts the PAUSED state only after this.
    static_cast<TPlayThread*>(Self)->noMorePads_ = true;
}

// Links one new pad of the demuxer or of decodebin, by the media type of its caps. A pad that
// finds no chain stays unlinked and is logged, and the other streams go on without it.
void TPlayThread::PadAdded(GstPad* Pad)
{
    // Comes before any linking, so that the pad's first segment already passes the probe.
    KeepTimeLine(Pad);
    TGstRef<GstCaps> owned(gst_pad_get_current_caps(Pad));
    // A new pad may have no caps set yet; what it could deliver then decides.
    if (!owned)
        owned.reset(gst_pad_query_caps(Pad, nullptr));
    GstCaps* caps = owned.get();
    const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString media = s ? QString::fromUtf8(gst_structure_get_name(s)) : QString();
    // Raw data come out of decodebin and need no further decoder.
    const bool raw = media == QLatin1String("video/x-raw") || media == QLatin1String("audio/x-raw");
    bool linked = false;
    if (media.startsWith(QLatin1String("video/"))) {
        ++videoStreamsSeen_;
        // The first video stream that can be linked is the one shown; further ones are just
        // counted.
        linked = !videoLinked_ && LinkVideo(Pad, caps, raw);
        if (linked && !videoLinked_)
            WatchVideoStart(Pad);
        videoLinked_ = videoLinked_ || linked;
    } else if (media.startsWith(QLatin1String("audio/"))) {
        linked = LinkAudio(Pad, caps, raw);
    }
    if (!linked)
        Log(QStringLiteral("Not rendering pin ") + PadName(Pad) + QStringLiteral(" (") + CapsText(caps) + QLatin1Char(')'));
}

namespace {

// The stream time of one demuxer pad's first segment, as an offset to the segment's start.
struct TTimeLineKeeper {
    // Points into the TPlayThread that added the probe, and is read again at each segment, as each
    // seek brings a new number.
    std::atomic<guint32>* SeekSeqnum = nullptr;
    // Becomes true with the pad's first usable time segment, whose offset is the measure for the
    // later ones.
    bool Known = false;
    gint64 Offset = 0;
};

} // namespace

// The demuxer's pad names end in the PID (video_0_0100); the tail of the file is read for it.
void TPlayThread::WatchVideoStart(GstPad* Pad)
{
    bool ok = false;
    // Hexadecimal as well: 0100 is PID 256.
    const int pid = PadName(Pad).section(QLatin1Char('_'), -1).toInt(&ok, 16);
    videoPid_ = ok ? pid : -1;
    // Decoded pictures (no demuxer of its own): the first one handed out is the start.
    if (!ok)
        videoStartBuffers_ = VideoStartPictures - 1;
    // The file tells it exactly, with the pictures the demuxer drops before the first PCR; the first
    // pictures handed out are the fall-back.
    if (const std::optional<double> lead =
            ok ? TPictureTimes::StartLead(FileNameBytes(settings_.FileName).toStdString(), pid, ownSourceUsed_ ? sourceStartByte_ : 0)
               : std::nullopt) {
        // Seconds to nanoseconds: a lead of 0.3 s is stored as 300,000,000.
        videoStart_ = std::llround(*lead * GST_SECOND);
        // The full count tells AwaitVideoStart that there is nothing to wait for.
        videoStartBuffers_ = VideoStartPictures;
        return;
    }
    // Events are watched besides the buffers, because a recording with fewer than sixteen pictures
    // ends the wait by its end of stream.
    gst_pad_add_probe(Pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      OnVideoStartBuffer, this, nullptr);
}

// Finds the earliest stream time among the first pictures. They come in decoding order, so the
// first to arrive need not be the first shown.
GstPadProbeReturn TPlayThread::OnVideoStartBuffer(GstPad* Pad, GstPadProbeInfo* Info, gpointer Self)
{
    auto* self = static_cast<TPlayThread*>(Self);
    // A seek of the player, or enough pictures: the start is known.
    if (self->seeks_.load() > 0 || self->videoStartBuffers_.load() >= VideoStartPictures)
        return GST_PAD_PROBE_REMOVE;
    if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(Info)) == GST_EVENT_EOS)
            self->videoStartBuffers_ = VideoStartPictures;
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    // The last segment sent on the pad, needed to turn the buffer's time into stream time.
    const TGstRef<GstEvent> event(gst_pad_get_sticky_event(Pad, GST_EVENT_SEGMENT, 0));
    if (!buffer || !event || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event.get(), &segment);
    guint64 time = 0;
    if (segment && segment->format == GST_FORMAT_TIME &&
        gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer), &time) > 0) {
        // Keeps the smallest time. A failed exchange loads the present value into earliest and the
        // test is made again; -1 stands for none yet.
        int64_t earliest = self->videoStart_.load();
        while ((earliest < 0 || int64_t(time) < earliest) && !self->videoStart_.compare_exchange_weak(earliest, int64_t(time))) {
        }
        // Raised after the time is stored, so whoever sees the full count also sees the start that
        // belongs to it.
        ++self->videoStartBuffers_;
    }
    return GST_PAD_PROBE_OK;
}

// Asked to seek before the start of its streams (to 0: a recording's clock runs ahead of its pictures and
// sound), the demuxer starts its segment where the streams start but gives that start the stream time asked
// for: every time after it, positions, frame times and I-picture reports, would lag the window's time line
// by the difference until the next seek. The segments of the player's seeks keep the stream time of the
// first one.
void TPlayThread::KeepTimeLine(GstPad* Pad)
{
    // One keeper for each pad. The probe owns it, and the function given with it deletes it when
    // the probe goes.
    auto* keeper = new TTimeLineKeeper;
    keeper->SeekSeqnum = &seekSeqnum_;
    gst_pad_add_probe(Pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnSegment, keeper,
                      [](gpointer Keeper) { delete static_cast<TTimeLineKeeper*>(Keeper); });
}

GstPadProbeReturn TPlayThread::OnSegment(GstPad*, GstPadProbeInfo* Info, gpointer Keeper)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(Info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
        return GST_PAD_PROBE_OK;
    auto* keeper = static_cast<TTimeLineKeeper*>(Keeper);
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    // Segments in another format, running backwards or without valid times pass unchanged.
    if (!segment || segment->format != GST_FORMAT_TIME || segment->rate <= 0 || !GST_CLOCK_TIME_IS_VALID(segment->start) ||
        !GST_CLOCK_TIME_IS_VALID(segment->time))
        return GST_PAD_PROBE_OK;
    // What has to be added to a time in the segment to get its stream time.
    const gint64 offset = gint64(segment->time) - gint64(segment->start);
    const guint32 seqnum = gst_event_get_seqnum(event);
    bool keepTime = false;
    if (!keeper->Known) {
        keeper->Known = true;
        // The first segment sets the rule and keeps its own stream time.
        keeper->Offset = offset;
    } else {
        // Only a segment that answers the player's last seek is put right, and not where its
        // stream time would become negative. With a first offset of 0, a segment starting at 0.5 s
        // that claims stream time 0 gets 0.5 s.
        keepTime = offset != keeper->Offset && seqnum == keeper->SeekSeqnum->load() && gint64(segment->start) + keeper->Offset >= 0;
    }
    // The demuxer ends its segments at the end of the clock; the last pictures lie after it and would be
    // cut off. The streams end by themselves.
    const bool openEnd = GST_CLOCK_TIME_IS_VALID(segment->stop);
    if (!keepTime && !openEnd)
        return GST_PAD_PROBE_OK;
    GstSegment kept;
    gst_segment_copy_into(segment, &kept);
    // Goes for first segments and for those after a seek alike.
    kept.stop = GST_CLOCK_TIME_NONE;
    if (keepTime)
        kept.time = guint64(gint64(segment->start) + keeper->Offset);
    GstEvent* replacement = gst_event_new_segment(&kept);
    // The sequence number ties the segment to its seek, so the replacement has to carry the same
    // one.
    gst_event_set_seqnum(replacement, seqnum);
    // The probe holds the event that it replaces: the old one is released and the new one put in
    // its place in the probe's info.
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(Info) = replacement;
    return GST_PAD_PROBE_OK;
}

// Null is a normal result: no parser fits, or it could not be added, and the callers then build
// the chain without one.
GstElement* TPlayThread::MakeParser(const GstCaps* Caps)
{
    const TGstRef<GstElementFactory> factory(BestFactory(GST_ELEMENT_FACTORY_TYPE_PARSER, Caps));
    if (!factory)
        return nullptr;
    GstElement* parser = gst_element_factory_create(factory.get(), nullptr);
    if (parser && !gst_bin_add(GST_BIN(pipeline_), parser)) {
        gst_object_unref(gst_object_ref_sink(parser));
        return nullptr;
    }
    return parser;
}

bool TPlayThread::NamedDecoderTakes(const QString& Named, GstCaps* Caps)
{
    if (Named.trimmed().isEmpty())
        return false;
    const TGstRef<GstElementFactory> factory(gst_element_factory_find(Named.trimmed().toUtf8().constData()));
    // An overlap with the stream's caps is enough. An unknown name gives false, like a decoder
    // that does not fit.
    return factory && gst_element_factory_can_sink_any_caps(factory.get(), Caps);
}

// The named decoder where it takes the stream, else the highest-ranked one that does.
GstElement* TPlayThread::MakeDecoder(const QString& Named, GstCaps* Caps, bool Video, GstElement* Preadded)
{
    if (!Named.isEmpty()) {
        if (NamedDecoderTakes(Named, Caps)) {
            // The element that AddNamedFilters put into the pipeline serves the first stream that
            // it fits. Once its input is linked, a further stream gets an element of its own, with
            // a generated name.
            if (Preadded && !IsPadLinked(Preadded, "sink"))
                return Preadded;
            return AddElement(Named.trimmed().toUtf8().constData(), QString());
        }
        Log(Named + QStringLiteral(" does not take ") + CapsText(Caps));
    }
    const TGstRef<GstElementFactory> factory(BestFactory(static_cast<GstElementFactoryListType>(
        GST_ELEMENT_FACTORY_TYPE_DECODER | (Video ? GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO : GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO)), Caps));
    // No installed decoder takes the stream; the caller leaves the pad unlinked.
    if (!factory)
        return nullptr;
    GstElement* decoder = gst_element_factory_create(factory.get(), nullptr);
    Log(QStringLiteral("Using decoder ") + QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory.get()))) +
        QStringLiteral(" for ") + CapsText(Caps));
    if (decoder && !gst_bin_add(GST_BIN(pipeline_), decoder)) {
        gst_object_unref(gst_object_ref_sink(decoder));
        return nullptr;
    }
    return decoder;
}

// Starts the elements of a finished chain and links the pad to it last. The chain must not be
// empty, and its first element needs a static pad named sink.
bool TPlayThread::StartChain(GstPad* Pad, const std::vector<GstElement*>& Chain)
{
    // Downstream first, so that no element pushes into one that is not running yet.
    for (auto e = Chain.rbegin(); e != Chain.rend(); ++e)
        gst_element_sync_state_with_parent(*e);
    const TGstRef<GstPad> sinkPad(gst_element_get_static_pad(Chain.front(), "sink"));
    // As soon as this link stands the demuxer can push, so everything behind it has to be running
    // already.
    const bool linked = gst_pad_link(Pad, sinkPad.get()) == GST_PAD_LINK_OK;
    Log((linked ? QStringLiteral("Connected ") : QStringLiteral("Failed to connected ")) + PadName(Pad) + QStringLiteral(" -> ") +
        ElementName(Chain.front()) + QStringLiteral(".sink"));
    return linked;
}

// Builds the way from a video pad to an appsink: for coded video queue, parser, detector and
// decoder, then for both kinds a converter and the sink. videoSink_ is set only when the pad is
// linked as well.
bool TPlayThread::LinkVideo(GstPad* Pad, const GstCaps* Caps, bool Raw)
{
    std::vector<GstElement*> chain;
    if (!Raw) {
        chain.push_back(AddElement("queue", QString()));
        if (chain.back())
            g_object_set(chain.back(), "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time", guint64(5 * GST_SECOND), nullptr);
        // A missing parser is left out, unlike the other elements, whose absence fails the chain.
        GstElement* parser = MakeParser(Caps);
        if (parser)
            chain.push_back(parser);
        // The detector reads coded frames, so it stands between parser and decoder; without a
        // named video decoder it is not used.
        if (detector_ && videoDecoder_)
            chain.push_back(detector_);
        const TGstRef<GstCaps> caps(gst_caps_copy(Caps));
        GstElement* decoder = MakeDecoder(videoDecoder_ ? settings_.GraphSettings.VideoFilter : QString(), caps.get(), true, videoDecoder_);
        if (!decoder)
            return false;
        ShowOnlyDecodablePictures(decoder, Caps);
        chain.push_back(decoder);
    }
    chain.push_back(AddElement("videoconvert", QString()));
    // The grabber, where there is one, is the sink and asks for YUY2. Otherwise a sink for BGRx is
    // made, four bytes per pixel, as FrameHandler copies them into a 32-bit QImage.
    GstElement* sink = grabber_;
    if (!sink) {
        sink = AddElement("appsink", QStringLiteral("Video Renderer"));
        if (sink)
            g_object_set(sink, "caps", TGstRef<GstCaps>(gst_caps_from_string("video/x-raw, format=(string)BGRx")).get(), nullptr);
    }
    chain.push_back(sink);
    // One test for all the elements above: AddElement returns null on failure, and none is used
    // for linking before this point.
    for (GstElement* e : chain)
        if (!e)
            return false;
    // sync lets each frame out at its time on the clock. One buffer at most waits in the sink, so
    // the decoder is held back instead of running ahead.
    g_object_set(sink, "sync", TRUE, "enable-last-sample", FALSE, "max-buffers", 1, nullptr);
    GstAppSinkCallbacks callbacks{};
    // Both callbacks lead to the same handler; the flag tells which of the two pull functions
    // applies. The preroll frame is the picture shown while paused.
    callbacks.new_preroll = [](GstAppSink* Sink, gpointer Self) { return OnAppSinkSample(GST_ELEMENT(Sink), Self, true); };
    callbacks.new_sample = [](GstAppSink* Sink, gpointer Self) { return OnAppSinkSample(GST_ELEMENT(Sink), Self, false); };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) {
            Log(QStringLiteral("Failed to connected ") + ElementName(chain[i]) + QStringLiteral(".src -> ") +
                ElementName(chain[i + 1]) + QStringLiteral(".sink"));
            return false;
        }
    }
    const bool linked = StartChain(Pad, chain);
    if (linked) {
        std::lock_guard guard(graphLock_);
        // Read by WaitForPreroll as the sign that a video stream is linked.
        videoSink_ = sink;
    }
    return linked;
}

GstElement* TPlayThread::AudioChain()
{
    // The chain is built for the first sound stream; each further one just gets another input of
    // the selector.
    if (selector_)
        return selector_;
    GstElement* selector = AddElement("input-selector", QStringLiteral("StreamSelect"));
    // Decoders may hand out planar samples, which the tempo element does not take.
    GstElement* interleave = AddElement("audioconvert", QString());
    GstElement* volume = AddElement("volume", QStringLiteral("BasicAudio"));
    // Optional: scaletempo keeps the pitch when the rate changes, and without the plug-in the
    // chain is built without it.
    GstElement* tempo = gst_element_factory_find("scaletempo") ? AddElement("scaletempo", QString()) : nullptr;
    GstElement* convert = AddElement("audioconvert", QString());
    GstElement* resample = AddElement("audioresample", QString());
    GstElement* sink = AudioDeviceAvailable() ? AddElement(AudioSinkFactoryName().toLatin1().constData(), QStringLiteral("Audio Renderer"))
                                              : AddElement("fakesink", QStringLiteral("Audio Renderer"));
    if (!selector || !interleave || !volume || !convert || !resample || !sink)
        return nullptr;
    // A fakesink does not wait for the clock by default and would let the sound rush through.
    if (!AudioDeviceAvailable())
        g_object_set(sink, "sync", TRUE, nullptr);
    std::vector<GstElement*> chain{selector, interleave, volume};
    if (tempo)
        chain.push_back(tempo);
    chain.insert(chain.end(), {convert, resample, sink});
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1]))
            return nullptr;
    // From the sink backwards, for the reason given in StartChain.
    for (auto e = chain.rbegin(); e != chain.rend(); ++e)
        gst_element_sync_state_with_parent(*e);
    std::lock_guard guard(graphLock_);
    // Set only when the whole chain stands. volume_ is what TakeVolume and SetAttenuation look
    // for.
    selector_ = selector;
    volume_ = volume;
    return selector;
}

// Connects one sound stream to an input of the shared selector, through a queue and a decoder
// where the data are coded. Each success adds an entry to audioPads_ and one to audioNames_, which
// have to stay parallel.
bool TPlayThread::LinkAudio(GstPad* Pad, const GstCaps* Caps, bool Raw)
{
    GstElement* selector = AudioChain();
    if (!selector)
        return false;
    std::vector<GstElement*> chain;
    if (!Raw) {
        chain.push_back(AddElement("queue", QString()));
        if (chain.back())
            g_object_set(chain.back(), "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time", guint64(5 * GST_SECOND), nullptr);
        const TGstRef<GstCaps> caps(gst_caps_copy(Caps));
        // A named decoder gets a parser in front where one fits. Otherwise decodebin does both,
        // and its output pad does not exist yet at this point.
        if (NamedDecoderTakes(settings_.GraphSettings.AudioFilter, caps.get())) {
            if (GstElement* parser = MakeParser(Caps))
                chain.push_back(parser);
            chain.push_back(MakeDecoder(settings_.GraphSettings.AudioFilter, caps.get(), false, audioDecoder_));
        } else {
            // The demuxer's caps do not tell the decoder (MPEG audio comes without its layer): decodebin
            // parses first and then picks one.
            if (!settings_.GraphSettings.AudioFilter.isEmpty())
                Log(settings_.GraphSettings.AudioFilter + QStringLiteral(" does not take ") + CapsText(caps.get()));
            chain.push_back(AddElement("decodebin", QString()));
        }
    } else {
        // Decoded sound needs a queue alone, which gives the stream a thread of its own.
        chain.push_back(AddElement("queue", QString()));
    }
    for (GstElement* e : chain)
        if (!e)
            return false;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1]))
            return false;
    // Asks the selector for a new input, which has to be given back if the stream cannot be
    // connected.
    const TGstRef<GstPad> owned(gst_element_request_pad_simple(selector, "sink_%u"));
    GstPad* selectorPad = owned.get();
    // Null for decodebin, which has no static output pad; that case goes the second way below.
    const TGstRef<GstPad> out(gst_element_get_static_pad(chain.back(), "src"));
    bool toSelector = false;
    if (out) {
        toSelector = selectorPad && gst_pad_link(out.get(), selectorPad) == GST_PAD_LINK_OK;
    } else if (selectorPad) {
        // decodebin: its decoded pad appears while the pipeline prerolls.
        g_signal_connect_data(chain.back(), "pad-added", G_CALLBACK(+[](GstElement*, GstPad* Decoded, gpointer Target) {
                                  // The first decoded pad takes the selector's input, and any
                                  // later one finds it linked and is left alone. The connection
                                  // holds a reference to that input, which the destroy function
                                  // releases.
                                  if (!gst_pad_is_linked(GST_PAD(Target)))
                                      gst_pad_link(Decoded, GST_PAD(Target));
                              }),
                              gst_object_ref(selectorPad), [](gpointer Target, GClosure*) { gst_object_unref(Target); },
                              GConnectFlags(0));
        // Counts as connected already, although the link is made only when the decoded pad
        // appears.
        toSelector = true;
    }
    if (!toSelector) {
        if (selectorPad)
            gst_element_release_request_pad(selector, selectorPad);
        return false;
    }
    const bool linked = StartChain(Pad, chain);
    std::lock_guard guard(graphLock_);
    audioPads_.push_back(selectorPad);  // the selection keeps its own reference
    // Added together with the pad, under one lock, so that the same index fits both lists.
    audioNames_.push_back(AudioStreamName(Pad));
    return linked;
}

bool TPlayThread::WaitForPreroll()
{
    const TGstRef<GstBus> bus(gst_element_get_bus(pipeline_));
    // PAUSED makes the data flow until each sink holds its first frame. The change usually goes on
    // in the background, so the loop below watches for its end.
    bool ok = gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    const auto deadline = std::chrono::steady_clock::now() + PrerollTimeout;
    while (ok) {
        // Waits at most 20 ms per round, so that the end of the thread and the deadline are
        // noticed soon. An end of stream taken here is no error: a short recording may be read to
        // its end during the preroll.
        const TGstRef<GstMessage> message(gst_bus_timed_pop_filtered(bus.get(), 20 * GST_MSECOND,
                                                                     static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
        if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gchar* got = nullptr;
            gst_message_parse_error(message.get(), &error, &got);
            const TGstRef<gchar> details(got);
            Log(GeneralError(QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message.get()))) + QStringLiteral(": ") +
                             QString::fromUtf8(error ? error->message : "") + QStringLiteral(" (") +
                             QString::fromUtf8(details ? details.get() : "") + QLatin1Char(')')));
            g_clear_error(&error);
            ok = false;
            break;
        }
        // The pipeline could reach PAUSED with its first sinks before the remaining pads are
        // there, so their end is waited for first.
        if (noMorePads_) {
            GstState state = GST_STATE_NULL;
            // A timeout of zero just asks for the state.
            if (gst_element_get_state(pipeline_, &state, nullptr, 0) == GST_STATE_CHANGE_SUCCESS && state == GST_STATE_PAUSED)
                break;
        }
        if (ending_ || std::chrono::steady_clock::now() > deadline) {
            Log(QStringLiteral("Timeout"));
            ok = false;
        }
    }
    std::lock_guard guard(graphLock_);
    // At least one stream, picture or sound, must have been linked; a prerolled pipeline alone is
    // not enough.
    return ok && (videoSink_ || selector_);
}

// ---- Frames (streaming thread) ----

GstFlowReturn TPlayThread::OnAppSinkSample(GstElement* Sink, gpointer Self, bool Preroll)
{
    const TGstRef<GstSample> sample(Preroll ? gst_app_sink_pull_preroll(GST_APP_SINK(Sink)) : gst_app_sink_pull_sample(GST_APP_SINK(Sink)));
    if (sample)
        static_cast<TPlayThread*>(Self)->FrameHandler(sample.get());
    // Reported as fine even without a sample, so that a single missing frame does not stop the
    // stream.
    return GST_FLOW_OK;
}

// Copies one decoded frame out of GStreamer's memory, works out its time, and leaves it for
// painting. Runs on the streaming thread, for preroll and played frames alike. The two formats
// stand for the two sinks that LinkVideo may use.
void TPlayThread::FrameHandler(GstSample* Sample)
{
    // Set by StopGraph and DestroyGraph; frames that come in after that are dropped.
    if (framesStopped_)
        return;
    GstBuffer* buffer = gst_sample_get_buffer(Sample);
    GstVideoInfo info;
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(Sample)))
        return;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return;
    const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // A row in memory may be longer than its pixels, so rows are found by the stride and copied
    // one by one.
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    double seconds = 0;
    if (const GstSegment* segment = gst_sample_get_segment(Sample); GST_BUFFER_PTS_IS_VALID(buffer) && segment) {
        guint64 t = 0;
        // The sign tells on which side of zero the stream time lies; t itself holds the distance.
        const int sign = gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME, FrameStart(buffer, segment, info), &t);
        seconds = double(PlayerTime(sign * int64_t(t))) / GST_SECOND;
        // Kept as stream time; TakeOpeningPosition converts it when it looks for the picture on
        // screen.
        lastFrameStart_ = sign * int64_t(t);
    }
    QImage paint;
    if (GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_YUY2) {
        std::lock_guard guard(frameLock_);
        // A frame at time 0 from this decoder is taken as the first after a seek, and the seek's
        // target becomes the offset for the frames that follow. The target counts in 100 ns, so
        // 50,000,000 gives 5 s.
        if (seconds == 0 && coreAvc_ && !ending_)
            decoderOffset_ = double(lastSeekTarget_.load()) / 10'000'000;
        TFrameSample& s = frameSample_;
        s.SampleTime = seconds + decoderOffset_;
        // Whole milliseconds, with times below zero held at 0 because the field is unsigned.
        player_.movieTimeFSG_ = static_cast<uint32_t>(std::max<int64_t>(0, std::llround(s.SampleTime * 1000)));
        const double fps = framesPerSecond_.load();
        s.FrameNumber = fps > 0 ? FrameNumberAt(s.SampleTime, fps) : 0;
        s.Width = width;
        s.Height = height;
        // YUY2 takes two bytes per pixel. The copy has no padding between its rows, whatever the
        // stride of the source.
        const int rowBytes = width * 2;
        s.Stream.resize(qsizetype(rowBytes) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(s.Stream.data() + qsizetype(y) * rowBytes, data + qsizetype(y) * stride, size_t(rowBytes));
        // Points into Stream and is valid during the event only; it is set back to null
        // afterwards.
        s.Buffer = reinterpret_cast<const uint8_t*>(s.Stream.constData());
        s.BufferSize = static_cast<int>(s.Stream.size());
        // The handler runs here on the streaming thread with frameLock_ held, so a GrabFrame from
        // another thread waits until it returns. A slow handler also holds up the decoder.
        if (player_.OnNewFrameEvent && !ending_)
            player_.OnNewFrameEvent(player_, &s);
        s.Buffer = nullptr;
        frameArrived_ = true;
        framePending_ = false;
        YuvToRgb24(width, height, s.Stream, paint);
    } else {
        // An image that could not be allocated is null, and the loop below then copies nothing.
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height && !image.isNull(); ++y)
            std::memcpy(image.scanLine(y), data + qsizetype(y) * stride, size_t(width) * 4);
        std::lock_guard guard(frameLock_);
        lastFrame_ = image;
        framePending_ = false;
        paint = image;
    }
    // The frame was mapped above and has to be unmapped on both ways; from here on only the copies
    // are used.
    gst_video_frame_unmap(&frame);

    // The slot holds one frame, the newest. If the player has not fetched the last one yet, it is
    // overwritten and no second post is made, so a slow window skips frames instead of piling them
    // up. The post shares the slot and does not need this object.
    std::shared_ptr<TPaintSlot> slot = paintSlot_;
    {
        std::lock_guard guard(slot->Lock);
        slot->Frame = paint;
        if (slot->Pending)
            return;
        slot->Pending = true;
    }
    Post([slot](TQuorvinPlayerCore& Player) {
        QImage image;
        {
            std::lock_guard guard(slot->Lock);
            image = slot->Frame;
            // Cleared under the lock that the frame was taken with, so a frame that comes later
            // makes a new post.
            slot->Pending = false;
        }
        Player.ThreadFrame(image);
    });
}

// Runs on the streaming thread for each frame that the detector reports. Times are in 100 ns units
// here, which is why TimeBase, in nanoseconds, is divided by 100.
GstFlowReturn TPlayThread::FrameTypeReported(int64_t& StartTime, int64_t&, TTSVideoFrameType FrameType)
{
    // The detector tells stream times; the list holds the player's.
    const int64_t start = StartTime >= 0 ? StartTime - TimeBase() / 100 : -1;
    if (FrameType == vft_I && start >= 0)
        iFrames_.Report(TIFrameList::GridPointShowing(start, frameDurationShared_.load()));
    return GST_FLOW_OK;
}

// ---- Running ----

void TPlayThread::EventAndPositionLoop()
{
    // The main work of the thread after a successful setup. Each round empties the bus, reads the
    // position, tells the player what has changed and then sleeps a few milliseconds. It ends when
    // ending_ is set.
    frameDurationShared_ = frameDuration_;
    const TGstRef<GstBus> bus(gst_element_get_bus(pipeline_));
    int postedSeeks = seeks_.load();
    int64_t reports = iFrames_.ReportCount();
    while (!ending_) {
        // Takes what is there without waiting. Errors and warnings are just logged, and an end of
        // stream does not end the loop, since the player may seek back.
        while (TGstRef<GstMessage> message{gst_bus_pop(bus.get())}) {
            bool endOfStream = false;
            HandleBusMessage(message.get(), endOfStream);
            if (endOfStream)
                Post([](TQuorvinPlayerCore& Player) { Player.ThreadEndOfMedia(); });
        }
        if (ending_)
            break;
        gint64 position = 0;
        // SeekTo and SetRate raise the count before and after their seek, so an equal number
        // around the query means that no seek began or ended meanwhile.
        const int seeks = seeks_.load();
        // A position read while the player seeks is left for the next poll.
        if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0 && seeks_.load() == seeks) {
            // Before the first picture (the sound may begin earlier, a seek may go there) the time line is at
            // that picture, the one on screen.
            const auto t = std::max(openedAt_.load(), static_cast<uint32_t>(FrameGridMs(std::max<int64_t>(0, PlayerTime(position)))));
            // Played on (no seek since the last position): a poll that came late may have skipped the frame
            // of an I picture, which still counts as reached.
            const bool played = seeks == postedSeeks && t > movieTime_;
            // After a seek the position is told again even when it is the old one: the player drops the
            // positions of before its seek.
            if (t != movieTime_ || seeks != postedSeeks) {
                const bool onIFrame = played ? iFrames_.InRingBetween(movieTime_, t) : iFrames_.InRing(t);
                movieTime_ = t;
                postedSeeks = seeks;
                // The count goes along, so that the player can tell a position from before its
                // last seek.
                Post([t, seeks](TQuorvinPlayerCore& Player) { Player.ThreadTimeCode(t, seeks); });
                // StopGraph may take the notifier away from the player's thread, so it is used
                // under the lock.
                std::lock_guard guard(graphLock_);
                if (iFrameThread_)
                    iFrameThread_->Signal(onIFrame);
            }
        }
        // A picture reported after the position passed it (a decoder running late) is told on its own.
        if (const int64_t count = iFrames_.ReportCount(); count != reports) {
            reports = count;
            Post([](TQuorvinPlayerCore& Player) { Player.ThreadIFramesReported(); });
        }
        std::unique_lock guard(wakeLock_);
        // Polls more often with the grabber in use. RequestEnd wakes the wait at once.
        wake_.wait_for(guard, std::chrono::milliseconds(grabberInUse_ ? 5 : 8), [this] { return ending_.load(); });
    }
}

// Rounds a time in nanoseconds down to the start of its frame, in whole milliseconds.
int64_t TPlayThread::FrameGridMs(gint64 Position) const
{
    // Guards the division while no frame duration is known.
    const int d = frameDuration_ > 0 ? frameDuration_ : 1;
    const double fps = framesPerSecond_.load();
    // Where the whole ms are only the rounding of the frame time (30 fps: 33 ms for 33.33), a grid of them
    // drifts off the frames: at 10 s it reads 9.999, a frame behind the picture. The grid is the frames',
    // each point at its whole ms, as the seeks take them.
    if (fps > 0 && std::abs(1000.0 / fps - d) < 1 && std::abs(1000.0 / fps - d) > 1e-9) {
        const double step = 1000.0 / fps;
        // Number of the frame that holds the position: at 30 fps, 40 ms is 1.2 frames, so frame 1
        // and 33 ms. The 1e-4 keeps a time a hair below a frame's start from falling to the frame
        // before.
        const auto index = static_cast<int64_t>(std::floor(double(Position) / GST_MSECOND / step + 1e-4));
        return std::llround(double(index) * step);
    }
    const int64_t ms = Position / GST_MSECOND;
    // The plain grid, where the milliseconds are exact: at 40 ms per frame 100 ms becomes 80.
    return (ms / d) * d;
}

// Sets EndOfStream to true but not back to false, so the caller starts it at false for each
// message.
void TPlayThread::HandleBusMessage(GstMessage* Message, bool& EndOfStream)
{
    switch (GST_MESSAGE_TYPE(Message)) {
    case GST_MESSAGE_EOS:
        EndOfStream = true;
        break;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING: {
        GError* error = nullptr;
        if (GST_MESSAGE_TYPE(Message) == GST_MESSAGE_ERROR)
            gst_message_parse_error(Message, &error, nullptr);
        else
            gst_message_parse_warning(Message, &error, nullptr);
        Log(GeneralError(QString::fromUtf8(error ? error->message : "")));
        // The error was handed over by the parse call and has to be freed here; g_clear_error
        // accepts null.
        g_clear_error(&error);
        break;
    }
    default:
        break;
    }
}

// ---- Teardown ----

void TPlayThread::RemoveAllFilters()
{
    // Empties the pipeline but keeps it, so that BuildGraph can fill it again. Used between two
    // attempts and in the teardown.
    Log(QStringLiteral("Removing all filters"));
    if (!pipeline_) {
        Log(QStringLiteral("Graph already removed"));
        return;
    }
    // Stops the streaming threads first, so that no callback runs while the elements are taken
    // out.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    {
        std::lock_guard guard(graphLock_);
        // These pointers hold no references. They are cleared before the elements go, so that no
        // other thread finds one that points to a removed element.
        source_ = demuxer_ = videoDecoder_ = audioDecoder_ = grabber_ = detector_ = videoSink_ = selector_ = volume_ = nullptr;
        sourceControl_ = nullptr;
        audioPads_.clear();
        audioNames_.clear();
    }
    // Takes a new iterator for each element, because a removal changes the list and makes the old
    // one invalid.
    for (int removed = 0;; ++removed) {
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline_));
        GValue item = G_VALUE_INIT;
        GstElement* element = nullptr;
        // The extra reference keeps the element alive past its removal, for the log lines below.
        if (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
            element = GST_ELEMENT(gst_object_ref(g_value_get_object(&item)));
        g_value_unset(&item);
        gst_iterator_free(it);
        if (!element)
            break;
        // The limit is tested before the removal, so 41 elements are taken out at most; the
        // reference just taken is given back.
        if (removed == MaxRemovals) {
            gst_object_unref(element);
            Log(QStringLiteral("Releasing: Aborted (deadlock)"));
            break;
        }
        const QString name = ElementName(element);
        Log(QStringLiteral("Try to remove ") + name);
        // The callback refers to this object, and the element may live on if somebody else still
        // holds it.
        if (TVROFrameTypeDetectClass* detect = TevaroFrameTypeDetector(element))
            detect->SetFrameTypeCallback(nullptr);
        const bool ok = gst_bin_remove(GST_BIN(pipeline_), element);
        Log(QStringLiteral("Removing filter:") + name + QStringLiteral(" : ") + (ok ? QStringLiteral("OK ") : QStringLiteral("Failed")));
        Log(QStringLiteral("Releasing: ") + name);
        // Without the reference held here; 0 means that the element is freed by the next line.
        const int remaining = static_cast<int>(GST_OBJECT_REFCOUNT_VALUE(element)) - 1;
        gst_object_unref(element);
        Log(QStringLiteral("Releasing: DONE [%1]").arg(remaining));
        // An element that stays in the bin would come up again in the next round.
        if (!ok)
            break;
    }
}

// Teardown at the end of Execute, also for a pipeline that was never completed. Frames and
// I-picture signals are stopped first, then the elements go, and the pipeline itself comes last.
void TPlayThread::DestroyGraph()
{
    Post([](TQuorvinPlayerCore& Player) { Player.ThreadClosed(); });
    Log(QStringLiteral("Destroying graph"));
    framesStopped_ = true;
    {
        std::unique_ptr<TIFrameThread> notifier;
        {
            std::lock_guard guard(graphLock_);
            // Moved out under the lock and destroyed outside it, so that waiting for that thread
            // does not hold up others who need graphLock_.
            notifier = std::move(iFrameThread_);
        }
        if (notifier) {
            Log(QStringLiteral("Destroying I-Frame thread"));
            notifier.reset();
            Log(QStringLiteral("I-Frame thread destroyed"));
        }
    }
    if (detector_) {
        Log(QStringLiteral("Releasing frame grabber filter"));
        TevaroFrameTypeDetector(detector_)->SetFrameTypeCallback(nullptr);
        Log(QStringLiteral("Frame type filter released"));
    }
    if (!pipeline_)
        return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    Log(QStringLiteral("MediaControl released"));
    RemoveAllFilters();
    GstElement* pipeline;
    {
        std::lock_guard guard(graphLock_);
        pipeline = pipeline_;
        // From here on PipelineRef gives nothing. A call that took its reference before keeps the
        // pipeline alive until it is done, and shows in the count below.
        pipeline_ = nullptr;
    }
    const int remaining = static_cast<int>(GST_OBJECT_REFCOUNT_VALUE(pipeline)) - 1;
    gst_object_unref(pipeline);
    Log(remaining == 0 ? QStringLiteral("Graph released") : QStringLiteral("Graph release failed %1").arg(remaining));
}

// ---- Operations from the player's thread ----

namespace {

// A reference to the pipeline taken under the lock, so that a call never holds it while GStreamer works.
TGstRef<GstElement> PipelineRef(std::mutex& Lock, GstElement* Pipeline)
{
    std::lock_guard guard(Lock);
    return TGstRef<GstElement>(Pipeline ? GST_ELEMENT(gst_object_ref(Pipeline)) : nullptr);
}

} // namespace

// Runs on the player's thread. The target is in the player's time, in 100 ns units; it is raised
// to the opening position if it lies before that, converted to stream time and sent as a flushing,
// accurate seek at the present rate.
void TPlayThread::SeekTo(int64_t Position100ns)
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    if (!ref)
        return;
    // Before the first picture shown lie only pictures that cannot be decoded (stragglers of a group the
    // capture began inside, its leading pictures): an accurate seek there would show them.
    Position100ns = std::max<int64_t>(Position100ns, int64_t(openedAt_.load()) * 10'000);
    // The first of two counts: a position read from now on does not pass the comparison in the
    // poll loop.
    ++seeks_;
    if (grabberInUse_) {
        lastSeekTarget_ = Position100ns;
        // Stays set until FrameHandler has taken the frame that the seek brings.
        framePending_ = true;
    }
    // A frame that starts a hair after a grid point (the remainder of the recording's 27 MHz clock, the
    // rounding of times) is the frame that point stands for: the seek goes that far into it, else it
    // would show the frame before.
    const gint64 position = StreamTime(std::max<int64_t>(0, Position100ns) * 100) + SeekLeeway;
    // The target 20,000,000 is 2 s, or 2,000,000,000 ns before the conversion and the leeway of
    // 100,000. If the pipeline refuses the seek no frame will come, so the mark is taken back.
    if (!SendSeek(ref.get(), rate_, position))
        framePending_ = false;
    // Counted before and after: a position polled while the seek was under way is stale either way.
    ++seeks_;
}

bool TPlayThread::SendSeek(GstElement* Pipeline, double Rate, gint64 Position)
{
    // The demuxer takes a seek to the place of its last one for no move: it flushes the pipeline but reads
    // nothing again, and the decoder, flushed, never shows a picture (a second seek to the last frame, the
    // cut editor's second pass at the end of an H.264 recording). A nanosecond on is a move, and the same
    // frame.
    if (Position == lastSeekPosition_)
        ++Position;
    // Remembers the place really sent, with the nanosecond added, so a third seek to the same
    // target differs from the second again.
    lastSeekPosition_ = Position;
    // No stop: the demuxer's would be the end of the clock, and the last pictures lie after it.
    GstEvent* seek = gst_event_new_seek(Rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        GST_SEEK_TYPE_SET, Position, GST_SEEK_TYPE_SET, GST_CLOCK_TIME_NONE);
    // Stored before the event is sent, because OnSegment compares it on the streaming thread while
    // the seek is still under way. Sending also gives the event away, so it cannot be asked
    // afterwards.
    seekSeqnum_ = gst_event_get_seqnum(seek);
    return gst_element_send_event(Pipeline, seek);
}

// Gives both times in 100 ns units, or false when there is no pipeline or no position; the
// arguments are then left as they were.
bool TPlayThread::Positions(int64_t& Current, int64_t& Stop) const
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    gint64 current = 0, duration = 0;
    if (!ref || !gst_element_query_position(ref.get(), GST_FORMAT_TIME, &current))
        return false;
    // The end that TakePicturesEnd found goes first and is in the player's time already. The
    // pipeline's own duration is the second choice, and the position itself the last.
    if (durationNs_.load() >= 0)
        duration = durationNs_.load();
    else if (gst_element_query_duration(ref.get(), GST_FORMAT_TIME, &duration))
        duration = PlayerTime(duration);
    else
        duration = PlayerTime(current);
    // Held at the opening position, like the positions that the poll loop tells.
    Current = std::max<int64_t>(int64_t(openedAt_.load()) * GST_MSECOND, PlayerTime(current)) / 100;
    Stop = std::max<int64_t>(0, duration) / 100;
    return true;
}

void TPlayThread::RunGraph()
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    // Asks for the state and does not wait for it; GraphRunning counts a change to PLAYING that is
    // still under way.
    if (ref && !ending_)
        gst_element_set_state(ref.get(), GST_STATE_PLAYING);
}

// Logs the result of the request. The pipeline may reach PAUSED later, as the state is not waited
// for.
void TPlayThread::PauseGraph()
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    if (!ref || ending_)
        return;
    const bool ok = gst_element_set_state(ref.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    Log(ok ? QStringLiteral("MediaControl paused") : QStringLiteral("MediaControl pause failed"));
    if (settings_.ActivateFrameTypeDetect)
        iFrames_.MergeIFrameReports();
}

// Stops in the order notifier, detector, frames, pipeline, so that nothing is reported from a
// graph that is being stopped. The elements stay in place; DestroyGraph removes them.
void TPlayThread::StopGraph()
{
    if (ending_)
        return;
    {
        std::unique_ptr<TIFrameThread> notifier;
        {
            std::lock_guard guard(graphLock_);
            // The notifier is destroyed at the end of the outer block, after graphLock_ has been
            // released.
            notifier = std::move(iFrameThread_);
        }
    }
    GstElement* detector;
    {
        std::lock_guard guard(graphLock_);
        detector = detector_;
    }
    if (detector)
        TevaroFrameTypeDetector(detector)->SetFrameTypeCallback(nullptr);
    // Set before the state changes: a frame that the change still pushes out is dropped. It is not
    // set back here, so no more frames are handled afterwards.
    framesStopped_ = true;
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    if (!ref)
        return;
    Log(QStringLiteral("Stopping MediaControl"));
    // READY stops the data flow and leaves the elements in the pipeline.
    const bool ok = gst_element_set_state(ref.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    Log(ok ? QStringLiteral("MediaControl stopped") : QStringLiteral("MediaControl stop failed"));
}

bool TPlayThread::GraphRunning() const
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    if (!ref)
        return false;
    GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    // Waits up to 100 ms for a change under way to finish.
    gst_element_get_state(ref.get(), &state, &pending, 100 * GST_MSECOND);
    // During a change the target counts: on the way from PAUSED to PLAYING the graph is running,
    // on the way back it is not.
    return (pending == GST_STATE_VOID_PENDING ? state : pending) == GST_STATE_PLAYING;
}

bool TPlayThread::GraphStopped() const
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    // No pipeline counts as stopped, so a caller that waits for the stop does not wait in vain.
    if (!ref)
        return true;
    GstState state = GST_STATE_NULL;
    gst_element_get_state(ref.get(), &state, nullptr, 100 * GST_MSECOND);
    // GStreamer orders its states NULL, READY, PAUSED, PLAYING, so this covers the first two.
    return state <= GST_STATE_READY;
}

// Index is the place in Streams, and the entry's own Index the place in audioPads_. True only if
// the selector reports the wanted pad as active afterwards. Count must not exceed the sixteen
// entries of the table.
bool TPlayThread::SelectAudioStream(int Index, std::array<TAudioStreamInfo, 16>& Streams, int Count)
{
    std::lock_guard guard(graphLock_);
    if (!selector_ || Index < 0 || Index >= Count)
        return false;
    const TAudioStreamInfo& entry = Streams[static_cast<size_t>(Index)];
    if (entry.Index < 0 || entry.Index >= static_cast<int>(audioPads_.size()))
        return false;
    Log(QStringLiteral("Switching audio to stream") + QString::number(entry.Index) + QLatin1Char(' ') + entry.Name);
    g_object_set(selector_, "active-pad", audioPads_[static_cast<size_t>(entry.Index)], nullptr);
    GstPad* got = nullptr;
    // Read back instead of assumed, since the selector has the last word on which pad is active.
    g_object_get(selector_, "active-pad", &got, nullptr);
    const TGstRef<GstPad> active(got);
    for (int i = 0; i < Count; ++i) {
        TAudioStreamInfo& e = Streams[static_cast<size_t>(i)];
        // Every entry is set from the pad read back, so the table shows one enabled stream at
        // most, even after a refused switch.
        e.Enabled = e.Index >= 0 && e.Index < static_cast<int>(audioPads_.size()) && audioPads_[static_cast<size_t>(e.Index)] == active.get();
    }
    return active.get() == audioPads_[static_cast<size_t>(entry.Index)];
}

// Attenuation counts in hundredths of a decibel: 0 is full volume, -2000 is 20 dB down. Returns
// the value in effect after the change, or the one passed in when there is no volume element.
int TPlayThread::SetAttenuation(int Attenuation)
{
    std::lock_guard guard(graphLock_);
    if (!volume_)
        return Attenuation;
    // The element wants a linear factor: -2000 gives 10 to the power of -1, which is 0.1.
    g_object_set(volume_, "volume", std::pow(10.0, Attenuation / 2000.0), nullptr);
    gdouble value = 0;
    g_object_get(volume_, "volume", &value, nullptr);
    // The way back from the factor: 0.1 gives -2000. Silence has no logarithm and is reported as
    // -10,000, which is also the lowest value returned.
    return value > 0 ? std::max(-10'000, static_cast<int>(std::nearbyint(2000 * std::log10(value)))) : -10'000;
}

// Changes the speed by a seek to the present position with the new rate, and returns the rate in
// effect. A rate of zero or below is refused, as there is no playing backwards.
double TPlayThread::SetRate(double Rate)
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    if (!ref || Rate <= 0)
        return rate_;
    gint64 position = 0;
    // The position comes from the pipeline and goes back to it, so unlike in SeekTo it needs no
    // conversion.
    gst_element_query_position(ref.get(), GST_FORMAT_TIME, &position);
    ++seeks_;
    // The rate a pipeline accepts is the one of its seek; it has no rate to read back before it plays.
    if (SendSeek(ref.get(), Rate, position))
        rate_ = Rate;
    // Two counts as in SeekTo, so that positions polled during the change are dropped.
    ++seeks_;
    return rate_;
}

// Gives the last picture as a 24-bit image, from the grabber's YUY2 sample or from the normal
// sink's frame. Which of the two is filled depends on the sink in use, so FromGrabber has to fit
// the graph; false when that source has no picture yet.
bool TPlayThread::GrabFrame(QImage& Bitmap, bool FromGrabber)
{
    std::lock_guard guard(frameLock_);
    if (FromGrabber) {
        if (!frameArrived_)
            return false;
        return YuvToRgb24(frameSample_.Width, frameSample_.Height, frameSample_.Stream, Bitmap);
    }
    if (lastFrame_.isNull())
        return false;
    // Makes a converted copy, so the caller's image does not change with the next frame.
    Bitmap = lastFrame_.convertToFormat(QImage::Format_RGB888);
    return true;
}

QString TPlayThread::GetFilterNames() const
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    if (!ref)
        return QString();
    QStringList names;
    // The sorted iterator goes from the sinks to the sources; the names are put in front one by
    // one, so the text starts with the source.
    GstIterator* it = gst_bin_iterate_sorted(GST_BIN(ref.get()));
    GValue item = G_VALUE_INIT;
    // Ends at whatever is not OK. A change of the bin during the walk ends it as well, and the
    // list then holds the names found so far.
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        names.prepend(ElementName(GST_ELEMENT(g_value_get_object(&item))));
        // The value is used again for the next element and has to give up the present one first.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return names.join(QStringLiteral("\r\n")).trimmed();
}

QString TPlayThread::FilterPropertiesText(const QString& Name) const
{
    const TGstRef<GstElement> ref = PipelineRef(graphLock_, pipeline_);
    if (!ref)
        return QString();
    // Comes with a reference of its own, so the element stays valid while its properties are read,
    // even if the graph is taken down meanwhile.
    const TGstRef<GstElement> element(gst_bin_get_by_name(GST_BIN(ref.get()), Name.toUtf8().constData()));
    if (!element)
        return QString();
    QStringList lines;
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element.get()), &count);
    for (guint i = 0; i < count; ++i) {
        // Write-only properties have no value to show.
        if (!(specs[i]->flags & G_PARAM_READABLE))
            continue;
        GValue value = G_VALUE_INIT;
        // The value has to carry the property's type before it is filled, and is cleared again in
        // each round.
        g_value_init(&value, specs[i]->value_type);
        g_object_get_property(G_OBJECT(element.get()), specs[i]->name, &value);
        lines << QString::fromUtf8(specs[i]->name) + QStringLiteral(" = ") +
                     QString::fromUtf8(TGstRef<gchar>(g_strdup_value_contents(&value)).get());
        g_value_unset(&value);
    }
    // Frees the array alone; the descriptions in it belong to the element's class.
    g_free(specs);
    return lines.join(QLatin1Char('\n'));
}

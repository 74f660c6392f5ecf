#include "media/QuorvinPlayerCore.h"

#include "media/PlayThread.h"
#include "media/YuvToRgb.h"
#include "platform/FailureText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <cstdlib>

namespace {

int64_t RoundHalfEven(double Value)
{
    return static_cast<int64_t>(std::nearbyint(Value));
}

} // namespace

int VolumeToAttenuation(int Volume)
{
    if (Volume <= 0)
        return -10'000;
    if (Volume >= 100)
        return 0;
    const int64_t a = RoundHalfEven(2000.0 * std::log10(Volume / 100.0));
    return static_cast<int>(a < -10'000 ? -10'000 : a > 0 ? 0 : a);
}

int AttenuationToVolume(int Attenuation)
{
    return static_cast<int>(RoundHalfEven(100.0 * std::pow(10.0, Attenuation / 2000.0)));
}

TQuorvinPlayerCore::TQuorvinPlayerCore() = default;

TQuorvinPlayerCore::~TQuorvinPlayerCore()
{
    // The threads must be gone before the members they reach.
    if (thread_) {
        thread_->RequestEnd();
        thread_->Join();
        thread_.reset();
    }
    for (std::unique_ptr<TPlayThread>& thread : abandoned_)
        thread->Join();
}

// ---- Properties ----

void TQuorvinPlayerCore::ApplyGraphOptions(const TPlayerGraphOptions& Options)
{
    graphSettings_.Assign(Options.GraphSettings);
    useTevaroFileSource_ = Options.UseTevaroFileSource;
    activateBitmapSampling_ = Options.ActivateBitmapSampling;
}

TPlayerGraphOptions TQuorvinPlayerCore::GraphOptions() const
{
    TPlayerGraphOptions options;
    options.GraphSettings = graphSettings_;
    options.UseTevaroFileSource = useTevaroFileSource_;
    options.ActivateBitmapSampling = activateBitmapSampling_;
    return options;
}

void TQuorvinPlayerCore::SetEmptyCaption(const QString& Value)
{
    emptyCaption_ = Value;
    Repaint();
}

void TQuorvinPlayerCore::SetKeepAspectRatio(bool Value)
{
    keepAspectRatio_ = Value;
    Repaint();
}

void TQuorvinPlayerCore::SetForceAspectRatio(TForcedAspectRatioType Value)
{
    forceAspectRatio_ = Value;
    Repaint();
}

void TQuorvinPlayerCore::SetFullscreen(bool Value)
{
    if (Value == fullscreen_)
        return;
    fullscreen_ = Value;
    ApplyFullscreen(Value);
}

void TQuorvinPlayerCore::SetVolume(int Value)
{
    if (!thread_) {
        volume_ = Value;
        return;
    }
    if (!hasVolume_)
        return;
    volume_ = AttenuationToVolume(thread_->SetAttenuation(VolumeToAttenuation(Value)));
}

void TQuorvinPlayerCore::SetPlaybackRate(double Value)
{
    if (!hasRate_ || !thread_) {
        playbackRate_ = 1.0;
        return;
    }
    if (Value == playbackRate_)
        return;
    // The pipeline does not play backwards.
    const double rate = std::abs(Value);
    playbackRate_ = thread_->SetRate(rate);
}

// ---- Operations ----

void TQuorvinPlayerCore::Play()
{
    if (fileName_.isEmpty() || !QFileInfo::exists(fileName_))
        return;
    if (isOpen_ && thread_) {
        Log(QStringLiteral("Resuming playback"));
        thread_->RunGraph();
        return;
    }
    if (thread_)
        return;
    if (OnOpenDebugFileEvent) {
        QString text;
        OnOpenDebugFileEvent(*this, text);
        if (!text.isEmpty())
            Log(text);
    }
    Log(QStringLiteral("File: ") + fileName_);
    Log(QStringLiteral("INIT PLAYBACK"));
    movieTime_ = 0;
    movieDuration_ = 0;
    movieResolutionX_ = movieResolutionY_ = 0;
    movieFramePerSecond_ = 0;
    movieAspectRatio_ = 1.0;
    failure_ = {};
    statusText_ = QStringLiteral("Building graph");
    building_ = true;
    stage_ = pst_None;
    hasVolume_ = hasRate_ = false;
    audioStreams_.fill(TAudioStreamInfo());
    audioStreamCount_ = 0;
    iFrameSearch_ = false;
    Repaint();
    Log(QStringLiteral("Creating playback thread"));

    TPlayThreadSettings settings;
    settings.FileName = fileName_;
    settings.GraphSettings = graphSettings_;
    settings.UseTevaroFileSource = useTevaroFileSource_;
    settings.ActivateBitmapSampling = activateBitmapSampling_;
    settings.ActivateFrameTypeDetect = activateFrameTypeDetect_;
    settings.ForceFramePerSecond = forceFramePerSecond_;
    settings.Volume = volume_;
    settings.ControlSize = ClientSize();
    thread_ = std::make_unique<TPlayThread>(*this, mailbox_, ++threadGeneration_, std::move(settings));
    thread_->Start();
    // The UI stays responsive while the pipeline is built; the play thread's calls arrive meanwhile.
    if (building_) {
        QEventLoop loop;
        buildingDone_ = [&loop] { loop.quit(); };
        loop.exec();
        buildingDone_ = nullptr;
    }
    Repaint();
}

void TQuorvinPlayerCore::Pause()
{
    if (!isOpen_ || !thread_)
        return;
    thread_->PauseGraph();  // merges the I-picture reports
}

void TQuorvinPlayerCore::Close()
{
    if (!thread_)
        return;
    Log(QStringLiteral("Stopping"));
    if (isOpen_) {
        Log(QStringLiteral("Stopping playback thread"));
        if (!thread_->GraphStopped()) {
            Log(QStringLiteral("MediaControl execute stop"));
            thread_->StopGraph();
            Log(QStringLiteral("Playback thread stopped"));
        }
    }
    Log(QStringLiteral("Terminating playback thread"));
    thread_->RequestEnd();
    // Up to 30 rounds of 100 ms, the thread's queued calls handled meanwhile (its last one ends it here).
    int rounds = 0;
    while (thread_ && rounds < CloseRounds) {
        QCoreApplication::processEvents();
        if (!thread_ || thread_->WaitFinished(100))
            break;
        ++rounds;
    }
    if (thread_ && !thread_->WaitFinished(0)) {
        // A pipeline that does not stop (a file on a device that hangs) does not hold the window: the thread is
        // left to end on its own and joined when the player goes.
        Log(QStringLiteral("Playback thread did not end"));
        abandoned_.push_back(std::move(thread_));
        ReleaseThread(false);
    } else {
        EndThread();
    }
    Log(QStringLiteral("Playback thread terminated (%1)").arg(rounds));
}

void TQuorvinPlayerCore::EndThread()
{
    if (thread_)
        ReleaseThread(true);
}

void TQuorvinPlayerCore::ReleaseThread(bool Join)
{
    if (Join && thread_) {
        thread_->RequestEnd();
        thread_->Join();
    }
    ++threadGeneration_;  // what the thread queued is not delivered any more
    DrainThreadLog();
    thread_.reset();
    isOpen_ = false;
    building_ = false;
    stage_ = pst_None;
    iFrameSearch_ = false;
    CloseDebugLog();
    if (buildingDone_)
        buildingDone_();
    Repaint();
}

double TQuorvinPlayerCore::GridStep() const
{
    if (frameDuration_ <= 0)
        return 0;
    // The frame time of the rate where the whole ms is only its rounding (30 fps: 33.33 ms, not 33):
    // a grid of whole ms drifts off the frames, and a step of one frame may show the same picture.
    if (movieFramePerSecond_ > 0 && std::abs(1000.0 / movieFramePerSecond_ - frameDuration_) < 1)
        return 10'000'000.0 / movieFramePerSecond_;
    return frameDuration_ * 10'000.0;
}

int64_t TQuorvinPlayerCore::OnFrameGrid(int64_t Ticks) const
{
    const double frame = GridStep();
    if (frame <= 0)
        return Ticks;
    return std::llround(double(RoundHalfEven(double(Ticks) / frame)) * frame);
}

void TQuorvinPlayerCore::SeekToMs(uint32_t Ms)
{
    if (!isOpen_ || !thread_)
        return;
    int64_t target = OnFrameGrid(int64_t(Ms) * 10'000);
    // Past the end there is no picture to show: the pipeline would wait there for one, and the preview
    // would stick. The last frame's place is the end.
    const double frame = GridStep();
    if (movieDuration_ > 0 && frame > 0)
        while (target > 0 && target >= int64_t(movieDuration_) * 10'000)
            target = OnFrameGrid(target - std::llround(frame));
    thread_->SeekTo(target);
}

uint32_t TQuorvinPlayerCore::PositionShowing(double FrameStart) const
{
    const double ticks = std::max(0.0, FrameStart) * 10'000'000;
    const double frame = GridStep();
    // A seek shows the frame that the position falls in: the first grid point at or after the frame's start
    // (a thousandth of a frame of leeway for the rounding of its time).
    const double at = frame > 0 ? std::ceil(ticks / frame - 1e-3) * frame : ticks;
    return static_cast<uint32_t>(std::llround(at / 10'000));
}

void TQuorvinPlayerCore::SeekRelative(int64_t DeltaMs)
{
    if (!isOpen_ || !thread_)
        return;
    int64_t current = 0, stop = 0;
    if (!thread_->Positions(current, stop))
        return;
    int64_t target = current + DeltaMs * 10'000;
    // On the frame grid, as SeekToMs: frame times of 30 fps are no whole ms, and a step from a position
    // just below a grid point would otherwise land on the frame it started from.
    target = OnFrameGrid(target);
    if (target < 0)
        target = 0;
    if (target > stop)
        target = stop;
    thread_->SeekTo(target);
}

void TQuorvinPlayerCore::StepFrames(int N)
{
    SeekRelative(int64_t(N) * frameDuration_);
}

void TQuorvinPlayerCore::NextFrame()
{
    if (!isOpen_ || frameDuration_ <= 0)
        return;
    SeekRelative(frameDuration_);
    QCoreApplication::processEvents();
}

void TQuorvinPlayerCore::PreviousFrame()
{
    if (!isOpen_ || frameDuration_ <= 0)
        return;
    SeekRelative(-frameDuration_);
}

void TQuorvinPlayerCore::MergeIFrames()
{
    if (thread_)
        thread_->IFrames().MergeIFrameReports();
}

std::vector<int64_t> TQuorvinPlayerCore::IFrameTimes() const
{
    return thread_ ? thread_->IFrames().Times() : std::vector<int64_t>();
}

void TQuorvinPlayerCore::NextIFrame()
{
    if (!thread_ || !isOpen_ || frameDuration_ <= 0)
        return;
    if (!activateFrameTypeDetect_) {
        SeekRelative(frameDuration_);
        return;
    }
    MergeIFrames();
    const std::optional<int64_t> next = thread_->IFrames().Next(movieTime_);
    if (next && std::llabs(int64_t(movieTime_) - *next) < 3000) {
        thread_->SeekTo(*next * 10'000);
        QCoreApplication::processEvents();
        IFrameHandling();
        return;
    }
    // Not known yet: play until the detector has seen the next one.
    Mute(true);
    iFrameSearchStart_ = movieTime_;
    thread_->RunGraph();
    iFrameSearch_ = true;
}

void TQuorvinPlayerCore::PreviousIFrame()
{
    if (!thread_ || !isOpen_ || frameDuration_ <= 0)
        return;
    if (thread_->GraphRunning())
        thread_->PauseGraph();
    if (!activateFrameTypeDetect_) {
        SeekRelative(-frameDuration_);
        return;
    }
    MergeIFrames();
    const std::optional<int64_t> previous = thread_->IFrames().Previous(movieTime_);
    if (previous && std::llabs(int64_t(movieTime_) - *previous) < 3000) {
        thread_->SeekTo(*previous * 10'000);
        QCoreApplication::processEvents();
        IFrameHandling();
    }
}

void TQuorvinPlayerCore::IFrameHandling()
{
    if (iFrameSearch_ && thread_) {
        MergeIFrames();
        // Only a picture after the start ends the search: a mark of the picture it started on can still be
        // under way. The pause takes effect some frames after the picture was reached, and the picture may
        // have been reported only after the position passed it: the search ends on the picture, by a seek.
        const std::optional<int64_t> reached = thread_->IFrames().FirstAfter(iFrameSearchStart_, movieTime_);
        if (reached) {
            iFrameSearch_ = false;
            thread_->PauseGraph();
            Mute(false);
            thread_->SeekTo(*reached * 10'000);
            movieTime_ = static_cast<uint32_t>(*reached);
            if (OnStoppedAtIFrameEvent)
                OnStoppedAtIFrameEvent(*this, iFrameSearchStart_, movieTime_);
        }
    }
    if (OnIFrameEvent)
        OnIFrameEvent(*this, 0);
}

void TQuorvinPlayerCore::SelectAudioStream(int N)
{
    if (!isOpen_ || !thread_ || audioStreamCount_ <= 1)
        return;
    thread_->SelectAudioStream(N, audioStreams_, audioStreamCount_);
}

bool TQuorvinPlayerCore::Mute(bool On)
{
    if (On) {
        if (!muted_) {
            mutedVolume_ = volume_;
            SetVolume(0);
            muted_ = true;
        }
    } else if (muted_) {
        // Only a volume that Mute took is given back: an unmute of a player that was never muted would
        // otherwise silence it.
        SetVolume(mutedVolume_);
        muted_ = false;
    }
    return true;
}

bool TQuorvinPlayerCore::GrabFrame(QImage& Bitmap)
{
    if (!thread_)
        return false;
    const bool wasRunning = thread_->GraphRunning();
    if (wasRunning)
        thread_->PauseGraph();
    const bool ok = thread_->GrabFrame(Bitmap, activateBitmapSampling_ && thread_->GrabberInUse());
    if (wasRunning)
        thread_->RunGraph();
    return ok;
}

bool TQuorvinPlayerCore::FrameSampleToBitmap(const QByteArray& Stream, int Width, int Height, int Scale, QImage& Bitmap)
{
    return ::FrameSampleToBitmap(Stream, Width, Height, Scale, Bitmap);
}

bool TQuorvinPlayerCore::SetVideoVisible(bool Visible)
{
    if (!thread_ || videoStreamCount_ <= 0)
        return false;
    videoVisible_ = Visible;
    Repaint();
    return true;
}

bool TQuorvinPlayerCore::IsFrameReady() const
{
    return !thread_ || !thread_->FramePending();
}

QString TQuorvinPlayerCore::GetFilterNames() const
{
    return thread_ ? thread_->GetFilterNames() : QString();
}

QString TQuorvinPlayerCore::FilterPropertiesText(const QString& Name) const
{
    return thread_ ? thread_->FilterPropertiesText(Name) : QString();
}

QString TQuorvinPlayerCore::MsToTimeText(int64_t Ms)
{
    const int64_t hours = (Ms / 3'600'000) % 100;
    const int64_t minutes = (Ms / 60'000) % 60;
    const int64_t seconds = (Ms / 1000) % 60;
    const int64_t millis = Ms % 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

int64_t TQuorvinPlayerCore::TimeTextToPts(const QString& Text, bool* Ok)
{
    if (Ok)
        *Ok = true;
    if (Text.size() < 12)
        return 0;
    bool ok[4] = {};
    const int64_t h = Text.mid(0, 2).toLongLong(&ok[0]);
    const int64_t m = Text.mid(3, 2).toLongLong(&ok[1]);
    const int64_t s = Text.mid(6, 2).toLongLong(&ok[2]);
    const int64_t ms = Text.mid(9, 3).toLongLong(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3])) {
        if (Ok)
            *Ok = false;
        return 0;
    }
    return (h * 3'600'000 + m * 60'000 + s * 1000 + ms) * 90;
}

void TQuorvinPlayerCore::ShowErrorText(const QString& Text)
{
    failure_ = QtFailure(Text);
    Repaint();
}

QRect TQuorvinPlayerCore::VideoRect(const QSize& Size) const
{
    const QRect area(QPoint(0, 0), Size);
    if (!keepAspectRatio_ || movieResolutionX_ <= 0 || movieResolutionY_ <= 0 || Size.isEmpty())
        return area;
    double r;
    switch (forceAspectRatio_) {
    case fart_1to1: r = 1.0; break;
    case fart_4to3: r = 4.0 / 3.0; break;
    case fart_16to9: r = 16.0 / 9.0; break;
    default: r = double(movieResolutionX_) / movieResolutionY_; break;
    }
    const double areaRatio = double(Size.width()) / Size.height();
    if (r > areaRatio) {
        const int h = std::min(Size.height(), static_cast<int>(RoundHalfEven(Size.width() / r)));
        return QRect(0, (Size.height() - h) / 2, Size.width(), h);
    }
    const int w = std::min(Size.width(), static_cast<int>(RoundHalfEven(Size.height() * r)));
    return QRect((Size.width() - w) / 2, 0, w, Size.height());
}

// ---- Debug log ----

void TQuorvinPlayerCore::Log(const QString& Text)
{
    if (!debug_ || debugFileName_.isEmpty())
        return;
    if (!debugFile_) {
        auto file = std::make_unique<QFile>(debugFileName_);
        const bool existed = file->exists();
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
            return;  // the log never fails the player
        if (!existed)
            file->write("\xFF\xFE", 2);
        debugFile_ = std::move(file);
    }
    const QString stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    const QString blanks(stamp.size(), QLatin1Char(' '));
    const QStringList lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += (i == 0 ? stamp : blanks) + QStringLiteral(": ") + lines[i] + QStringLiteral("\r\n");
    const QByteArray bytes(reinterpret_cast<const char*>(out.utf16()), out.size() * 2);
    debugFile_->write(bytes);
    debugFile_->flush();
}

void TQuorvinPlayerCore::CloseDebugLog()
{
    debugFile_.reset();
}

// ---- The play thread's calls ----

void TQuorvinPlayerCore::QueueThreadLog(const QString& Text)
{
    std::lock_guard guard(threadLogLock_);
    threadLog_ << Text;
}

void TQuorvinPlayerCore::DrainThreadLog()
{
    QStringList lines;
    {
        std::lock_guard guard(threadLogLock_);
        lines.swap(threadLog_);
    }
    for (const QString& line : lines)
        Log(line);
}

void TQuorvinPlayerCore::ThreadStage(int Stage)
{
    stage_ = Stage;
    Repaint();
}

void TQuorvinPlayerCore::ThreadStatusText(const QString& Text)
{
    statusText_ = Text;
    Repaint();
}

void TQuorvinPlayerCore::ThreadBuildingDone()
{
    building_ = false;
    if (buildingDone_)
        buildingDone_();
}

void TQuorvinPlayerCore::ThreadCouldNotPlay(const QString& Text)
{
    if (OnCouldNotPlayEvent)
        OnCouldNotPlayEvent(*this, Text);
}

void TQuorvinPlayerCore::ThreadCouldNotRender(const QString& Text, bool& Retry, int RetryCount)
{
    Retry = false;
    if (OnCouldNotRenderEvent)
        OnCouldNotRenderEvent(*this, Text, Retry, RetryCount);
    if (Retry) {
        statusText_ = QStringLiteral("Building graph retry: %1").arg(RetryCount + 1);
        Repaint();
    }
}

void TQuorvinPlayerCore::ThreadOpened(const TMediaFacts& Facts)
{
    movieDuration_ = static_cast<uint32_t>(std::max<int64_t>(0, Facts.DurationMs));
    movieResolutionX_ = Facts.Width;
    movieResolutionY_ = Facts.Height;
    movieAspectRatio_ = Facts.Height > 0 ? double(Facts.Width) / Facts.Height : 1.0;
    movieFramePerSecond_ = Facts.FramesPerSecond;
    frameDuration_ = Facts.FrameDurationMs;
    videoStreamCount_ = Facts.VideoStreamCount;
    audioStreamCount_ = Facts.AudioStreamCount;
    audioStreams_ = Facts.AudioStreams;
    hasVolume_ = Facts.HasVolume;
    hasRate_ = Facts.HasRate;
    playbackRate_ = Facts.PlaybackRate;
    // The position the thread polls from now on changes only when the player moves: at 0, a host that asks
    // for the place right after opening would be told one where the player is not.
    movieTime_ = Facts.PositionMs;
    isOpen_ = true;
    if (OnOpenMediaEvent)
        OnOpenMediaEvent(*this);
}

void TQuorvinPlayerCore::ThreadTimeCode(uint32_t Ms, int SeekCount)
{
    // Polled before a seek that was made since: the position is no longer where the player is.
    if (thread_ && SeekCount != thread_->SeekCount())
        return;
    if (Ms == movieTime_)
        return;
    movieTime_ = Ms;
    if (OnNewTimeCodeEvent)
        OnNewTimeCodeEvent(*this);
    CheckIFrameSearch();
}

void TQuorvinPlayerCore::ThreadIFramesReported()
{
    CheckIFrameSearch();
}

void TQuorvinPlayerCore::CheckIFrameSearch()
{
    // The detector sits before the decoder, but a late decoder shows its pictures after the clock: a
    // picture may be reported only once the position has passed it, when no position marks it any more.
    if (!iFrameSearch_ || !thread_)
        return;
    MergeIFrames();
    if (thread_->IFrames().FirstAfter(iFrameSearchStart_, movieTime_))
        IFrameHandling();
}

void TQuorvinPlayerCore::ThreadIFrameMark(bool IsIFrame)
{
    if (IsIFrame)
        IFrameHandling();
    else if (OnNonIFrameEvent)
        OnNonIFrameEvent(*this, 0);
}

void TQuorvinPlayerCore::ThreadEndOfMedia()
{
    bool pause = false, restart = false;
    if (OnEndOfMediaEvent)
        OnEndOfMediaEvent(*this, pause, restart);
    if (pause)
        Pause();
    if (restart)
        SeekToMs(0);
    if (!pause && !restart)
        EndThread();
}

void TQuorvinPlayerCore::ThreadFrame(const QImage& Frame)
{
    ShowFrame(Frame);
}

void TQuorvinPlayerCore::ThreadGrabberGivenUp()
{
    activateBitmapSampling_ = false;
}

void TQuorvinPlayerCore::ThreadClosed()
{
    isOpen_ = false;
}

void TQuorvinPlayerCore::ThreadFinished(TPlayThread* Thread)
{
    if (thread_.get() == Thread)
        EndThread();
}

#include "platform/SoundPlayer.h"

#include "platform/AudioSinkChoice.h"
#include "platform/NativeFileName.h"
#include "platform/PlatformLog.h"
#include "platform/Settings.h"
#include "platform/SystemHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>

namespace {

// The longest built-in sound lasts under a second; a pipeline that runs far longer is stuck.
constexpr auto MaxPlayTime = std::chrono::seconds(30);

std::atomic<TSoundPlayer*> madePlayer{nullptr};

bool InitGstreamer()
{
    static const bool ok = [] {
        GError* error = nullptr;
        const bool done = gst_init_check(nullptr, nullptr, &error);
        if (!done) {
            qCWarning(lcSound) << "GStreamer not available:" << (error ? error->message : "");
            g_clear_error(&error);
        }
        return done;
    }();
    return ok;
}

} // namespace

struct TSoundPlayer::TPipeline {
    GstElement* Pipeline = nullptr;
    std::chrono::steady_clock::time_point Started;

    ~TPipeline()
    {
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
    }

    // filesrc or appsrc ! wavparse ! audioconvert ! audioresample ! the sink
    static std::unique_ptr<TPipeline> Build(const TRequest& request, const QString& sinkFactory)
    {
        if (sinkFactory.isEmpty()) {
            qCDebug(lcSound) << "no sound: no audio sink is installed";
            return nullptr;
        }
        auto p = std::make_unique<TPipeline>();
        p->Pipeline = gst_pipeline_new("tevaro-sound");
        const bool file = !request.FilePath.isEmpty();
        GstElement* source = gst_element_factory_make(file ? "filesrc" : "appsrc", nullptr);
        GstElement* parse = gst_element_factory_make("wavparse", nullptr);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* sink = gst_element_factory_make(sinkFactory.toLatin1().constData(), nullptr);
        if (!p->Pipeline || !source || !parse || !convert || !resample || !sink) {
            qCDebug(lcSound) << "a GStreamer element for sounds is missing";
            for (GstElement* e : {source, parse, convert, resample, sink})
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            return nullptr;
        }
        gst_bin_add_many(GST_BIN(p->Pipeline), source, parse, convert, resample, sink, nullptr);
        if (!gst_element_link_many(source, parse, convert, resample, sink, nullptr))
            return nullptr;
        if (file) {
            g_object_set(source, "location", FileNameBytes(request.FilePath).constData(), nullptr);
        } else {
            GstCaps* caps = gst_caps_new_empty_simple("audio/x-wav");
            g_object_set(source, "caps", caps, "format", GST_FORMAT_BYTES, nullptr);
            gst_caps_unref(caps);
            GstBuffer* buffer = gst_buffer_new_memdup(request.Wav.constData(), static_cast<gsize>(request.Wav.size()));
            gst_app_src_push_buffer(GST_APP_SRC(source), buffer);  // takes the buffer
            gst_app_src_end_of_stream(GST_APP_SRC(source));
        }
        if (gst_element_set_state(p->Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            qCDebug(lcSound) << "no sound: the pipeline does not start (no audio device?)";
            return nullptr;
        }
        p->Started = std::chrono::steady_clock::now();
        return p;
    }

    bool Finished() const
    {
        GstBus* bus = gst_element_get_bus(Pipeline);
        GstMessage* message = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        if (message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                qCDebug(lcSound) << "sound not played:" << (error ? error->message : "");
                g_clear_error(&error);
            }
            gst_message_unref(message);
            return true;
        }
        return std::chrono::steady_clock::now() - Started > MaxPlayTime;
    }
};

TSoundSource SoundSourceFor(const QString& name, const QString& programFolder)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!safe.match(name).hasMatch())
        return {};
    if (!programFolder.isEmpty()) {
        const QString file = AddTrailingBackslash(programFolder) + name + QStringLiteral(".wav");
        if (QFileInfo(file).isFile())
            return {TSoundSource::File, file};
    }
    const QString resource = QStringLiteral(":/sounds/") + name.toUpper() + QStringLiteral(".wav");
    if (QFile::exists(resource))
        return {TSoundSource::Resource, resource};
    return {};
}

bool PlaySoundByName(const QString& name)
{
    if (!ReadSettingBool(QLatin1String(Setting::PlaySound)))
        return false;
    const TSoundSource source = SoundSourceFor(name, ProgramFolder());
    if (source.Kind == TSoundSource::File) {
        TSoundPlayer::Instance().PlayFile(source.Path);
        return true;
    }
    if (source.Kind == TSoundSource::Resource) {
        QFile resource(source.Path);
        if (!resource.open(QIODevice::ReadOnly))
            return false;
        TSoundPlayer::Instance().PlayMemory(resource.readAll());
        return true;
    }
    return false;
}

QByteArray ToneWav(int FrequencyHz, int DurationMs)
{
    constexpr int Rate = 44'100;
    if (FrequencyHz <= 0 || DurationMs <= 0 || DurationMs > 60'000)
        return {};
    const uint32_t samples = static_cast<uint32_t>(int64_t(Rate) * DurationMs / 1000);
    const uint32_t dataBytes = samples * 2;
    QByteArray wav;
    wav.reserve(static_cast<qsizetype>(44 + dataBytes));
    const auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&wav](uint16_t v) {
        wav.append(static_cast<char>(v & 0xFF));
        wav.append(static_cast<char>(v >> 8));
    };
    wav.append("RIFF", 4);
    u32(36 + dataBytes);
    wav.append("WAVEfmt ", 8);
    u32(16);
    u16(1);          // PCM
    u16(1);          // mono
    u32(Rate);
    u32(Rate * 2);   // bytes a second
    u16(2);          // bytes a frame
    u16(16);         // bits a sample
    wav.append("data", 4);
    u32(dataBytes);
    // A few milliseconds of fade at both ends keep the tone from clicking.
    const uint32_t fade = std::min<uint32_t>(samples / 4, Rate / 200);
    for (uint32_t i = 0; i < samples; ++i) {
        double level = 0.5;
        if (fade > 0 && i < fade)
            level *= double(i) / fade;
        else if (fade > 0 && samples - i < fade)
            level *= double(samples - i) / fade;
        const double v = level * std::sin(2.0 * M_PI * FrequencyHz * i / Rate);
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
    }
    return wav;
}

bool PlayTone(int FrequencyHz, int DurationMs)
{
    const QByteArray wav = ToneWav(FrequencyHz, DurationMs);
    if (wav.isEmpty())
        return false;
    TSoundPlayer::Instance().PlayMemory(wav);
    return true;
}

TSoundPlayer& TSoundPlayer::Instance()
{
    static TSoundPlayer player;
    madePlayer.store(&player);
    return player;
}

bool TSoundPlayer::Busy()
{
    TSoundPlayer* player = madePlayer.load();
    if (!player)
        return false;
    std::lock_guard lock(player->shared_->Mutex);
    return player->shared_->Pending || player->shared_->Playing;
}

TSoundPlayer::TSoundPlayer(QString SinkFactory) : shared_(std::make_shared<TShared>())
{
    shared_->SinkFactory = std::move(SinkFactory);
}

TSoundPlayer::~TSoundPlayer()
{
    TSoundPlayer* self = this;
    madePlayer.compare_exchange_strong(self, nullptr);
    std::unique_lock lock(shared_->Mutex);
    shared_->Stop = true;
    shared_->Wake.notify_all();
    if (!worker_.joinable())
        return;
    const bool ended = shared_->Idle.wait_for(lock, std::chrono::milliseconds(EndWaitMs), [&] { return shared_->Ended; });
    lock.unlock();
    // Nothing is logged here: at the end of the program the log's categories may be gone before the player.
    if (ended)
        worker_.join();
    else
        worker_.detach();
}

void TSoundPlayer::PlayFile(const QString& path)
{
    Enqueue(TRequest{path, {}});
}

void TSoundPlayer::PlayMemory(const QByteArray& wav)
{
    Enqueue(TRequest{{}, wav});
}

bool TSoundPlayer::WaitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(shared_->Mutex);
    return shared_->Idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return !shared_->Pending && !shared_->Playing; });
}

void TSoundPlayer::Enqueue(TRequest request)
{
    {
        std::lock_guard lock(shared_->Mutex);
        shared_->Pending = std::move(request);
        if (!worker_.joinable())
            worker_ = std::thread([shared = shared_] { Run(*shared); });
    }
    shared_->Wake.notify_all();
}

void TSoundPlayer::Run(TShared& shared)
{
    const bool gst = InitGstreamer();
    const QString sinkFactory = !gst                           ? QString()
                                : shared.SinkFactory.isEmpty() ? AudioSinkFactoryName()
                                                               : shared.SinkFactory;
    std::unique_ptr<TPipeline> current;
    for (;;) {
        std::optional<TRequest> request;
        {
            std::unique_lock lock(shared.Mutex);
            if (current)
                shared.Wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return shared.Stop || shared.Pending; });
            else
                shared.Wake.wait(lock, [&] { return shared.Stop || shared.Pending; });
            if (shared.Stop)
                break;
            request.swap(shared.Pending);
            shared.Playing = true;
        }
        if (request) {
            current.reset();
            if (gst)
                current = TPipeline::Build(*request, sinkFactory);
        }
        if (current && current->Finished())
            current.reset();
        if (!current) {
            std::lock_guard lock(shared.Mutex);
            shared.Playing = false;
            if (!shared.Pending)
                shared.Idle.notify_all();
        }
    }
    current.reset();
    std::lock_guard lock(shared.Mutex);
    shared.Playing = false;
    shared.Pending.reset();
    shared.Ended = true;
    shared.Idle.notify_all();
}

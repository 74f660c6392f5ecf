#include "platform/AudioSinkChoice.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SoundPlayer.h"

#include "PlatformFixture.h"

#include <QFile>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(Sounds, EveryNamedSoundIsBuiltInAsAWav)
{
    for (const char* name : SoundNames) {
        const TSoundSource source = SoundSourceFor(QLatin1String(name), QString());
        ASSERT_EQ(source.Kind, TSoundSource::Resource) << name;
        QFile file(source.Path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray wav = file.readAll();
        EXPECT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE") << name;
    }
    EXPECT_EQ(SoundSourceFor(QStringLiteral("done"), QString()).Kind, TSoundSource::Resource);
}

TEST(Sounds, AWavInTheProgramFolderWins)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    QFile(folder + QStringLiteral("/DONE.wav")).open(QIODevice::WriteOnly);
    const TSoundSource done = SoundSourceFor(QStringLiteral("DONE"), folder);
    EXPECT_EQ(done.Kind, TSoundSource::File);
    EXPECT_EQ(done.Path, folder + QStringLiteral("/DONE.wav"));
    EXPECT_EQ(SoundSourceFor(QStringLiteral("ERROR"), folder).Kind, TSoundSource::Resource);
}

TEST(Sounds, NamesThatAreNoSoundPlayNothing)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    QFile(folder + QStringLiteral("/x.wav")).open(QIODevice::WriteOnly);
    for (const char* name : {"", "NOSUCHSOUND", "../x", "sub/x", "DONE.wav", ":/sounds/DONE"})
        EXPECT_EQ(SoundSourceFor(QLatin1String(name), folder + QStringLiteral("/sub")).Kind, TSoundSource::None) << name;
}

using SoundSetting = RegistryFixture;

TEST_F(SoundSetting, PlaySoundOffSilencesEverySound)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::PlaySound), false));
    for (const char* name : SoundNames)
        EXPECT_FALSE(PlaySoundByName(QLatin1String(name))) << name;
    EXPECT_FALSE(TSoundPlayer::Busy());
}

TEST_F(SoundSetting, MissingSettingPlaysAndThePlayerFinishesWithoutAnAudioDevice)
{
    EXPECT_TRUE(PlaySoundByName(QStringLiteral("DONE")));
    EXPECT_TRUE(TSoundPlayer::Busy());  // a sound asked for counts from the moment it is handed over
    EXPECT_TRUE(PlaySoundByName(QStringLiteral("OK")));  // ends the one playing
    EXPECT_FALSE(PlaySoundByName(QStringLiteral("NOSUCHSOUND")));
    EXPECT_TRUE(TSoundPlayer::Instance().WaitUntilIdle(60000));
    EXPECT_FALSE(TSoundPlayer::Busy());
}

// ---- A sink that never comes back ---------------------------------------------------------------------------

// As a sink stuck in its device or in its sound server's client library: it waits at its open (the change to
// READY, where audio sinks open their device) or at its first buffer until the test releases it.
enum class TStuckAt { Open, Buffer };

struct TStuckSinks {
    std::mutex Mutex;
    std::condition_variable Changed;
    TStuckAt At = TStuckAt::Open;
    bool Released = false;
    int Waiting = 0;  // calls stuck now
    int Alive = 0;    // sinks not yet finalised
};

TStuckSinks& StuckSinks()
{
    static TStuckSinks sinks;
    return sinks;
}

void StayStuck()
{
    TStuckSinks& s = StuckSinks();
    std::unique_lock lock(s.Mutex);
    ++s.Waiting;
    s.Changed.notify_all();
    s.Changed.wait(lock, [&] { return s.Released; });
    --s.Waiting;
}

struct TStuckSink {
    GstElement Parent;
};
struct TStuckSinkClass {
    GstElementClass Parent;
};
GstElementClass* stuckSinkParent = nullptr;
GstStaticPadTemplate StuckSinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GstStateChangeReturn StuckSinkChangeState(GstElement* Element, GstStateChange Transition)
{
    if (Transition == GST_STATE_CHANGE_NULL_TO_READY && StuckSinks().At == TStuckAt::Open)
        StayStuck();
    return stuckSinkParent->change_state(Element, Transition);
}

GstFlowReturn StuckSinkChain(GstPad*, GstObject*, GstBuffer* Buffer)
{
    gst_buffer_unref(Buffer);
    StayStuck();
    return GST_FLOW_FLUSHING;
}

void StuckSinkFinalize(GObject* Object)
{
    {
        std::lock_guard lock(StuckSinks().Mutex);
        --StuckSinks().Alive;
        StuckSinks().Changed.notify_all();
    }
    G_OBJECT_CLASS(stuckSinkParent)->finalize(Object);
}

void StuckSinkClassInit(gpointer Class, gpointer)
{
    stuckSinkParent = GST_ELEMENT_CLASS(g_type_class_peek_parent(Class));
    G_OBJECT_CLASS(Class)->finalize = StuckSinkFinalize;
    GstElementClass* element = GST_ELEMENT_CLASS(Class);
    element->change_state = StuckSinkChangeState;
    gst_element_class_set_static_metadata(element, "Stuck sink", "Sink/Audio", "Never comes back", "Tevaro tests");
    gst_element_class_add_static_pad_template(element, &StuckSinkTemplate);
}

void StuckSinkInit(GTypeInstance* Instance, gpointer)
{
    GstPad* pad = gst_pad_new_from_static_template(&StuckSinkTemplate, "sink");
    gst_pad_set_chain_function(pad, StuckSinkChain);
    gst_element_add_pad(GST_ELEMENT(Instance), pad);
    std::lock_guard lock(StuckSinks().Mutex);
    ++StuckSinks().Alive;
}

bool RegisterStuckSink()
{
    static const bool registered = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        const GType type = g_type_register_static_simple(GST_TYPE_ELEMENT, "TevaroTestStuckSink", sizeof(TStuckSinkClass),
                                                         StuckSinkClassInit, sizeof(TStuckSink), StuckSinkInit, GTypeFlags(0));
        return gst_element_register(nullptr, "tevaroteststucksink", GST_RANK_NONE, type) == TRUE;
    }();
    return registered;
}

// The end of a player whose sink never comes back takes the player's bounded wait, not for ever; the sink
// left behind ends with its thread once it returns, and is freed.
TEST(SoundPlayer, ASinkThatNeverComesBackDoesNotHoldTheEnd)
{
    ASSERT_TRUE(RegisterStuckSink());
    for (const TStuckAt at : {TStuckAt::Open, TStuckAt::Buffer}) {
        SCOPED_TRACE(at == TStuckAt::Open ? "stuck at its open" : "stuck at its first buffer");
        TStuckSinks& s = StuckSinks();
        {
            std::lock_guard lock(s.Mutex);
            s.At = at;
            s.Released = false;
        }
        std::optional<TSoundPlayer> player(std::in_place, QStringLiteral("tevaroteststucksink"));
        player->PlayMemory(ToneWav(440, 200));
        {
            std::unique_lock lock(s.Mutex);
            ASSERT_TRUE(s.Changed.wait_for(lock, std::chrono::seconds(60), [&] { return s.Waiting > 0; }));
        }
        // Ended on a thread of its own, so that a player that waits for its sink fails the test instead of
        // holding it.
        std::promise<void> ended;
        std::thread end([&] {
            player.reset();
            ended.set_value();
        });
        const bool inTime = ended.get_future().wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        {
            std::unique_lock lock(s.Mutex);
            s.Released = true;
            s.Changed.notify_all();
            EXPECT_TRUE(s.Changed.wait_for(lock, std::chrono::seconds(60), [&] { return s.Alive == 0 && s.Waiting == 0; }));
        }
        end.join();
        EXPECT_TRUE(inTime);
    }
}

// ---- The choice of the sink ---------------------------------------------------------------------------------

// A Unix socket at a path of the test's own: listening, or left behind as a killed server leaves it.
class TSocketFile {
public:
    TSocketFile(const std::string& Path, bool Listening) : path_(Path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << Path;
        if (Listening) {
            EXPECT_EQ(listen(fd_, 4), 0);
        } else {
            close(fd_);
            fd_ = -1;
        }
    }
    ~TSocketFile()
    {
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    TSocketFile(const TSocketFile&) = delete;
    TSocketFile& operator=(const TSocketFile&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

// The variables named, as they were, put back at the end.
class TEnvironment {
public:
    explicit TEnvironment(std::initializer_list<const char*> Names)
    {
        for (const char* name : Names) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~TEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AudioSinkChoice, OnlyAServerThatAnswersIsTaken)
{
    testsupport::TempDir dir;
    const std::string folder = dir.Path().string();
    const TSocketFile listening(folder + "/listening", true);
    const TSocketFile left(folder + "/left", false);
    QFile(QString::fromStdString(folder + "/plain")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(UnixSocketAnswers(QString::fromStdString(folder + "/listening")));
    for (const char* name : {"/left", "/plain", "/missing"})
        EXPECT_FALSE(UnixSocketAnswers(QString::fromStdString(folder + name))) << name;

    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    const auto installed = [](const char* Factory) {
        GstElementFactory* factory = gst_element_factory_find(Factory);
        if (factory)
            gst_object_unref(factory);
        return factory != nullptr;
    };
    const QString alsa = installed("alsasink") ? QStringLiteral("alsasink") : QString();
    // The servers of this test: a PulseAudio socket in a runtime folder of its own, a JACK server of a name of
    // its own (the socket lies where JACK keeps it, in shared memory).
    const TEnvironment environment({"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "JACK_DEFAULT_SERVER"});
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("PULSE_RUNTIME_PATH");
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const std::string jackServer = "tevaro-test-" + std::to_string(getpid());
    ::setenv("JACK_DEFAULT_SERVER", jackServer.c_str(), 1);
    std::filesystem::create_directory(dir / "pulse");
    const std::string pulseSocket = folder + "/pulse/native";
    const std::string jackSocket = "/dev/shm/jack_" + jackServer + "_" + std::to_string(getuid()) + "_0";
    struct Case {
        const char* name;
        std::optional<bool> pulse, jack;  // none: no socket; false: one left behind; true: a server listens
        QString sink;
    };
    const Case cases[] = {
        {"no server", {}, {}, alsa},
        {"servers killed", false, false, alsa},
        {"the desktop's sound server", true, {}, installed("pulsesink") ? QStringLiteral("pulsesink") : alsa},
        {"a JACK server", {}, true, installed("jackaudiosink") ? QStringLiteral("jackaudiosink") : alsa},
        {"both", true, true, installed("pulsesink") ? QStringLiteral("pulsesink") : installed("jackaudiosink") ? QStringLiteral("jackaudiosink") : alsa},
    };
    for (const Case& c : cases) {
        std::optional<TSocketFile> pulse, jack;
        if (c.pulse)
            pulse.emplace(pulseSocket, *c.pulse);
        if (c.jack)
            jack.emplace(jackSocket, *c.jack);
        EXPECT_EQ(ChooseAudioSink(), c.sink) << c.name;
    }
}

} // namespace

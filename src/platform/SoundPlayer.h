#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The completion sounds built into the program.
inline constexpr std::array<const char*, 9> SoundNames{
    "DONE",          "ERROR",         "FILEMERGINGFAILED",    "FILEMERGINGSUCCESSFULLYCOMPLETED",
    "OK",            "PROBLEMSFOUND", "STREAMCLEANINGFAILED", "STREAMCLEANINGSUCCESSFULLYCOMPLETED",
    "WARNING"};

struct TSoundSource {
    enum TKind { None, File, Resource };
    TKind Kind = None;
    QString Path;  // the WAV file, or the resource path (":/sounds/DONE.wav")
};

// A WAV file of that name in programFolder wins over the built-in sound; a name that could leave the
// folder (anything but letters, digits and "_") or has neither gives None.
TSoundSource SoundSourceFor(const QString& name, const QString& programFolder);

// Plays the named sound asynchronously unless the setting PlaySound exists and is off. True when a sound
// was handed to the player. Errors of the player (no audio device, say) are not reported; the sound is
// then silent (the debug messages of tevaro.sound say why).
bool PlaySoundByName(const QString& name);

// A sine tone of FrequencyHz lasting DurationMs as a WAV image (16-bit mono, 44.1 kHz); empty for a
// frequency or duration that is not positive.
QByteArray ToneWav(int FrequencyHz, int DurationMs);
// Plays that tone asynchronously, as the system's beep sounds; false when there was none to play.
bool PlayTone(int FrequencyHz, int DurationMs);

// Plays one WAV at a time through GStreamer on a thread of its own; a new sound ends the one playing.
// A sink may never come back from its device or its sound server's client library: the end of the player
// then waits EndWaitMs and leaves that thread behind (it ends on its own should the sink ever return), so
// that a sound never holds up the end of the program.
class TSoundPlayer {
public:
    static constexpr int EndWaitMs = 300;

    static TSoundPlayer& Instance();
    // SinkFactory: the GStreamer element that plays; empty for the one chosen for this machine
    // (AudioSinkFactoryName).
    explicit TSoundPlayer(QString SinkFactory = QString());
    ~TSoundPlayer();
    TSoundPlayer(const TSoundPlayer&) = delete;
    TSoundPlayer& operator=(const TSoundPlayer&) = delete;

    void PlayFile(const QString& path);
    void PlayMemory(const QByteArray& wav);
    // True when nothing is waiting or playing any more within timeoutMs.
    bool WaitUntilIdle(int timeoutMs);
    // True while a sound waits, starts or plays; false when no sound was ever asked for (the player is
    // not made by asking).
    static bool Busy();

private:
    struct TRequest {
        QString FilePath;
        QByteArray Wav;
    };
    struct TPipeline;
    // What the player and its thread share; the thread keeps it for as long as it runs.
    struct TShared {
        QString SinkFactory;
        std::mutex Mutex;
        std::condition_variable Wake;
        std::condition_variable Idle;
        std::optional<TRequest> Pending;
        bool Playing = false;
        bool Stop = false;
        bool Ended = false;
    };
    void Enqueue(TRequest request);
    static void Run(TShared& shared);

    std::shared_ptr<TShared> shared_;
    std::thread worker_;
};

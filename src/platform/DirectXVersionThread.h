#pragma once

#include <QString>

#include <thread>

// The media framework's version text ("GStreamer 1.22.0"), which stands in for the DirectX version.
QString GetDirectXVersion();

// Finds the version on a thread of its own and stores it as the setting DirectXVersion, so that the next
// start can show it at once. Joined when the object goes (nobody waits for it before that).
class TDirectXVersionThread {
public:
    TDirectXVersionThread() = default;
    ~TDirectXVersionThread();
    TDirectXVersionThread(const TDirectXVersionThread&) = delete;
    TDirectXVersionThread& operator=(const TDirectXVersionThread&) = delete;

    // Starts the thread; false when one is still running.
    bool Start();
    void Wait();

    // The thread's body: the version, stored.
    static void Execute();
    // Writes DirectXVersion under Settings; false when it could not be written.
    static bool StoreVersion(const QString& version);

private:
    std::thread thread_;
};

// The system-information step at start: a stored DirectXVersion is returned at once and refreshed in the
// background through thread; without one the version is found and stored on the calling thread.
QString DirectXVersionAtStart(TDirectXVersionThread& thread);

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;
class QTimer;

// Asks an outside program for its version without blocking: the program runs with an argument vector
// (never through a shell), its standard output and error are gathered, and OnFinished gets them once it
// has ended, failed to start or been stopped after the time limit. The events come on the thread that
// started it, through its event loop.
class TToolVersionProbe {
public:
    explicit TToolVersionProbe(int TimeLimitMs = 5000);
    ~TToolVersionProbe();  // ends a program that still runs, without raising OnFinished
    TToolVersionProbe(const TToolVersionProbe&) = delete;
    TToolVersionProbe& operator=(const TToolVersionProbe&) = delete;

    // Starts Program; a probe still running is ended first. False (OnFinished raised with an empty text)
    // when Program is empty.
    bool Start(const QString& Program, const QStringList& Arguments);
    bool Running() const;

    // Sender, the gathered output (empty when the program could not be started).
    std::function<void(TToolVersionProbe& Sender, const QString& Output)> OnFinished;

    // The version in tsMuxeR's banner ("tsMuxeR version 2.6.16. github.com/..." or "...  Version 2.6.12.
    // http://..."): what follows "version" on the first line that holds it, up to an address, without a
    // closing dot. The whole trimmed output when no line holds "version".
    static QString ParseTsMuxerVersion(const QString& Output);
    // "74.0.0" from "mkvmerge v74.0.0 ('You Oughta Know') 64-bit"; empty when the output is not that.
    static QString ParseMkvMergeVersion(const QString& Output);

private:
    void Finish();
    void Stop();

    int timeLimitMs_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QTimer> limit_;
    QByteArray output_;
};

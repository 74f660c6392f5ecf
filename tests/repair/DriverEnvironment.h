#pragma once

#include "repair/BatchList.h"
#include "repair/CommandLineDriver.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// What the tests of command-line jobs on real captures share.

// A settings store and a data folder of the test's own, as a first run of the program has them.
class TDriverEnvironment {
public:
    TDriverEnvironment()
    {
        setenv("TEVARO_REGISTRY", (dir / "registry.reg").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    ~TDriverEnvironment()
    {
        unsetenv("TEVARO_REGISTRY");
        unsetenv("XDG_DATA_HOME");
    }
    testsupport::TempDir dir;
};

// A run's log: UTF-16 little-endian with byte-order mark; empty when there is none.
inline QString ReadRunLog(const std::filesystem::path& File)
{
    QFile file(Q(File));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decode(QStringDecoder::Utf16LE);
    QString text = decode(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// What ffprobe sees of a file: the codec of every stream by its PID, and the PIDs of each programme.
struct TProbedStreams {
    std::map<int, std::string> Codecs;
    std::vector<std::set<int>> Programmes;
};

inline TProbedStreams ProbeStreams(const std::filesystem::path& File, const std::filesystem::path& Probe)
{
    TProbedStreams p;
    if (!testsupport::RunProgramToFile({"ffprobe", "-v", "quiet", "-of", "json", "-show_entries",
                                        "program=program_id:program_stream=id:stream=id,codec_name", File.string()},
                                       Probe))
        return p;
    QFile file(Q(Probe));
    if (!file.open(QIODevice::ReadOnly))
        return p;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue s : root.value(QStringLiteral("streams")).toArray())
        p.Codecs[s[QStringLiteral("id")].toString().toInt(nullptr, 16)] = s[QStringLiteral("codec_name")].toString().toStdString();
    for (const QJsonValue programme : root.value(QStringLiteral("programs")).toArray()) {
        std::set<int> pids;
        for (const QJsonValue s : programme[QStringLiteral("streams")].toArray())
            pids.insert(s[QStringLiteral("id")].toString().toInt(nullptr, 16));
        if (!pids.empty())
            p.Programmes.push_back(pids);
    }
    return p;
}

// A job of the data folder's batch list for a recording and its output, its other fields for the caller to
// set; appended by AppendToBatchList.
inline TBatchJob BatchJobOf(const std::filesystem::path& Source, const std::filesystem::path& Output)
{
    TBatchJob job;
    job.InputLines << Q(Source);
    job.OutputFileName = Q(Output);
    job.SourceSize = static_cast<int64_t>(std::filesystem::file_size(Source));
    return job;
}

inline bool AppendToBatchList(const TBatchJob& Job)
{
    TCommandLineDriver probe(nullptr);
    return TBatchList(probe.Folders.BatchFileName).AppendBatchJob(Job);
}

// A driver whose terminal is a file of its own: Job runs it and gives the exit status; what it wrote to the
// terminal goes to Terminal (thrown away without), once the driver has ended.
inline int RunDriver(const std::function<int(TCommandLineDriver&)>& Job, std::string* Terminal = nullptr)
{
    std::FILE* terminal = std::tmpfile();
    int status = -1;
    {
        TCommandLineDriver driver(terminal);
        status = Job(driver);
    }
    if (Terminal) {
        std::fflush(terminal);
        std::rewind(terminal);
        Terminal->clear();
        for (int ch; (ch = std::fgetc(terminal)) != EOF;)
            Terminal->push_back(static_cast<char>(ch));
    }
    std::fclose(terminal);
    return status;
}

// The job of the words as the program runs it, its terminal output in Terminal (thrown away without); After
// sees the driver once the job has ended. The exit status.
inline int RunWords(const QStringList& Words, const std::function<void(TCommandLineDriver&)>& After = {},
                    std::string* Terminal = nullptr)
{
    return RunDriver(
        [&](TCommandLineDriver& Driver) {
            const int status = Driver.Execute(Words);
            if (After)
                After(Driver);
            return status;
        },
        Terminal);
}

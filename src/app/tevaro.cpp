#include "HasDisplay.h"
#include "Version.h"
#include "mainwindow/ui/ProgramEntry.h"
#include "media/DemuxRun.h"
#include "media/DirectShowInfo.h"
#include "media/FilterChoice.h"
#include "media/KnownFilterLists.h"
#include "media/MediaFramework.h"
#include "platform/NativeFileName.h"
#include "platform/SoundPlayer.h"
#include "repair/CommandLineDriver.h"
#include "repair/CommandLineOptions.h"
#include "repair/RunOutcome.h"
#include "shell/RegistrySettingLookup.h"

#include <QCoreApplication>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

namespace {

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: tevaro [--version] [--help] <recording|pattern|AUTOBATCH> [AUTOFIX|AUTOCHECK|AUTOBATCH|AUTODEMUX|AUTOEDL|LOG|CROP=<MiB>] [<output>]\n"
                 "Repairs recordings of digital television (MPEG-2 transport streams).\n"
                 "With AUTOFIX, AUTOCHECK, AUTOEDL, AUTODEMUX or AUTOBATCH the job runs without a display and the exit\n"
                 "status says how it went: 0 done, 1 done with stream errors, 2 failed, 3 aborted, 4 bad arguments or\n"
                 "missing input. Without one of these words the program opens its window (with the recording named).\n");
}

// The launcher held the termination signals back while this program loaded. Now that they are caught, the
// ones it held go through, and one that came meanwhile is taken; the programs this one starts get none held.
void LetHeldSignalsThrough()
{
    const char* numbers = std::getenv("TEVARO_HELD_SIGNALS");
    if (!numbers)
        return;
    sigset_t held;
    sigemptyset(&held);
    for (const char* at = numbers; *at != '\0';) {
        char* end = nullptr;
        const long signal = std::strtol(at, &end, 10);
        if (end == at)
            break;
        if (signal > 0 && signal < NSIG)
            sigaddset(&held, static_cast<int>(signal));
        at = *end == ',' ? end + 1 : end;
    }
    unsetenv("TEVARO_HELD_SIGNALS");
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

// A job that ends on its own: the engine with the headless host, no window.
int RunUnattendedJob(int argc, char** argv, const QStringList& parameters)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tevaro"));
    // The log head names the installed elements, as it does after the window's start. Starting the media
    // framework and taking its inventory takes longer than making the driver and starting the analysis up
    // to its log head: all at once, and the log head's lines take the names when the log is first read.
    const std::shared_future<std::optional<std::array<QString, 5>>> filterNames =
        std::async(std::launch::async, []() -> std::optional<std::array<QString, 5>> {
            if (!InitMediaFramework())
                return std::nullopt;
            TDirectShowInfo inventory;
            TKnownFilterLists known;
            known.FillKnownFilterLists();
            return TFilterChoice(inventory, known, RegistrySettingLookup()).PreviewFilterNames();
        }).share();
    TCommandLineDriver driver;
    TDemuxRun::InstallCommandLine(driver);
    // The demuxer works with the media framework on this thread: it starts once the inventory is taken.
    driver.OnDemux = [demux = driver.OnDemux, filterNames](TCommandLineDriver& Sender, const QString& Source, const QString& Folder) {
        filterNames.wait();
        return demux(Sender, Source, Folder);
    };
    driver.PreviewFilterNames = [filterNames] {
        const std::optional<std::array<QString, 5>>& names = filterNames.get();
        return names ? *names : std::array<QString, 5>{};
    };
    return driver.Execute(parameters);
}

} // namespace

int main(int argc, char** argv)
{
    // A job may be told to stop the moment it starts: caught from the first line on, a termination signal
    // aborts the job (status 3) instead of killing the process. The window gets the signals back below.
    TCommandLineDriver::CatchTerminationSignals();
    LetHeldSignalsThrough();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", tevaro::ProgramName, tevaro::ProgramVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
    }
    // A job that ends on its own runs without a display: the decision comes before any widget exists.
    // The arguments are taken as file names are: bytes that are no UTF-8 (a Latin-1 name) stay as they are.
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << FileNameFromBytes(QByteArray(argv[i]));
    TCommandLineOptions options;
    options.Parse(parameters);
    if (options.IsUnattendedJob()) {
        const int status = RunUnattendedJob(argc, argv, parameters);
        // The completion sound of the job would be stopped by the end of the process the moment it
        // starts: the process does not even stop it. Everything the job wrote is closed and renamed by now.
        if (TSoundPlayer::Busy()) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    }
    TCommandLineDriver::ReleaseTerminationSignals();
    // Without a display the window cannot open (the toolkit would abort the process): the words that were
    // not understood are named, and the start is refused as bad arguments.
    if (!HasDisplay()) {
        for (const QString& unknown : options.UnknownParameters)
            std::fprintf(stderr, "Parameter unknown or directory not exists: %s\n", unknown.toLocal8Bit().constData());
        std::fprintf(stderr, "No display to open the window on: an unattended job needs AUTOFIX, AUTOCHECK, AUTOEDL, "
                             "AUTODEMUX or AUTOBATCH\n");
        return TRunOutcome::ExitBadArguments;
    }
    return MainProgramBlock(argc, argv);
}

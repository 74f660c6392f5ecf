#include "Version.h"
#include "repair/CommandLineDriver.h"
#include "repair/CommandLineOptions.h"
#include "media/DemuxRun.h"
#include "mainwindow/ui/ProgramEntry.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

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

} // namespace

int main(int argc, char** argv)
{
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
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    TCommandLineOptions options;
    options.Parse(parameters);
    if (options.IsUnattendedJob()) {
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Tevaro"));
        TCommandLineDriver driver;
        TDemuxRun::InstallCommandLine(driver);
        return driver.Execute(parameters);
    }
    return MainProgramBlock(argc, argv);
}

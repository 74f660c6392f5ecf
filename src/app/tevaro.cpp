#include "Version.h"
#include "shell/ui/main/ProgramEntry.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: tevaro [--version] [--help] <recording> [AUTOFIX|AUTOCHECK|AUTODEMUX|AUTOEDL|LOG|CROP=<MiB>] [<output>]\n"
                 "Repairs recordings of digital television (MPEG-2 transport streams).\n"
                 "Without arguments the program opens its window.\n");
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
    // The command-line runs work without a display; until they exist, arguments only get the usage.
    if (argc > 1) {
        PrintUsage(stderr);
        return 2;
    }
    return MainProgramBlock(argc, argv);
}

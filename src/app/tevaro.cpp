#include "Version.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: tevaro [--version] [--help] <recording> [AUTOFIX|AUTOCHECK|AUTODEMUX|AUTOEDL|LOG|CROP=<MiB>] [<output>]\n"
                 "Repairs recordings of digital television (MPEG-2 transport streams).\n");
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
    PrintUsage(argc > 1 ? stderr : stdout);
    return argc > 1 ? 2 : 0;
}

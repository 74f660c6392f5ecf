// The program users start, "tevaro": it starts "tevaro-bin" beside it with the same arguments.
//
// Before a line of the program runs, the system loads and links its libraries (Qt's are bound at load), which
// takes some tens of milliseconds; a termination signal in that time would end a job before it could catch
// one. Here they are held back (blocked: kept pending, not lost) across the start of the program, which
// catches them in its first line, lets them through (the numbers in TEVARO_HELD_SIGNALS) and so takes those
// that came meanwhile. A signal that the caller ignores stays ignored. Nothing else of Tevaro is linked in,
// so that this start is short.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int, char** argv)
{
    sigset_t held, before;
    sigemptyset(&held);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
    // Only the ones blocked here are let through again: one the caller blocked stays blocked.
    std::string numbers;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (!sigismember(&before, signal))
            numbers += (numbers.empty() ? "" : ",") + std::to_string(signal);
    setenv("TEVARO_HELD_SIGNALS", numbers.c_str(), 1);

    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string program = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv[0]);
    program = program.substr(0, program.rfind('/') + 1) + "tevaro-bin";
    execv(program.c_str(), argv);
    std::fprintf(stderr, "tevaro: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}

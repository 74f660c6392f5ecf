#include "platform/ProcessPriority.h"

#include "platform/PlatformLog.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include <QDir>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::array<TPriorityClass, 6> Classes{
    TPriorityClass::IDLE_PRIORITY_CLASS,         TPriorityClass::BELOW_NORMAL_PRIORITY_CLASS,
    TPriorityClass::NORMAL_PRIORITY_CLASS,       TPriorityClass::ABOVE_NORMAL_PRIORITY_CLASS,
    TPriorityClass::HIGH_PRIORITY_CLASS,         TPriorityClass::REALTIME_PRIORITY_CLASS,
};

// Linux keeps a nice value per thread; the process class is that of all of them.
bool SetNiceOfAllThreads(int nice)
{
    bool ok = true;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        bool isNumber = false;
        const int tid = task.toInt(&isNumber);
        if (!isNumber)
            continue;
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH) {
            qCWarning(lcSystem) << "cannot set the priority of thread" << tid << "to nice" << nice << ":"
                                << std::strerror(errno);
            ok = false;
        }
    }
    if (tasks.isEmpty())
        ok = ::setpriority(PRIO_PROCESS, 0, nice) == 0;
    return ok;
}

} // namespace

TPriorityClass PriorityNumberToClass(int number)
{
    return number >= 1 && number <= 6 ? Classes[static_cast<size_t>(number - 1)] : TPriorityClass::NORMAL_PRIORITY_CLASS;
}

int PriorityClassToNumber(TPriorityClass priorityClass)
{
    for (size_t i = 0; i < Classes.size(); ++i) {
        if (Classes[i] == priorityClass)
            return static_cast<int>(i) + 1;
    }
    return 3;
}

const char* PriorityClassCaption(TPriorityClass priorityClass)
{
    static constexpr std::array<const char*, 6> captions{"IDLE", "BELOW NORMAL", "NORMAL", "ABOVE NORMAL", "HIGH", "REALTIME"};
    return captions[static_cast<size_t>(PriorityClassToNumber(priorityClass) - 1)];
}

int PriorityClassToNice(TPriorityClass priorityClass)
{
    static constexpr std::array<int, 6> nice{19, 10, 0, -5, -10, -20};
    return nice[static_cast<size_t>(PriorityClassToNumber(priorityClass) - 1)];
}

TPriorityClass NiceToPriorityClass(int nice)
{
    if (nice >= 15)
        return TPriorityClass::IDLE_PRIORITY_CLASS;
    if (nice >= 5)
        return TPriorityClass::BELOW_NORMAL_PRIORITY_CLASS;
    if (nice >= -2)
        return TPriorityClass::NORMAL_PRIORITY_CLASS;
    if (nice >= -7)
        return TPriorityClass::ABOVE_NORMAL_PRIORITY_CLASS;
    if (nice >= -15)
        return TPriorityClass::HIGH_PRIORITY_CLASS;
    return TPriorityClass::REALTIME_PRIORITY_CLASS;
}

TPriorityClass GrantablePriorityClass(TPriorityClass requested, bool root)
{
    if (requested == TPriorityClass::REALTIME_PRIORITY_CLASS && !root)
        return TPriorityClass::HIGH_PRIORITY_CLASS;
    return requested;
}

TPriorityClass CurrentPriorityClass()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0)
        return TPriorityClass::NORMAL_PRIORITY_CLASS;
    return NiceToPriorityClass(nice);
}

bool SetProcessPriority(TPriorityClass priorityClass)
{
    const TPriorityClass granted = GrantablePriorityClass(priorityClass, ::geteuid() == 0);
    if (!SetNiceOfAllThreads(PriorityClassToNice(granted)))
        return false;
    WriteRegInteger(SettingsKey, QLatin1String(Setting::Priority), PriorityClassToNumber(priorityClass));
    return true;
}

bool RestorePriority()
{
    const TPriorityClass wanted = PriorityNumberToClass(ReadRegInteger(SettingsKey, QLatin1String(Setting::Priority)));
    if (wanted == CurrentPriorityClass())
        return true;
    return SetProcessPriority(wanted);
}

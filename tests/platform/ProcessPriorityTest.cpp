#include "platform/ProcessPriority.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include "PlatformFixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using C = TPriorityClass;

TEST(ProcessPriority, NumbersAndClasses)
{
    struct Case {
        int number;
        C cls;
        const char* caption;
    };
    for (const Case& c : {Case{1, C::IDLE_PRIORITY_CLASS, "IDLE"}, Case{2, C::BELOW_NORMAL_PRIORITY_CLASS, "BELOW NORMAL"},
                          Case{3, C::NORMAL_PRIORITY_CLASS, "NORMAL"}, Case{4, C::ABOVE_NORMAL_PRIORITY_CLASS, "ABOVE NORMAL"},
                          Case{5, C::HIGH_PRIORITY_CLASS, "HIGH"}, Case{6, C::REALTIME_PRIORITY_CLASS, "REALTIME"}}) {
        EXPECT_EQ(PriorityNumberToClass(c.number), c.cls) << c.number;
        EXPECT_EQ(PriorityClassToNumber(c.cls), c.number);
        EXPECT_STREQ(PriorityClassCaption(c.cls), c.caption);
        EXPECT_EQ(NiceToPriorityClass(PriorityClassToNice(c.cls)), c.cls) << c.caption;
    }
    for (int unknown : {0, 7, 9, -1})
        EXPECT_EQ(PriorityNumberToClass(unknown), C::NORMAL_PRIORITY_CLASS) << unknown;
    EXPECT_GT(PriorityClassToNice(C::IDLE_PRIORITY_CLASS), PriorityClassToNice(C::BELOW_NORMAL_PRIORITY_CLASS));
    EXPECT_LT(PriorityClassToNice(C::HIGH_PRIORITY_CLASS), PriorityClassToNice(C::ABOVE_NORMAL_PRIORITY_CLASS));
}

TEST(ProcessPriority, RealtimeOnlyForRoot)
{
    EXPECT_EQ(GrantablePriorityClass(C::REALTIME_PRIORITY_CLASS, false), C::HIGH_PRIORITY_CLASS);
    EXPECT_EQ(GrantablePriorityClass(C::REALTIME_PRIORITY_CLASS, true), C::REALTIME_PRIORITY_CLASS);
    for (C c : {C::IDLE_PRIORITY_CLASS, C::NORMAL_PRIORITY_CLASS, C::HIGH_PRIORITY_CLASS})
        EXPECT_EQ(GrantablePriorityClass(c, false), c);
}

// Run by StoredPriorityIsRestoredOnEveryThread in a child, which may change its own priority.
TEST_F(RegistryFixture, DISABLED_PriorityChild)
{
    ::setenv("TEVARO_REGISTRY", qgetenv("TEVARO_CHILD_REGISTRY").constData(), 1);
    std::atomic<long> tid{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        tid = ::syscall(SYS_gettid);
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (tid == 0)
        std::this_thread::yield();

    EXPECT_TRUE(RestorePriority());
    EXPECT_EQ(CurrentPriorityClass(), C::BELOW_NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), PriorityClassToNice(C::BELOW_NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::Priority)), 2);

    ASSERT_TRUE(SetProcessPriority(C::IDLE_PRIORITY_CLASS));
    EXPECT_EQ(CurrentPriorityClass(), C::IDLE_PRIORITY_CLASS);
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::Priority)), 1);
    done = true;
    other.join();
}

TEST_F(RegistryFixture, StoredPriorityIsRestoredOnEveryThread)
{
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::Priority), 2));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEVARO_CHILD_REGISTRY"), userFile_);
    child.setProcessEnvironment(env);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=RegistryFixture.DISABLED_PriorityChild")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::Priority)), 1);
}

} // namespace

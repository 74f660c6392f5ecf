#include "shell/StartStages.h"
#include "shell/RegistrySettingLookup.h"

#include "platform/PlatformFixture.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

class StartStages : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        saved_ = TStartStages::EventLogWriter();
        TStartStages::EventLogWriter() = [this](const QString& Text, uint32_t Id) { events_.emplace_back(Text, Id); };
    }
    void TearDown() override
    {
        TStartStages::EventLogWriter() = saved_;
        RegistryFixture::TearDown();
    }
    TStartStages::TEventLogWriter saved_;
    std::vector<std::pair<QString, uint32_t>> events_;
};

TEST_F(StartStages, EachStageOverwritesTheLastAndCreatesTheProductKey)
{
    EXPECT_FALSE(RegKeyExists(ProductKey));
    ASSERT_TRUE(TStartStages(RegistrySettingLookup()).WriteBootStage(BootStageEntry));
    EXPECT_TRUE(RegKeyExists(ProductKey));
    EXPECT_EQ(TStartStages(RegistrySettingLookup()).LastBootStage(), 1);
    ASSERT_TRUE(TStartStages(RegistrySettingLookup()).WriteBootStage(BootStageMessageLoop));
    EXPECT_EQ(ReadRegInteger(LastKey, QStringLiteral("Last_BootStage")), 55);
}

TEST_F(StartStages, AnExceptionOutsideTheLoopNamesTheStageReadBack)
{
    ASSERT_TRUE(TStartStages(RegistrySettingLookup()).WriteBootStage(BootStageLogWindow));
    TStartStages(RegistrySettingLookup()).ReportLoopException(QStringLiteral("EAccessViolation"), QStringLiteral("bad read"), 0x4A2Bu);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].second, 2134u);
    EXPECT_EQ(events_[0].first, QStringLiteral("EAccessViolation: bad read @ (Address $00004A2B)\rAt stage 25"));
}

TEST_F(StartStages, MainFormErrorText)
{
    EXPECT_EQ(TStartStages::MainFormErrorText(QStringLiteral("out of memory")),
              QStringLiteral("Application start error! [Main form error]\rout of memory"));
}

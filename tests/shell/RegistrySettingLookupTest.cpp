#include "shell/RegistrySettingLookup.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstdlib>

TEST(RegistrySettingLookup, ReadsIntegersAndTakesOtherTypesAsMissing)
{
    testsupport::TempDir dir;
    const std::string store = (dir / "registry.reg").string();
    setenv("TEVARO_REGISTRY", store.c_str(), 1);
    ASSERT_TRUE(WriteRegInteger(SettingsKey, "DialogSkipScrambledPacketsOptions", 2));
    ASSERT_TRUE(WriteRegString(SettingsKey, "Language", "ENG"));
    TSettingLookup lookup = RegistrySettingLookup();
    EXPECT_EQ(lookup("DialogSkipScrambledPacketsOptions"), 2);
    EXPECT_EQ(lookup("Language"), std::nullopt);
    EXPECT_EQ(lookup("NoSuchValue"), std::nullopt);
    ASSERT_TRUE(WriteRegInteger(SettingsKey, "DialogSkipScrambledPacketsOptions", 1));
    EXPECT_EQ(lookup("DialogSkipScrambledPacketsOptions"), 1); // nothing is cached
    unsetenv("TEVARO_REGISTRY");
}

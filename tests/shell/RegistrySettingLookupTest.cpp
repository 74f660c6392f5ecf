#include "shell/RegistrySettingLookup.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/OwnRegistryFixture.h"

#include <gtest/gtest.h>

// A settings file of each test's own, so that nothing another test wrote is read.
class SettingLookupTest : public OwnRegistryFixture {};

TEST_F(SettingLookupTest, ReadsIntegersAndStringsAndTakesOtherTypesAsMissing)
{
    ASSERT_TRUE(WriteRegInteger(SettingsKey, "DialogSkipScrambledPacketsOptions", 2));
    ASSERT_TRUE(WriteRegString(SettingsKey, "Language", "ENG"));
    TSettingLookup lookup = RegistrySettingLookup();
    EXPECT_EQ(lookup.Integer(Setting::DialogSkipScrambledPacketsOptions), 2);
    EXPECT_EQ(lookup.Integer(Setting::Language), std::nullopt);
    EXPECT_EQ(lookup.Integer("NoSuchValue"), std::nullopt);
    EXPECT_EQ(lookup.String(Setting::Language), QStringLiteral("ENG"));
    EXPECT_EQ(lookup.String(Setting::DialogSkipScrambledPacketsOptions), QString());  // there, of another type
    EXPECT_EQ(lookup.String("NoSuchValue"), std::nullopt);
    ASSERT_TRUE(WriteRegInteger(SettingsKey, "DialogSkipScrambledPacketsOptions", 1));
    EXPECT_EQ(lookup.Integer(Setting::DialogSkipScrambledPacketsOptions), 1); // nothing is cached
}

// A lookup made of a test's own values answers the settings from them alone, whatever the store holds; what
// the program remembers (the key Last) and every write are the store's.
TEST_F(SettingLookupTest, OwnValuesStandForTheSettingsAndTheStoreKeepsTheRest)
{
    ASSERT_TRUE(WriteRegInteger(SettingsKey, "IPFrameCutting", 1));
    ASSERT_TRUE(WriteRegString(SettingsKey, "TempFolder", "/stored"));
    const TSettingLookup own([](const QString& Name) -> std::optional<int> {
        return Name == QLatin1String(Setting::InsertAC3Frames) ? std::optional<int>(1) : std::nullopt;
    });
    EXPECT_TRUE(own.Flag(Setting::InsertAC3Frames));
    EXPECT_FALSE(own.Flag(Setting::IPFrameCutting));
    EXPECT_EQ(own.String(Setting::TempFolder), std::nullopt);
    EXPECT_FALSE(TSettingLookup().Flag(Setting::IPFrameCutting));

    ASSERT_TRUE(own.WriteString(LastKey, Last::Last_Filename, QStringLiteral("/rec/film.ts")));
    EXPECT_EQ(ReadRegString(LastKey, "Last_Filename"), QStringLiteral("/rec/film.ts"));
    EXPECT_EQ(RegistrySettingLookup().ReadString(LastKey, Last::Last_Filename), QStringLiteral("/rec/film.ts"));
    EXPECT_TRUE(own.Delete(LastKey, Last::Last_Filename));
    EXPECT_FALSE(RegValueExists(LastKey, "Last_Filename"));
}

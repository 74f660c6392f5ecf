#include "platform/RegistryHelpers.h"
#include "platform/RegistryStore.h"
#include "platform/Settings.h"
#include "platform/WindowPositions.h"

#include "PlatformFixture.h"

#include <gtest/gtest.h>

namespace {

using SettingsDefaults = RegistryFixture;

TEST_F(SettingsDefaults, NothingIsWrittenWithoutTheProductKey)
{
    EXPECT_EQ(WriteDefaultSettings(), 0);
    EXPECT_FALSE(RegKeyExists(ProductKey));
    EXPECT_FALSE(QFile::exists(userFile_));
}

TEST_F(SettingsDefaults, FirstStartWritesExactlyTheTableAndASecondStartNothing)
{
    ASSERT_TRUE(WriteRegInteger(LastKey, QLatin1String(Last::Last_BootStage), 30));  // creates the product key
    EXPECT_EQ(WriteDefaultSettings(), 28);

    const TRegFile file = TRegistryStore::CurrentUser().Load();
    const QString settings = TRegistryStore::CurrentUser().FullPath(SettingsKey);
    int count = 0;
    for (const TRegKey& key : file.Keys())
        if (QString::compare(key.Path, settings, Qt::CaseInsensitive) == 0)
            count = static_cast<int>(key.Values.size());
    EXPECT_EQ(count, 28);
    struct Expect {
        const char* name;
        int value;
    };
    for (const Expect& e : {Expect{"NoTeletext", 1}, Expect{"ComSkipForH264", 0}, Expect{"TimerPatchMode", 1},
                            Expect{"IPFrameCuttingRemoveBFramesIgnoreFirst", 0}, Expect{"AC3ModeDetectionPreScanCount", 18},
                            Expect{"MenuFileOpenedHistoryCount", 10}, Expect{"ThumbnailViewSize", 120},
                            Expect{"PCRResetSearchDepthMB", 140}, Expect{"CreateTxtfile", 1}}) {
        EXPECT_TRUE(RegValueExists(SettingsKey, QLatin1String(e.name))) << e.name;
        EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(e.name)), e.value) << e.name;
    }
    // The first values stand first, in the table's order.
    EXPECT_EQ(file.Keys().last().Values.first().Name, QStringLiteral("NoTeletext"));
    EXPECT_EQ(file.Keys().last().Values.last().Name, QStringLiteral("CreateTxtfile"));

    EXPECT_EQ(WriteDefaultSettings(), 0);
}

TEST_F(SettingsDefaults, ExistingValuesAreNeverTouched)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::NoTeletext), false));
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::TimerPatchMode), QStringLiteral("odd")));
    EXPECT_EQ(WriteDefaultSettings(), 26);
    EXPECT_EQ(WriteDefaultSettings(), 0);
    EXPECT_FALSE(ReadRegBool(SettingsKey, QLatin1String(Setting::NoTeletext)));
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::TimerPatchMode)), QStringLiteral("odd"));
}

TEST(SettingsCatalogue, FirstStartDefaultsAreCatalogueEntriesOfTheSameType)
{
    for (const TFirstStartDefault& d : FirstStartDefaults) {
        bool found = false;
        for (const TSettingEntry& e : SettingsCatalogue) {
            if (QLatin1String(e.Name) == QLatin1String(d.Name)) {
                found = true;
                EXPECT_EQ(e.Type, d.Type) << d.Name;
            }
        }
        EXPECT_TRUE(found) << d.Name;
    }
}

using SettingsReads = RegistryFixture;

TEST_F(SettingsReads, MissingValuesReadAsTheCataloguesDefault)
{
    EXPECT_TRUE(ReadSettingBool(QLatin1String(Setting::PlaySound)));
    EXPECT_TRUE(ReadSettingBool(QLatin1String(Setting::UpdateCheck)));
    EXPECT_TRUE(ReadSettingBool(QLatin1String(Setting::CreateLogfile)));
    EXPECT_FALSE(ReadSettingBool(QLatin1String(Setting::NoTeletext)));
    EXPECT_EQ(ReadSettingInteger(QLatin1String(Setting::PreviewVolume)), 100);
    EXPECT_EQ(ReadSettingInteger(QLatin1String(Setting::ScreenShootJPGQuality)), 74);
    EXPECT_EQ(ReadSettingInteger(QLatin1String(Setting::AudioChangeFilterTime_ms)), 10000);
    EXPECT_EQ(ReadSettingInteger(QLatin1String(Setting::MenuFileCreatedHistoryCount)), 10);
    EXPECT_EQ(ReadSettingInteger(QLatin1String(Setting::TimerPatchMode)), 0);
    EXPECT_EQ(ReadSettingString(QLatin1String(Setting::Language)), QString());
    // Before any announcement: day 0, 30 December 1899.
    EXPECT_EQ(ReadRegFloat(SettingsKey, QLatin1String(Setting::LastUpdateMessage_Date)), 0.0);

    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::PlaySound), false));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::PreviewVolume), 0));
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::Language), QStringLiteral("ENG")));
    EXPECT_FALSE(ReadSettingBool(QLatin1String(Setting::PlaySound)));
    EXPECT_EQ(ReadSettingInteger(QLatin1String(Setting::PreviewVolume)), 0);
    EXPECT_EQ(ReadSettingString(QLatin1String(Setting::Language)), QStringLiteral("ENG"));
}

TEST_F(SettingsReads, DecisionValues)
{
    const QString ordinary = QLatin1String(Setting::DialogOpenMultifile);
    const QString wrongStart = QLatin1String(Setting::DialogWrongStartPCRDetectedOptions);
    struct Case {
        int value;
        TDialogDecision ordinary;
        TDialogDecision wrongStart;
    };
    for (const Case& c : {Case{0, TDialogDecision::ShowDialog, TDialogDecision::ShowDialog},
                          Case{1, TDialogDecision::Yes, TDialogDecision::No},
                          Case{2, TDialogDecision::No, TDialogDecision::No},
                          Case{5, TDialogDecision::No, TDialogDecision::No},
                          Case{-1, TDialogDecision::No, TDialogDecision::No}}) {
        EXPECT_EQ(DialogDecisionFromValue(ordinary, c.value), c.ordinary) << c.value;
        EXPECT_EQ(DialogDecisionFromValue(wrongStart, c.value), c.wrongStart) << c.value;
    }
    EXPECT_EQ(ReadDialogDecision(ordinary), TDialogDecision::ShowDialog);
    ASSERT_TRUE(WriteDialogDecision(ordinary, TDialogDecision::No));
    EXPECT_EQ(ReadRegInteger(SettingsKey, ordinary), 2);
    EXPECT_EQ(ReadDialogDecision(ordinary), TDialogDecision::No);
}

using WindowPositions = RegistryFixture;

TEST_F(WindowPositions, OnlyStoredValuesAreApplied)
{
    ASSERT_TRUE(WriteRegInteger(PositionsKey, QStringLiteral("MainForm_Left"), -40));
    TWindowGeometry geometry{10, 20, 600, 800};
    RestoreWindowPosition(QStringLiteral("MainForm"), geometry);
    EXPECT_EQ(geometry.Left, -40);
    EXPECT_EQ(geometry.Top, 10);
    EXPECT_EQ(geometry.Height, 600);
    EXPECT_EQ(geometry.Width, 800);
}

TEST_F(WindowPositions, MinimisedWindowKeepsThePositionStoredEarlier)
{
    ASSERT_TRUE(SaveWindowPosition(QStringLiteral("CutForm"), TWindowGeometry{1, 2, 3, 4}, false));
    EXPECT_FALSE(SaveWindowPosition(QStringLiteral("CutForm"), TWindowGeometry{9, 9, 9, 9}, true));
    TWindowGeometry geometry;
    RestoreWindowPosition(QStringLiteral("CutForm"), geometry);
    EXPECT_EQ(geometry.Top, 1);
    EXPECT_EQ(geometry.Left, 2);
    EXPECT_EQ(geometry.Height, 3);
    EXPECT_EQ(geometry.Width, 4);
    EXPECT_EQ(ReadRegInteger(PositionsKey, QStringLiteral("CutForm_Width")), 4);
}

} // namespace

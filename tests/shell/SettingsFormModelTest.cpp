#include "shell/SettingsFormModel.h"

#include "shell/LanguageStringDB.h"

#include "platform/RegistryHelpers.h"
#include "platform/RegistryStore.h"
#include "platform/Settings.h"

#include "shell/OwnRegistryFixture.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstdlib>

namespace {

class SettingsFormModelTest : public OwnRegistryFixture {
protected:
    // What the window does at opening: read, and take what the controls show as their values.
    QHash<QString, QVariant> Open(TSettingsFormModel& model, const TSettingsFormContext& context = {})
    {
        model.Read(context);
        QHash<QString, QVariant> shown;
        for (const TSettingsControl& c : TSettingsFormModel::Controls())
            shown.insert(QLatin1String(c.Control), model.Shown(QLatin1String(c.Control)));
        return shown;
    }
};

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// OK writes what the controls show: a stored value that a control cannot show is written as the control
// shows it, and a control the user changed writes its new value.
TEST_F(SettingsFormModelTest, OkWritesWhatTheControlsShow)
{
    struct TCase {
        const char* Control;
        const char* Setting;
        int Stored;
        int Shown;
    };
    const TCase cases[] = {
        {"sComboBox7", Setting::OutputPostprocessing, 7, 0},
        {"sComboBox9", Setting::TeletextSRTTextEncoding, 3, -1},
        {"sRadioGroup2", Setting::DialogSkipScrambledPacketsOptions, 5, -1},
        {"sSpinEdit1", Setting::ScreenShootJPGQuality, 60, 60},
    };
    for (const TCase& c : cases)
        ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(c.Setting), c.Stored));

    TSettingsFormModel model;
    QHash<QString, QVariant> current = Open(model);
    for (const TCase& c : cases)
        EXPECT_EQ(model.Shown(QLatin1String(c.Control)).toInt(), c.Shown) << c.Control;
    ASSERT_TRUE(model.Write(current, -1));
    for (const TCase& c : cases)
        EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(c.Setting)), c.Shown) << c.Control;

    // The user picks items and types values: those are written.
    model.Read({});
    current.insert(QStringLiteral("sRadioGroup2"), 1);
    current.insert(QStringLiteral("sComboBox7"), 1);
    current.insert(QStringLiteral("sSpinEdit1"), 80);
    ASSERT_TRUE(model.Write(current, -1));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::DialogSkipScrambledPacketsOptions)), 1);
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::OutputPostprocessing)), 1);
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::ScreenShootJPGQuality)), 80);
}

// After the first start (the catalogue's defaults only), an OK with nothing touched changes no setting as
// the program reads it, but for those the window shows as it chose them: the language, the temporary
// folder and the page list with the window's default text.
TEST_F(SettingsFormModelTest, UntouchedOkAfterFirstStartChangesNoSettingAsRead)
{
    ASSERT_TRUE(WriteRegInteger(LastKey, QLatin1String(Last::Last_BootStage), 30));
    ASSERT_EQ(WriteDefaultSettings(), 28);
    auto snapshot = [] {
        QStringList values;
        for (const TSettingEntry& entry : SettingsCatalogue) {
            const QString name = QLatin1String(entry.Name);
            values << name + QLatin1Char('=') +
                          (entry.Type == TSettingType::String ? ReadSettingString(name) : QString::number(ReadSettingInteger(name)));
        }
        return values;
    };
    const QStringList before = snapshot();

    TSettingsFormModel model;
    TSettingsFormContext context;
    context.TempFolderChoice = Path("data/Temp");
    context.DefaultTempFolder = Path("data/Temp");
    ASSERT_TRUE(model.Write(Open(model, context), 7));
    const QStringList after = snapshot();
    ASSERT_EQ(before.size(), after.size());
    QStringList changed;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changed << after[i];
    EXPECT_EQ(changed.join(QLatin1Char('|')).toStdString(), QStringList({QStringLiteral("Language=GER"), QStringLiteral("LanguagePrLCID=7"), QStringLiteral("TempFolder=") + Path("data/Temp"),
                                    QStringLiteral("TeletextSubtitlePageList=149,150,199,599,858,885,887,888,889")}).join(QLatin1Char('|')).toStdString());
}

// The fill rules that tie one value to another, and the one write rule that does.
TEST_F(SettingsFormModelTest, ValuesTiedToOthers)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::UpdateCheckBeta), true));
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::IPFrameCuttingRemoveBFrames), true));
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::IPFrameCutting), false));
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::CreateSeparateTeletextSubtitleFiles), true));
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::ComSkipForH264), true));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::ComSkipThreads), 4));

    TSettingsFormModel model;
    QHash<QString, QVariant> current = Open(model, {.ExtendedBorders = false});
    // Beta versions show as off until the update check itself was ever stored.
    EXPECT_FALSE(model.Shown(QStringLiteral("sCheckBox13")).toBool());
    EXPECT_FALSE(model.Shown(QStringLiteral("sCheckBox30")).toBool());
    EXPECT_FALSE(model.Shown(QStringLiteral("sCheckBox34")).toBool());  // teletext processing is off
    EXPECT_TRUE(model.Shown(QStringLiteral("sCheckBox12")).toBool());   // no extended borders
    EXPECT_FALSE(model.Shown(QStringLiteral("sCheckBox36")).toBool());  // no donator comskip
    EXPECT_EQ(model.Shown(QStringLiteral("sSpinEdit9")).toInt(), 0);
    EXPECT_EQ(model.Shown(QStringLiteral("sEdit6")).toString(), QStringLiteral("149,150,199,599,858,885,887,888,889"));

    current.insert(QStringLiteral("sCheckBox3"), false);
    ASSERT_TRUE(model.Write(current, -1));
    EXPECT_FALSE(ReadRegBool(SettingsKey, QLatin1String(Setting::UpdateCheck)));
    // Stored false with the update check, although the user never touched it.
    EXPECT_FALSE(ReadRegBool(SettingsKey, QLatin1String(Setting::UpdateCheckBeta)));
    // The values the window showed off for another's sake are written as shown.
    EXPECT_FALSE(ReadRegBool(SettingsKey, QLatin1String(Setting::IPFrameCuttingRemoveBFrames)));
    EXPECT_FALSE(ReadRegBool(SettingsKey, QLatin1String(Setting::CreateSeparateTeletextSubtitleFiles)));
    EXPECT_FALSE(ReadRegBool(SettingsKey, QLatin1String(Setting::ComSkipForH264)));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::ComSkipThreads)), 0);
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::TeletextSubtitlePageList)),
              QStringLiteral("149,150,199,599,858,885,887,888,889"));
}

TEST_F(SettingsFormModelTest, ToolPathsAreWrittenOnlyWhenTheyNameWhatIsThere)
{
    QDir().mkpath(Path("mkvtoolnix"));
    testsupport::WriteFileBytes(dir_ / "tsMuxeR", {'x'});
    TSettingsFormModel model;
    QHash<QString, QVariant> current = Open(model);
    current.insert(QLatin1String(TSettingsFormModel::TsMuxerControl), Path("missing/tsMuxeR"));
    current.insert(QLatin1String(TSettingsFormModel::MkvToolNixControl), Path("missing"));
    ASSERT_TRUE(model.Write(current, -1));
    EXPECT_FALSE(RegValueExists(SettingsKey, QLatin1String(Setting::TSMuxer_Path)));
    EXPECT_FALSE(RegValueExists(SettingsKey, QLatin1String(Setting::MKVToolnix_Path)));

    current.insert(QLatin1String(TSettingsFormModel::TsMuxerControl), Path("tsMuxeR"));
    current.insert(QLatin1String(TSettingsFormModel::MkvToolNixControl), Path("mkvtoolnix"));
    ASSERT_TRUE(model.Write(current, -1));
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::TSMuxer_Path)), Path("tsMuxeR"));
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::MKVToolnix_Path)), Path("mkvtoolnix"));
}

// The language list writes its pair whatever was stored: German 7, English 9, another language its ID.
TEST_F(SettingsFormModelTest, LanguageIsWrittenAsTheListShowsIt)
{
    struct TCase {
        const char* StoredLanguage;
        int StoredId;        // -1: not stored
        int Chosen;          // the ID of the list's item
        const char* Language;
        int Id;
    };
    const TCase cases[] = {
        {nullptr, -1, 7, "GER", 7},        // missing: what the list shows
        {"GER", 0x15, 7, "GER", 7},        // a language whose file is gone: the list shows German
        {"GER", 23, 7, "GER", 7},          // an ID without a language name
        {"GER", 7, 9, "ENG", 9},
        {"ENG", 9, 0x15, "GER", 0x15},
        {"ENG", 9, 7, "GER", 7},
    };
    for (const TCase& c : cases) {
        QFile::remove(Path("registry.reg"));
        if (c.StoredLanguage) {
            ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::Language), QLatin1String(c.StoredLanguage)));
        }
        if (c.StoredId >= 0) {
            ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::LanguagePrLCID), c.StoredId));
        }
        TSettingsFormModel model;
        const QHash<QString, QVariant> current = Open(model);
        ASSERT_TRUE(model.Write(current, c.Chosen));
        EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::Language)), QLatin1String(c.Language)) << c.StoredId;
        EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::LanguagePrLCID)), c.Id) << c.StoredId;
    }
}

// The ComSkip options show for a comskip that offers them, whatever the size of its program file.
TEST_F(SettingsFormModelTest, ComSkipOptionsFollowWhatTheInstalledComSkipOffers)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::ComSkipForH264), true));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::ComSkipThreads), 4));
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::ComSkipVersion), QStringLiteral("0.82.011")));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::ComSkipFileSize), 324'680));
    const struct {
        bool Offers;
        bool Shown;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        TSettingsFormModel model;
        TSettingsFormContext context;
        context.ComSkipOptions = c.Offers;
        Open(model, context);
        EXPECT_EQ(TSettingsFormModel::ComSkipOptionsShown(context), c.Shown);
        EXPECT_EQ(model.Shown(QStringLiteral("sCheckBox36")).toBool(), c.Shown);
        EXPECT_EQ(model.Shown(QStringLiteral("sSpinEdit9")).toInt(), c.Shown ? 4 : 0);
    }
}

TEST_F(SettingsFormModelTest, ResetColumnLeavesTheListedControlsAlone)
{
    TSettingsFormModel model;
    Open(model, {.DefaultTempFolder = Path("data/Temp")});
    for (const char* control : {"sCheckBox33", "sCheckBox35", "sComboBox8", "sFilenameEdit1", "sDirectoryEdit2",
                                "sCheckBox36", "sSpinEdit9", "sComboBox1"})
        EXPECT_FALSE(model.ResetValue(QLatin1String(control)).has_value()) << control;
    EXPECT_EQ(model.ResetValue(QStringLiteral("sRadioGroup1"))->toInt(), 1);
    EXPECT_EQ(model.ResetValue(QStringLiteral("sEdit6"))->toString(), QStringLiteral("149,150,199,599,885,887,888,889"));
    EXPECT_EQ(model.ResetValue(QStringLiteral("sDirectoryEdit1"))->toString(), Path("data/Temp"));
    EXPECT_EQ(model.ResetValue(QStringLiteral("sComboBox2"))->toString(), QStringLiteral("AUTOMATIC"));
    EXPECT_TRUE(model.ResetValue(QStringLiteral("sCheckBox6"))->toBool());
}

TEST_F(SettingsFormModelTest, FfdshowSwitchesChangeOnlyWhereTheyExistAndDiffer)
{
    const QString key = QLatin1String(TSettingsFormModel::FfdshowKey);
    TSettingsFormModel::WriteFfdshowSwitches(true, true);
    EXPECT_FALSE(RegValueExists(key, QStringLiteral("mpg2")));
    ASSERT_TRUE(WriteRegInteger(key, QStringLiteral("mpg2"), 0));
    ASSERT_TRUE(WriteRegInteger(key, QStringLiteral("h264"), 3));
    const QByteArray before = FileBytes(Path("registry.reg"));
    TSettingsFormModel::WriteFfdshowSwitches(false, true);
    EXPECT_EQ(FileBytes(Path("registry.reg")), before);
    TSettingsFormModel::WriteFfdshowSwitches(true, false);
    EXPECT_EQ(ReadRegInteger(key, QStringLiteral("mpg2")), 1);
    EXPECT_EQ(ReadRegInteger(key, QStringLiteral("h264")), 0);
}

TEST_F(SettingsFormModelTest, TextsAreEnglishOrTheGermanOnesThroughTheDatabase)
{
    TLanguageStringDB ldb;
    ldb.SetActive(true);
    ldb.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Allgemein")), QStringLiteral("Ogólne")});
    EXPECT_EQ(TSettingsFormModel::Text(QStringLiteral("sTabSheet1.Caption"), false, ldb), QStringLiteral("Ogólne"));
    EXPECT_EQ(TSettingsFormModel::Text(QStringLiteral("sTabSheet1.Caption"), true, ldb), QStringLiteral("General"));
    EXPECT_EQ(TSettingsFormModel::Text(QStringLiteral("sRadioGroup2.Items.2"), true, ldb), QStringLiteral("No"));
    EXPECT_EQ(TSettingsFormModel::Text(QStringLiteral("ResetQuestion"), false, ldb),
              QStringLiteral("Wollen sie wirklich alle Einstellungen zurücksetzen auf Standardwerte?"));
    // Every control of the catalogue table is named once.
    QStringList names;
    for (const TSettingsControl& c : TSettingsFormModel::Controls())
        names << QLatin1String(c.Control);
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

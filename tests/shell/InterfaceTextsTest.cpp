#include "shell/LibraryTexts.h"
#include "shell/LngMod.h"
#include "shell/MainWindowTexts.h"

#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <set>

namespace {

using testsupport::TempDir;

QString Folder(const TempDir& dir) { return QString::fromStdString(dir.Path().string()); }

// Writes a language file of the given ID with "Datei" and "&Ja" translated.
void WriteLanguageFile(const TempDir& dir, int id, const QString& datei, const QString& ja)
{
    QDir(Folder(dir)).mkpath(QStringLiteral("Languages"));
    TLanguageStringDB db;
    db.SetPrimaryLanguageID(id);
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Datei")), datei});
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("&Ja")), ja});
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Umsch+")), QStringLiteral("Maj+")});
    ASSERT_TRUE(db.SaveToFile(QDir(Folder(dir)).filePath(QStringLiteral("Languages/") +
                                                         TLanguageStringDB::LanguageFileName(id))));
}

TEST(LngMod, LanguageChoice)
{
    struct Case {
        const char* name;
        const char* language;
        std::optional<int> prLCID;
        bool withFiles;
        bool loaded;
        bool active;
        bool autoAppend;
        int id;
    };
    const Case cases[] = {
        {"German", "GER", 7, true, false, true, true, 7},
        {"English with Vro09", "ENG", 9, true, true, true, false, 9},
        {"English without files", "ENG", 9, false, false, false, false, 9},
        {"French", "GER", 12, true, true, true, true, 12},
        {"French without file", "GER", 12, false, false, true, true, 12},
        {"ID without a name", "GER", 23, true, false, true, true, 7},
        {"ID without a name in English", "ENG", 23, true, true, true, false, 9},
        {"low byte of the value", "GER", 0x40C, true, true, true, true, 12},
        {"first start", "", std::nullopt, true, false, false, false, 7},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.withFiles) {
            WriteLanguageFile(dir, 9, QStringLiteral("File"), QStringLiteral("&Yes"));
            WriteLanguageFile(dir, 12, QStringLiteral("Fichier"), QStringLiteral("&Oui"));
        }
        TLngMod mod;
        EXPECT_EQ(mod.ChooseLanguage(QString::fromLatin1(c.language), c.prLCID, Folder(dir)), c.loaded) << c.name;
        EXPECT_EQ(mod.LanguageFolder(), QDir(Folder(dir)).filePath(QStringLiteral("Languages"))) << c.name;
        EXPECT_EQ(mod.LDB.Active(), c.active) << c.name;
        EXPECT_EQ(mod.LDB.AutoAppend(), c.autoAppend) << c.name;
        EXPECT_EQ(mod.LDB.PrimaryLanguageID(), c.id) << c.name;
    }
    EXPECT_TRUE(TLngMod::UseEnglishTexts(QStringLiteral("ENG")));
    EXPECT_FALSE(TLngMod::UseEnglishTexts(QString()));
    EXPECT_TRUE(TLngMod::UseTranslatedLibraryTexts(QStringLiteral("GER")));
    EXPECT_FALSE(TLngMod::UseTranslatedLibraryTexts(QString()));
}

TEST(MainWindowTexts, TableIsConsistent)
{
    std::set<std::string> targets;
    for (const auto& row : TMainWindowTexts::Table()) {
        EXPECT_TRUE(targets.insert(row.Target).second) << row.Target;
        EXPECT_STRNE(row.German, "") << row.Target;
        EXPECT_STRNE(row.English, "") << row.Target;
    }
    // German source texts are keys of existing language files: they stay byte for byte.
    const std::pair<const char*, const char*> quoted[] = {
        {"Datei1.Caption", "Datei"},
        {"Open3.Caption", "Öffne gesplittete Dateien"},
        {"sBitBtn1.Caption", "Neue Datei\r\nerzeugen"},
        {"NoValidPatText", "Keine gültige PAT gefunden!"},
        {"PcrWrapText", "PCR-Wrap erkannt!"},
        {"AbortQuestionText", "Wirklich abbrechen?"},
        {"MultiPartQuestionText", "Datei ist Teil einer mehrteiligen Aufnahme\rKomplette Datei öffnen?"},
    };
    TMainWindowTexts texts;
    for (const auto& [target, german] : quoted)
        EXPECT_EQ(texts.Text(QString::fromLatin1(target)), QString::fromUtf8(german)) << target;
}

TEST(MainWindowTexts, GermanConfigurationCollectsEveryText)
{
    TLngMod mod;
    mod.DataModuleCreate(QStringLiteral("GER"), QStringLiteral("/nonexistent"));
    TMainWindowTexts texts;
    int calls = 0;
    texts.SetGermanTexts(mod.LDB, [&](const QString&, const QString&) { ++calls; });
    EXPECT_EQ(calls, static_cast<int>(TMainWindowTexts::Table().size()) + 2);
    EXPECT_EQ(texts.Text(QStringLiteral("PCRCheckStep.Caption")), QStringLiteral("PCR - Check"));
    EXPECT_TRUE(mod.LDB.HasID(TLanguageStringDB::TextID(QStringLiteral("Wirklich abbrechen?"))));
    EXPECT_TRUE(mod.LDB.HasID(TLanguageStringDB::TextID(QStringLiteral("Alle Dateien"))));
    // Repeated texts ("Datenstrom-Eigenschaften") are held once.
    std::set<QString> distinct;
    for (const auto& row : TMainWindowTexts::Table())
        distinct.insert(QString::fromUtf8(row.German));
    EXPECT_EQ(mod.LDB.Count(), static_cast<int>(distinct.size()) + 3);
    EXPECT_EQ(mod.LDB.Entries().front().Text, QStringLiteral("Abbrechen"));
}

TEST(MainWindowTexts, TranslatedAndEnglishConfigurations)
{
    TempDir dir;
    WriteLanguageFile(dir, 12, QStringLiteral("Fichier"), QStringLiteral("&Oui"));
    TLngMod mod;
    ASSERT_TRUE(mod.ChooseLanguage(QStringLiteral("GER"), 12, Folder(dir)));
    TMainWindowTexts french;
    french.SetGermanTexts(mod.LDB);
    EXPECT_EQ(french.Text(QStringLiteral("Datei1.Caption")), QStringLiteral("Fichier"));
    EXPECT_EQ(french.Text(QStringLiteral("Close1.Caption")), QStringLiteral("Beenden")) << "missing: German";

    TMainWindowTexts english;
    QStringList targets;
    english.SetEnglishTexts([&](const QString& target, const QString&) { targets << target; });
    EXPECT_EQ(english.Text(QStringLiteral("Datei1.Caption")), QStringLiteral("File"));
    EXPECT_EQ(english.Text(QStringLiteral("sBitBtn5.Caption")), QStringLiteral("Only\r\nchecking"));
    EXPECT_FALSE(targets.contains(QStringLiteral("PCRCheckStep.Caption"))) << "layout caption stays";
    EXPECT_TRUE(targets.contains(QStringLiteral("PCRCheckStep.Hint")));
    EXPECT_TRUE(english.Text(QStringLiteral("OpenDialog1.Filter"))
                    .startsWith(QStringLiteral("All supported stream formats|*.ts;*.trp;")));
    EXPECT_TRUE(english.Text(QStringLiteral("OpenDialog1.Filter")).endsWith(QStringLiteral("|Batch(*.tsb)|*.tsb|All files(*.*)|*.*")));
    EXPECT_TRUE(french.Text(QStringLiteral("OpenDialog1.Filter")).contains(QStringLiteral("|Transportstream(*.ts)|")));
    EXPECT_TRUE(french.Text(QStringLiteral("OpenDialog1.Filter")).endsWith(QStringLiteral("|Alle Dateien(*.*)|*.*")));
}

TEST(LibraryTexts, EnglishAndTranslatedTexts)
{
    TLibraryTexts english;
    english.SetEnglishLibraryTexts();
    EXPECT_EQ(english.translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    EXPECT_EQ(english.translate("QShortcut", "Shift"), QStringLiteral("Shift"));
    EXPECT_EQ(english.translate("QFileDialog", "All Files (*)"), QStringLiteral("All files (*)"));
    EXPECT_EQ(english.translate("QPlatformTheme", "unknown"), QString());

    TempDir dir;
    WriteLanguageFile(dir, 12, QStringLiteral("Fichier"), QStringLiteral("&Oui"));
    TLngMod mod;
    ASSERT_TRUE(mod.ChooseLanguage(QStringLiteral("GER"), 12, Folder(dir)));
    TLibraryTexts french;
    french.TranslateLibraryTexts(mod.LDB);
    EXPECT_EQ(french.translate("QPlatformTheme", "&Yes"), QStringLiteral("&Oui"));
    EXPECT_EQ(french.translate("QPlatformTheme", "&No"), QStringLiteral("&Nein"));
    EXPECT_EQ(french.translate("QShortcut", "Shift"), QStringLiteral("Maj"));
    french.PatchResourceString("QPlatformTheme", "&No", QStringLiteral("&Non"));
    EXPECT_EQ(french.translate("QPlatformTheme", "&No"), QStringLiteral("&Non"));

    // German configuration: the database collects the library texts too.
    TLngMod german;
    german.DataModuleCreate(QStringLiteral("GER"), Folder(dir));
    TLibraryTexts collected;
    collected.TranslateLibraryTexts(german.LDB);
    EXPECT_TRUE(german.LDB.HasID(TLanguageStringDB::TextID(QStringLiteral("A&lle Ja"))));
    EXPECT_EQ(collected.translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

} // namespace

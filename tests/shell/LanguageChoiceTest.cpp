/*
 * Checks how TLanguageChoice turns a language code, an optional language ID and a data folder into
 * the texts a user sees. Each parameterized case follows the same path: write language files if
 * the case wants them, choose the language, then apply the interface texts and the library texts.
 * The code decides the language of the library texts, while the ID decides that of the interface
 * texts. The plain tests cover the collecting of German texts and the use of Qt's own catalogues.
 */
#include "shell/LanguageChoice.h"

#include <gtest/gtest.h>

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// A language file for the ID in <data>/Languages with one translation.
void WriteChoiceLanguageFile(const QString& dataFolder, int id, const QString& german, const QString& translation)
{
    QDir().mkpath(dataFolder + "/Languages");
    TLanguageStringDB db;
    // The ID goes into the file and also forms its name, so both agree: 12 gives Vro0C.lng.
    db.SetPrimaryLanguageID(id);
    // The entry is keyed by the ID of the German text, so that text must match the program's
    // character for character, line break included.
    db.AddOrReplace({TLanguageStringDB::TextID(german), translation});
    // A failed ASSERT leaves only this helper; the calling test goes on without the file.
    ASSERT_TRUE(db.SaveToFile(dataFolder + "/Languages/" + TLanguageStringDB::LanguageFileName(id)));
}

struct TCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* Name;
    const char* Language;
    std::optional<int> PrLcid;
    bool WithFile;
    bool Loaded;
    const char* FileButton;      // the text of sBitBtn5.Caption after the interface texts
    const char* LibraryYes;      // what Qt's "&Yes" becomes
};

} // namespace

class LanguageChoiceCases : public ::testing::TestWithParam<TCase> {};

TEST_P(LanguageChoiceCases, DatabaseInterfaceAndLibraryTexts)
{
    const TCase& c = GetParam();
    testsupport::TempDir dir;
    const QString data = Q(dir / "data");
    if (c.WithFile) {
        WriteChoiceLanguageFile(data, 12, QStringLiteral("Nur\r\nüberprüfen"), QStringLiteral("Vérifier\r\nseulement"));
        // The English file differs from the built-in "Only\r\nchecking" on purpose, so the result
        // shows which of the two sources was used.
        WriteChoiceLanguageFile(data, 9, QStringLiteral("Nur\r\nüberprüfen"), QStringLiteral("Check\r\nonly"));
    }
    TLanguageChoice choice;
    EXPECT_EQ(choice.ChooseLanguage(QString::fromLatin1(c.Language), c.PrLcid, data), c.Loaded);
    QHash<QString, QString> shown;
    choice.ApplyInterfaceTexts([&](const QString& t, const QString& text) { shown.insert(t, text); });
    // A caption that was not delivered reads as an empty string and fails here too.
    EXPECT_EQ(shown.value("sBitBtn5.Caption"), QString::fromUtf8(c.FileButton));
    choice.ApplyLibraryTexts();
    EXPECT_EQ(choice.LibraryTexts.translate("QPlatformTheme", "&Yes"), QString::fromUtf8(c.LibraryYes));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, LanguageChoiceCases,
    ::testing::Values(
        // A first start: no values at all. English library texts, German interface texts.
        TCase{"FirstStart", "", std::nullopt, false, false, "Nur\r\nüberprüfen", "&Yes"},
        TCase{"German", "GER", 7, true, false, "Nur\r\nüberprüfen", "&Ja"},
        TCase{"English", "ENG", 9, false, false, "Only\r\nchecking", "&Yes"},
        // English takes its built-in texts even when Vro09.lng is there.
        TCase{"EnglishWithFile", "ENG", 9, true, true, "Only\r\nchecking", "&Yes"},
        TCase{"French", "GER", 12, true, true, "Vérifier\r\nseulement", "&Ja"},
        TCase{"FrenchMissingFile", "GER", 12, false, false, "Nur\r\nüberprüfen", "&Ja"},
        // ID 23 has no name: the database stays at 7 and loads nothing.
        TCase{"UnknownId", "GER", 23, true, false, "Nur\r\nüberprüfen", "&Ja"}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

TEST(LanguageChoice, GermanCollectsTheTextsItShows)
{
    testsupport::TempDir dir;
    TLanguageChoice choice;
    choice.ChooseLanguage(QStringLiteral("GER"), 7, Q(dir / "data"));
    EXPECT_TRUE(choice.GermanInterface());
    EXPECT_FALSE(choice.EnglishInterface());
    EXPECT_EQ(choice.LngMod.LDB.Count(), 0);
    // An empty setter is allowed: the texts are still collected in the database and kept in Texts.
    choice.ApplyInterfaceTexts({});
    EXPECT_TRUE(choice.LngMod.LDB.HasID(TLanguageStringDB::TextID(QStringLiteral("Datei"))));
    EXPECT_EQ(choice.Texts.Text(QStringLiteral("Datei1.Caption")), QStringLiteral("Datei"));
}

// Qt's own texts that the program does not replace come from Qt's catalogue of the database's language.
TEST(LanguageChoice, QtCatalogueOfTheDatabaseLanguage)
{
    // QCoreApplication keeps references to argc and argv, so these variables must outlive it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // The second row separates the two inputs: code GER with ID 12 gives the French "Taille", so
    // the catalogue follows the ID.
    const struct {
        const char* Language;
        std::optional<int> PrLcid;
        const char* Size;
    } cases[] = {
        {"GER", 7, "Größe"},
        {"GER", 12, "Taille"},
        {"ENG", 9, "Size"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const QString data = Q(dir / "data");
        WriteChoiceLanguageFile(data, 12, QStringLiteral("Nur\r\nüberprüfen"), QStringLiteral("Vérifier\r\nseulement"));
        TLanguageChoice choice;
        choice.ChooseLanguage(QString::fromLatin1(c.Language), c.PrLcid, data);
        choice.ApplyLibraryTexts();
        EXPECT_EQ(QCoreApplication::translate("QFileSystemModel", "Size"), QString::fromUtf8(c.Size)) << c.PrLcid.value_or(0);
    }
}

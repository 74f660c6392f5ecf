#include "shell/LanguageChoice.h"

#include "platform/SettingsCatalogue.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

bool TLanguageChoice::ChooseLanguage(const QString& Language, std::optional<int> LanguagePrLCID, const QString& DataFolder)
{
    language_ = Language;
    return LngMod.ChooseLanguage(Language, LanguagePrLCID, DataFolder);
}

QString TLanguageChoice::LanguageFromLocale(const QString& LocaleName)
{
    return LocaleName.startsWith(QLatin1String("de")) ? QStringLiteral("GER") : QStringLiteral("ENG");
}

QString TLanguageChoice::MessagesLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QString TLanguageChoice::StoredOrLocaleLanguage(const TSettingLookup& Settings)
{
    if (const std::optional<QString> stored = Settings.String(Setting::Language))
        return *stored;
    // No installer asks on this platform: the desktop's language is the user's choice.
    const QString language = LanguageFromLocale(MessagesLocaleName());
    Settings.WriteString(SettingsKey, Setting::Language, language);
    if (!Settings.Exists(SettingsKey, Setting::LanguagePrLCID))
        Settings.WriteInteger(SettingsKey, Setting::LanguagePrLCID, language == QLatin1String("GER") ? 7 : 9);
    return language;
}

void TLanguageChoice::ApplyInterfaceTexts(const TInterfaceTextSink& Sink)
{
    if (EnglishInterface())
        Texts.SetEnglishTexts(Sink);
    else
        Texts.SetGermanTexts(LngMod.LDB, Sink);
}

namespace {

// Qt's catalogue of the language the database speaks ("French" gives "qt_fr"); German, the language of the
// built-in texts, when the name is no language Qt knows.
QString QtCatalogueName(const QString& DatabaseLanguage)
{
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = static_cast<QLocale::Language>(l);
        if (QLocale::languageToString(language) == DatabaseLanguage)
            return QStringLiteral("qt_") + QLocale(language).name().section(QLatin1Char('_'), 0, 0);
    }
    return QStringLiteral("qt_de");
}

} // namespace

void TLanguageChoice::ApplyLibraryTexts()
{
    const bool german = TLngMod::UseTranslatedLibraryTexts(language_);
    if (german)
        LibraryTexts.TranslateLibraryTexts(LngMod.LDB);
    else
        LibraryTexts.SetEnglishLibraryTexts();
    if (!QCoreApplication::instance())
        return;
    // Qt asks the translator installed last first: its catalogue goes in before the replacements.
    if (german && !qtInstalled_ && !installed_ &&
        qtTexts_.load(QtCatalogueName(LngMod.LDB.Language()), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        qtInstalled_ = QCoreApplication::installTranslator(&qtTexts_);
    if (!installed_)
        installed_ = QCoreApplication::installTranslator(&LibraryTexts);
}

#include "shell/LanguageChoice.h"

#include <QCoreApplication>
#include <QLibraryInfo>

bool TLanguageChoice::ChooseLanguage(const QString& Language, std::optional<int> LanguagePrLCID, const QString& DataFolder)
{
    language_ = Language;
    return LngMod.ChooseLanguage(Language, LanguagePrLCID, DataFolder);
}

void TLanguageChoice::ApplyInterfaceTexts(const TInterfaceTextSink& Sink)
{
    if (EnglishInterface())
        Texts.SetEnglishTexts(Sink);
    else
        Texts.SetGermanTexts(LngMod.LDB, Sink);
}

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
        qtTexts_.load(QStringLiteral("qt_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        qtInstalled_ = QCoreApplication::installTranslator(&qtTexts_);
    if (!installed_)
        installed_ = QCoreApplication::installTranslator(&LibraryTexts);
}

#include "shell/LanguageChoice.h"

#include <QCoreApplication>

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
    if (TLngMod::UseTranslatedLibraryTexts(language_))
        LibraryTexts.TranslateLibraryTexts(LngMod.LDB);
    else
        LibraryTexts.SetEnglishLibraryTexts();
    if (!installed_ && QCoreApplication::instance())
        installed_ = QCoreApplication::installTranslator(&LibraryTexts);
}

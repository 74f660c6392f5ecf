#pragma once

#include "shell/LanguageStringDB.h"

#include <QObject>
#include <QString>

#include <optional>

// The data module that owns the program's one language database and knows where language files live.
class TLngMod : public QObject {
public:
    explicit TLngMod(QObject* owner = nullptr);

    TLanguageStringDB LDB;

    // dataFolder + "/Languages".
    QString LanguageFolder() const { return languageFolder_; }

    // Start step 1: language is the value of the `Language` setting ("GER", "ENG" or anything else).
    // "GER" makes LDB active and collecting; "ENG" selects ID 9 and leaves LDB inactive.
    void DataModuleCreate(const QString& language, const QString& dataFolder);
    // Start step 2: languagePrLCID is the `LanguagePrLCID` setting, empty when the value does not exist.
    // Loads "Vro" + ID + ".lng" for any language but German; true when a file was loaded (LDB active).
    bool LoadLanguageFile(std::optional<int> languagePrLCID);
    // Both steps, as the main window's creation runs them.
    bool ChooseLanguage(const QString& language, std::optional<int> languagePrLCID, const QString& dataFolder);

    // Step 3: the main window takes its built-in English texts.
    static bool UseEnglishTexts(const QString& language) { return language == QLatin1String("ENG"); }
    // Step 4: the library texts are translated through LDB (otherwise they take the fixed English ones).
    static bool UseTranslatedLibraryTexts(const QString& language) { return language == QLatin1String("GER"); }

private:
    QString languageFolder_;
};

#pragma once

#include "shell/LibraryTexts.h"
#include "shell/LngMod.h"
#include "shell/MainWindowTexts.h"
#include "shell/SettingLookup.h"

#include <QString>
#include <QTranslator>

#include <optional>

// The interface language of one run, chosen once at start from the settings Language and LanguagePrLCID:
// the language database with its file, the main window's built-in texts and Qt's own texts.
class TLanguageChoice {
public:
    TLngMod LngMod;
    TMainWindowTexts Texts;
    TLibraryTexts LibraryTexts;

    // The database steps (data module, then the language file of LanguagePrLCID); true when a file was
    // loaded. Language is the setting as read ("GER", "ENG", anything else or empty when missing).
    bool ChooseLanguage(const QString& Language, std::optional<int> LanguagePrLCID, const QString& DataFolder);

    // The interface language of a first start, from the locale's name as the environment gives it
    // ("de_DE.UTF-8", "C.UTF-8", empty): "GER" for German, "ENG" for every other.
    static QString LanguageFromLocale(const QString& LocaleName);
    // The locale that names the language of messages: LC_ALL, else LC_MESSAGES, else LANG.
    static QString MessagesLocaleName();
    // At a start without the setting Language: stores the language of the locale (with its ID, unless an ID
    // is stored already) and returns it; otherwise returns the stored setting.
    static QString StoredOrLocaleLanguage(const TSettingLookup& Settings);

    const QString& Language() const { return language_; }
    bool GermanInterface() const { return language_ == QLatin1String("GER"); }
    bool EnglishInterface() const { return TLngMod::UseEnglishTexts(language_); }

    // The main window's texts: English as they stand for "ENG", every other value the German texts through
    // the database. Each goes to Sink as it is set.
    void ApplyInterfaceTexts(const TInterfaceTextSink& Sink);
    // Qt's own texts: through the database for "GER", the fixed English ones otherwise. Installs the
    // replacements with the application once (a later call only changes them). For "GER" Qt's own catalogue
    // of the database's language comes beneath them, for the texts of Qt's dialogs they do not name.
    void ApplyLibraryTexts();
    bool LibraryTextsInstalled() const { return installed_; }
    bool QtCatalogueInstalled() const { return qtInstalled_; }

    // A text of the database (German source in, the chosen language out); English callers pass their own.
    QString Translate(const QString& German) { return LngMod.LDB.Translate(German); }

private:
    QString language_;
    bool installed_ = false;
    QTranslator qtTexts_;
    bool qtInstalled_ = false;
};

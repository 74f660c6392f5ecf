#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>

class TMainWindowTexts;

// The interface texts of the tools. The tools choose their language in two ways: most show English for
// "ENG" and the German source text through the language database otherwise (Choose); the raw cutter
// shows German only for "GER" and English for every other language (ChooseGerman). Texts of the main
// window's table are looked up by their target (Table).
//
// Translations come from editable language files: a placeholder in them is replaced literally
// (Substitute), never handed to a format routine.
class TToolTexts {
public:
    // English texts only (command line and tests).
    TToolTexts() = default;
    TToolTexts(const TMainWindowTexts* Table, std::function<QString(const QString& German)> Translate,
               bool EnglishInterface, bool GermanInterface);

    bool EnglishInterface() const { return english_; }
    bool GermanInterface() const { return german_; }

    QString Choose(const char* English, const char* German) const;
    QString ChooseGerman(const char* English, const char* German) const;
    // The text the main window set for Target; English when there is no table or it has none.
    QString Table(const char* Target, const char* English) const;
    QString Translate(const QString& German) const;

    // Text with every Placeholder ("%d", "%s") replaced by Value, as it stands.
    static QString Substitute(QString Text, const QString& Placeholder, const QString& Value);
    // Text with each placeholder replaced by its value, as it stands; placeholders within a value stay.
    static QString Substitute(QString Text, std::initializer_list<std::pair<const char*, QString>> Values);

private:
    const TMainWindowTexts* table_ = nullptr;
    std::function<QString(const QString&)> translate_;
    bool english_ = true;
    bool german_ = false;
};

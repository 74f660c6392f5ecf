#pragma once

#include <QString>

#include <array>
#include <vector>

// One row of the language table: an ISO 639-2 code in lower case and its English name (UTF-8).
struct TISO6392Language {
    const char16_t* Code;
    const char* Name;
};

constexpr int ISO639LanguageCount = 500;

// The 500 rows in the order the language lists show them.
const std::array<TISO6392Language, ISO639LanguageCount>& ISO639Languages();

// The English name of a stream's three-letter language code (any case); an empty code is looked up as
// three blanks; an unknown code gives an empty name.
QString ISO639LanguageName(const QString& code);

// The German name of the same row: the language's German name where one is known, the English name
// otherwise; an unknown code gives an empty name.
QString ISO639GermanLanguageName(const QString& code);

// German names by code, for the codes whose German name differs from the English one.
const std::vector<TISO6392Language>& ISO639GermanNames();

// Index of the first row with the code (any case), -1 when none.
int ISO639IndexOfCode(const QString& code);

// Three ASCII letters (any case): the only language codes that may go into the files of outside programs.
bool IsThreeLetterLanguage(const QString& code);

// The two forms of the codes that ISO 639-2 writes twice: the bibliographic one ("ger", "fre"), which
// Matroska files take, and the terminology one ("deu", "fra"), which MP4 files take. Other codes, lower case.
QString ISO639Bibliographic(const QString& code);
QString ISO639Terminology(const QString& code);

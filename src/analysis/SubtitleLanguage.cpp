#include "analysis/SubtitleLanguage.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

struct LanguagePhrases {
    const char* Code;
    std::initializer_list<const char*> Phrases;
};

// UTF-8 literals; the Dutch list holds " ik doe " twice, so that phrase weighs double.
const std::array<LanguagePhrases, 10> Languages = {{
    {"ger", {" ihr ", " die ", " das ", " ist ", " aber ", " dich ", " mich ", " eine ", " einer ", " durch "}},
    {"eng", {" the ", " you ", " your ", " she ", " that ", " this ", " and ", " where "}},
    {"fre", {" je ne ", " je la ", " qui a ", " vous ", " par ", " à ", " les a ", "c'est"}},
    {"dut", {" ik heb ", " ik doe ", " daar ", " niet ", " met de ", " ik doe ", " maar "}},
    {"spa", {" a la ", " es la ", " nuevo ", " no es ", " en el ", " esto ", " todas ", " mundo "}},
    {"cze", {" jste ", " jsme ", " jsem ", " že ", " jejich ", " než "}},
    {"dan", {" ikke ", " bør ", " hvad ", " væk ", " ødelægge ", " nød "}},
    {"pol", {" mów ", " jestem ", " jest ", " siê ", " przed ", " czekaj "}},
    {"ita", {" tutti ", " tutto ", " e lo ", " e le ", " cosa ", " la mia "}},
    {"swe", {" gå ", " åtta ", " är de ", " går ", " behöver ", " för att "}},
}};

} // namespace

int CountPhraseScore(const QString& Text, const QString& Phrase)
{
    if (Phrase.isEmpty())
        return 0;
    int count = 0;
    qsizetype pos = 0;
    while (pos < Text.size()) {
        const qsizetype hit = Text.indexOf(Phrase, pos, Qt::CaseSensitive);
        if (hit < 0)
            break;
        ++count;
        pos = hit + Phrase.size();
    }
    return std::min(count / 2, 8);
}

void GuessSubtitleLanguage(const QString& Text, QString& Code)
{
    int best = 0;
    Code = QStringLiteral("und");
    for (const LanguagePhrases& language : Languages) {
        int score = 0;
        for (const char* phrase : language.Phrases)
            score += CountPhraseScore(Text, QString::fromUtf8(phrase));
        if (score > best) {
            best = score;
            Code = QString::fromLatin1(language.Code);
        }
    }
}

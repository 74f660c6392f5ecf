#pragma once

#include <QString>

// The language of a subtitle text guessed from common phrases of ten languages: the three-letter code of
// the language with the highest score above 0 (the earlier language on a tie), "und" without any.
void GuessSubtitleLanguage(const QString& Text, QString& Code);
// Non-overlapping, case-sensitive occurrences of Phrase in Text, halved (count div 2) and capped at 8.
int CountPhraseScore(const QString& Text, const QString& Phrase);

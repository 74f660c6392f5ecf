#include "shell/ISO639.h"

#include <algorithm>

namespace {

QString LowerAsciiLetters(const QString& code)
{
    QString out = code;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

} // namespace

int ISO639IndexOfCode(const QString& code)
{
    const QString wanted = code.isEmpty() ? QStringLiteral("   ") : LowerAsciiLetters(code);
    const auto& table = ISO639Languages();
    for (int i = 0; i < ISO639LanguageCount; ++i)
        if (wanted == QStringView(table[i].Code))
            return i;
    return -1;
}

QString ISO639LanguageName(const QString& code)
{
    const int index = ISO639IndexOfCode(code);
    return index >= 0 ? QString::fromUtf8(ISO639Languages()[index].Name) : QString();
}

bool IsThreeLetterLanguage(const QString& code)
{
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](QChar c) {
               return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
           });
}

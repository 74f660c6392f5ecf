/*
 * Finds language rows by three-letter code and turns codes into English or German names. Each name
 * lookup goes through ISO639IndexOfCode, which normalises the code and scans the table; the German
 * lookup then refines the row it got. The functions for the two code forms work on their own short
 * list of pairs and never touch the table. Nothing here keeps state.
 */
#include "shell/ISO639.h"

#include <algorithm>
#include <utility>

namespace {

// Shifts only A to Z by 32, so "GER" becomes "ger" while blanks, digits and accented letters pass
// unchanged and cannot turn into a different code.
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

QString ISO639GermanLanguageName(const QString& code)
{
    const int index = ISO639IndexOfCode(code);
    if (index < 0)
        return QString();
    const TISO6392Language& row = ISO639Languages()[index];
    const QLatin1String unknown("Unknown ");
    const QString english = QString::fromUtf8(row.Name);
    // The rows that name no language keep their form.
    if (english.startsWith(unknown))
        return QStringLiteral("Unbekannt ") + english.mid(unknown.size());
    if (english == QLatin1String("Reserved"))
        return QStringLiteral("Reserviert");
    // Reached by an empty code too, since the lookup turns that into the three blanks.
    if (QStringView(row.Code) == u"   ")
        return QStringLiteral("Englisch-basiert (andere)");
    const auto& german = ISO639GermanNames();
    const auto found = std::find_if(german.begin(), german.end(),
                                    [&row](const TISO6392Language& g) { return QStringView(g.Code) == QStringView(row.Code); });
    return found != german.end() ? QString::fromUtf8(found->Name) : english;
}

bool IsThreeLetterLanguage(const QString& code)
{
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](QChar c) {
               return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
           });
}

namespace {

// Bibliographic and terminology forms of the codes that have two.
constexpr std::array<std::pair<const char*, const char*>, 20> TwoForms = {{
    {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"}, {"cze", "ces"}, {"dut", "nld"},
    {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"}, {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"},
    {"may", "msa"}, {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"},
}};

} // namespace

QString ISO639Bibliographic(const QString& code)
{
    // "DEU" is lowered to "deu", found on the right of its pair and answered as "ger". A code
    // already bibliographic matches no right side and returns in lower case, so a second call
    // changes nothing.
    const QString lower = code.toLower();
    for (const auto& [b, t] : TwoForms)
        if (lower == QLatin1String(t))
            return QString::fromLatin1(b);
    return lower;
}

QString ISO639Terminology(const QString& code)
{
    const QString lower = code.toLower();
    for (const auto& [b, t] : TwoForms)
        if (lower == QLatin1String(b))
            return QString::fromLatin1(t);
    return lower;
}

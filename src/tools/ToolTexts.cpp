/*
 * Picks the wording of a text and fills in its placeholders. The choosing methods differ in which
 * language flag they test and fall back to the English or German source text when no translation
 * is at hand; Substitute works on the chosen text afterwards.
 */
#include "tools/ToolTexts.h"

#include "shell/MainWindowTexts.h"

#include <algorithm>

TToolTexts::TToolTexts(const TMainWindowTexts* Table, std::function<QString(const QString& German)> Translate,
                       bool EnglishInterface, bool GermanInterface)
    : table_(Table), translate_(std::move(Translate)), english_(EnglishInterface), german_(GermanInterface)
{
}

QString TToolTexts::Translate(const QString& German) const
{
    return translate_ ? translate_(German) : German;
}

QString TToolTexts::Choose(const char* English, const char* German) const
{
    return english_ ? QString::fromUtf8(English) : Translate(QString::fromUtf8(German));
}

// With neither flag set this gives English, whereas Choose gives the translated German text.
QString TToolTexts::ChooseGerman(const char* English, const char* German) const
{
    return german_ ? Translate(QString::fromUtf8(German)) : QString::fromUtf8(English);
}

QString TToolTexts::Table(const char* Target, const char* English) const
{
    if (!table_)
        return QString::fromUtf8(English);
    const QString text = table_->Text(QString::fromLatin1(Target));
    // An empty entry counts as missing, so a gap in the table shows English instead of a blank.
    return text.isEmpty() ? QString::fromUtf8(English) : text;
}

QString TToolTexts::Substitute(QString Text, const QString& Placeholder, const QString& Value)
{
    return Text.replace(Placeholder, Value);
}

// Text "%s: %d" with "%s" = "a%d.ts" and "%d" = "5" gives "a%d.ts: 5": the value is appended to
// result and never searched again.
QString TToolTexts::Substitute(QString Text, std::initializer_list<std::pair<const char*, QString>> Values)
{
    // In one pass: a value that holds a placeholder itself (a file name with "%d" in it) stays as it is.
    QString result;
    const QStringView text(Text);
    for (qsizetype i = 0; i < text.size();) {
        // The first entry that fits wins, so a placeholder that begins like a longer one must
        // stand after it. None may be empty: it would fit everywhere and leave i where it is.
        const auto* match = std::find_if(Values.begin(), Values.end(), [&](const auto& Value) {
            return text.sliced(i).startsWith(QLatin1StringView(Value.first));
        });
        if (match == Values.end()) {
            result += text[i++];
        } else {
            result += match->second;
            i += QLatin1StringView(match->first).size();
        }
    }
    return result;
}

#include "tools/ToolTexts.h"

#include "shell/MainWindowTexts.h"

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

QString TToolTexts::ChooseGerman(const char* English, const char* German) const
{
    return german_ ? Translate(QString::fromUtf8(German)) : QString::fromUtf8(English);
}

QString TToolTexts::Table(const char* Target, const char* English) const
{
    if (!table_)
        return QString::fromUtf8(English);
    const QString text = table_->Text(QString::fromLatin1(Target));
    return text.isEmpty() ? QString::fromUtf8(English) : text;
}

QString TToolTexts::Substitute(QString Text, const QString& Placeholder, const QString& Value)
{
    return Text.replace(Placeholder, Value);
}

/*
 * Sets the main window's texts in German, or a translation of it, or in English, and keeps the
 * last text of each target for later reading. Both setters run through the same table, then add
 * the open-dialog filter and the legend, and pass each text through Set, which stores it and hands
 * it to the sink. Reading falls back to the table's German text for a target not set yet.
 */
#include "shell/MainWindowTexts.h"

#include "shell/LanguageStringDB.h"

namespace {

const char* const LayerLegend = "TS = Transport Stream\rPES = Packetized Elementary Stream\rES = Elementary Stream";
const char* const LayerLegendTarget = "LayerLegendText";
const char* const OpenDialogFilterTarget = "OpenDialog1.Filter";

} // namespace

void TMainWindowTexts::SetGermanTexts(TLanguageStringDB& ldb, const TInterfaceTextSink& sink)
{
    // Changed before any text goes out, so a sink that asks English() gets the new language.
    english_ = false;
    for (const auto& row : Table())
        Set(QString::fromUtf8(row.Target), ldb.Translate(QString::fromUtf8(row.German)), sink);
    Set(QString::fromLatin1(OpenDialogFilterTarget), OpenDialogFilter(&ldb), sink);
    Set(QString::fromLatin1(LayerLegendTarget), ldb.Translate(QString::fromLatin1(LayerLegend)), sink);
}

void TMainWindowTexts::SetEnglishTexts(const TInterfaceTextSink& sink)
{
    english_ = true;
    // A German-only row keeps in texts_ whatever was last set for it.
    for (const auto& row : Table())
        if (!row.GermanOnly)
            Set(QString::fromUtf8(row.Target), QString::fromUtf8(row.English), sink);
    Set(QString::fromLatin1(OpenDialogFilterTarget), OpenDialogFilter(nullptr), sink);
    Set(QString::fromLatin1(LayerLegendTarget), QString::fromLatin1(LayerLegend), sink);
}

QString TMainWindowTexts::TextOr(const TMainWindowTexts* Texts, const char* Target, const char* English)
{
    if (!Texts)
        return QString::fromUtf8(English);
    const QString text = Texts->Text(QString::fromLatin1(Target));
    // An empty text counts as missing here, even when it was set as empty.
    return text.isEmpty() ? QString::fromUtf8(English) : text;
}

QString TMainWindowTexts::Text(const QString& target) const
{
    // A stored text wins even if it is empty; only a target without an entry reaches the table.
    const auto it = texts_.constFind(target);
    if (it != texts_.constEnd())
        return *it;
    for (const auto& row : Table())
        if (target == QLatin1String(row.Target))
            return QString::fromUtf8(row.German);
    return QString();
}

// The filter of both open dialogs: the translated first and last names around fixed entries.
QString TMainWindowTexts::OpenDialogFilter(TLanguageStringDB* ldb)
{
    // The filter is a chain of name and pattern pairs split by bars, so each piece must begin or
    // end with its bar for the joins below to fit.
    const QString supported = QStringLiteral("|*.ts;*.trp;*.m2t;*.m2ts;*.ts4;*.dvr;*.rec;*.mts;*.tp0;*.tp;*.str;*.tsb");
    const QString receivers = QStringLiteral(
        "|Technisat(*.ts4)|*.ts4|ALI(*.dvr)|*.dvr|MTS(*.mts)|*.mts|Topfield(*.rec)|*.rec|Homecast(*.tp0)|*.tp0"
        "|DVICO(*.tp)|*.tp|Sky Box(*.str)|*.str|Batch(*.tsb)|*.tsb|");
    // A null ldb selects the English names.
    if (!ldb)
        return QStringLiteral("All supported stream formats") + supported +
               QStringLiteral("|Transport Stream(*.ts)|*.ts|Kathrein(*.trp)|*.trp|Sony(*.m2t)|*.m2t|Sony(*.m2ts)|*.m2ts") +
               receivers + QStringLiteral("All files(*.*)|*.*");
    return ldb->Translate(QStringLiteral("Alle unterstützten Streamformate")) + supported +
           QStringLiteral("|Transportstream(*.ts)|*.ts|Kathrein(*.trp)|*.trp|Sony(*.m2t)|*.m2t|Sony(*.m2ts)|*.m2ts") +
           receivers + ldb->Translate(QStringLiteral("Alle Dateien")) + QStringLiteral("(*.*)|*.*");
}

void TMainWindowTexts::Set(const QString& target, const QString& text, const TInterfaceTextSink& sink)
{
    // Stored first, so that a sink reading the target back sees the new text; without a sink the
    // text is only stored.
    texts_.insert(target, text);
    if (sink)
        sink(target, text);
}

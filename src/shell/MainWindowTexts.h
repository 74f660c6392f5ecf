#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <vector>

class TLanguageStringDB;

// One interface text of the main window: the control property or text variable it goes to, the German
// source text (the key of its translations) and the built-in English text.
struct TInterfaceText {
    const char* Target;
    const char* German;
    const char* English;
    // Set only in German (and translated) configurations; English keeps the caption of the window layout,
    // which English holds for the window builder.
    bool GermanOnly = false;
};

// Receives each text as it is set: the target ("sBitBtn1.Caption", "NoValidPatText", ...) and the text.
using TInterfaceTextSink = std::function<void(const QString& target, const QString& text)>;

// The built-in German and English texts of the main window. The windows apply them through the sink; the
// engine reads the message texts back by target when it shows them.
class TMainWindowTexts {
public:
    static const std::vector<TInterfaceText>& Table();

    // Every German text through ldb.Translate, in table order; then the open-dialog filter and the
    // abbreviation legend.
    void SetGermanTexts(TLanguageStringDB& ldb, const TInterfaceTextSink& sink = {});
    // The English counterparts as they stand (no translation); the German-only rows are left alone.
    void SetEnglishTexts(const TInterfaceTextSink& sink = {});

    // The text last set for a target; for a target never set, the German source text of the table
    // (the program's design texts are German).
    QString Text(const QString& target) const;
    // The text of a target as Texts has it, or English without texts or for a target the table lacks.
    static QString TextOr(const TMainWindowTexts* Texts, const char* Target, const char* English);
    // True once the English texts were set last: the few texts that English configurations write as
    // fixed English lines, not through the table, ask this.
    bool English() const { return english_; }

    static QString OpenDialogFilter(TLanguageStringDB* ldb);

private:
    void Set(const QString& target, const QString& text, const TInterfaceTextSink& sink);
    QHash<QString, QString> texts_;
    bool english_ = false;
};

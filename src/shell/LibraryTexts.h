#pragma once

#include <QHash>
#include <QTranslator>

#include <vector>

class TLanguageStringDB;

// One fixed text of the class library: where Qt looks it up (context and source text), its German
// wording (the key of its translations) and the fixed English replacement. Rows whose context is not
// Qt's are texts that the program's own dialogs take from here.
struct TLibraryText {
    const char* Context;
    const char* Source;
    const char* German;
    const char* English;
};

// Replaces Qt's own texts (dialog buttons, key names, file-dialog and font-style texts) for the rest of
// the run once installed with QCoreApplication::installTranslator.
class TLibraryTexts : public QTranslator {
public:
    explicit TLibraryTexts(QObject* owner = nullptr);

    static const std::vector<TLibraryText>& Table();

    // Every row gets its English text.
    void SetEnglishLibraryTexts();
    // Every row with a German text gets ldb.Translate of it (collecting them when ldb collects).
    void TranslateLibraryTexts(TLanguageStringDB& ldb);
    // Every later look-up of that library text yields text.
    void PatchResourceString(const char* context, const char* source, const QString& text);

    bool isEmpty() const override { return replacements_.isEmpty(); }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    QHash<QByteArray, QString> replacements_;
};

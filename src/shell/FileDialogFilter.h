#pragma once

#include <QString>

// The program keeps its file-dialog filters as "Name|*.a;*.b|Name 2|*.c" pairs; Qt's dialogs take
// "Name (*.a *.b);;Name 2 (*.c)". Given the first form as it is, Qt would look for files named like the
// whole text and list none.
class TFileDialogFilter {
public:
    // The pairs as Qt writes them; a name that already ends in its own "(...)" keeps only the patterns of
    // its pair, so they are not shown twice. A text without "|" is taken to be in Qt's form already.
    static QString ToQt(const QString& Filter);
};

#pragma once

#include <QString>

// File-type filters of the file dialogs. The program's texts write a filter as pairs of a name and its
// patterns joined by "|" ("Transport Stream(*.ts)|*.ts|All files(*.*)|*.*", patterns split by ";"); Qt
// takes one entry per type with the patterns in brackets behind the name, entries split by ";;".
class TFileDialogFilter {
public:
    // The Qt form of a filter of the program's texts. Every pattern comes in lower and upper case, so that
    // recordings named in either case are listed whatever the dialog's own matching is; "*.*" becomes
    // "*". A name whose entry has no patterns is left out; a text without "|" is taken as Qt's form already.
    static QString ToQt(const QString& Filter);
};

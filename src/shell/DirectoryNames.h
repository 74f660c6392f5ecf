#pragma once

#include <QString>

// The path rules of the folder edit: what a dropped or chosen name puts into the text, where the folder
// dialog opens, and the text as long or short path names. Several folders are separated by ";".
class TDirectoryNames {
public:
    // The new text after receiving name: the folder of an existing file (ending in "/"), else the name itself;
    // appended after ";" when multipleDirs is set and the text is not empty, else replacing it.
    static QString ReceptFileDir(const QString& text, const QString& name, bool multipleDirs);
    // The folder the dialog opens on: the text, or initialDir when the text is empty; empty when that is not
    // an existing folder.
    static QString DialogStartFolder(const QString& text, const QString& initialDir);
    // Each entry as its full path with links resolved; an entry that does not exist gives nothing and adds no
    // separator. Linux has no short names, so the short form is the long one.
    static QString LongNames(const QString& text, bool multipleDirs);
    static QString ShortNames(const QString& text, bool multipleDirs) { return LongNames(text, multipleDirs); }
};

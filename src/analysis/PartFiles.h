#pragma once

#include <QString>
#include <QStringList>

// Names of the numbered part files that receivers write beside their information file ("info.dvr",
// "info3.dvr") and the recording title that file holds. Folders are given with or without a trailing
// separator; returned paths join them with one. Extensions and the information file names compare
// without regard to case, as the receivers' file systems do.
class TPartFiles {
public:
    // Name without extension of exactly three characters that read as a whole number, extension ".ts"
    // or ".dvr".
    static bool IsNumberedPartFile(const QString& FileName);
    // The folder's first "info.dvr" or "info3.dvr" (by name order), with the folder; empty when none.
    static QString FindReceiverInfoFile(const QString& Folder);
    // Part names without folder, sorted without regard to case: TsParts "*.ts" of 6 characters, else
    // "*.dvr" of 7. A missing List is left alone.
    static void ListPartFiles(const QString& Folder, QStringList* List, bool TsParts);
    static int CountPartFiles(const QString& Folder, bool TsParts);
    // The 17-character title of a receiver information file of 32,768 bytes; empty otherwise.
    static QString ReadReceiverRecordingTitle(const QString& FileName);

    // A whole number as the receivers' naming reads it: an optional sign, then decimal digits or "$" and
    // hexadecimal digits.
    static bool ReadWholeNumber(const QString& Text, long long& Value);
    static QString JoinFolder(const QString& Folder, const QString& Name);
    static bool IsInfoFileName(const QString& FileName);
};

#pragma once

// Writes setup programs: a program image with the carried files, the enciphered directory and the trailer
// behind it, byte for byte as the setup program reads them, or damaged on purpose to try its checks.

#include "installer/PayloadFormat.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct TPayloadFile {
    QString Name;
    QByteArray Data;
};

// Each set member spoils the payload in one way.
struct TPayloadDamage {
    std::optional<qint64> FlipOffset;       // this byte of the finished file inverted (negative: from the end)
    QByteArray KeyString;                   // enciphered under another key
    std::optional<int32_t> Count;
    std::optional<int32_t> FileTablePosition;
    std::optional<int32_t> SetupRecordPosition;
    std::optional<int32_t> SetupRecordBytes;
    std::optional<int32_t> SplashPosition;
    std::optional<int32_t> SplashSize;
    std::optional<int32_t> FirstFileOffset;  // of the first file-table entry
    std::optional<int32_t> FirstFileSize;
    std::optional<int> TruncateFileStream;   // the carried file of this index keeps half its bzip2 stream
    std::optional<int> JunkAfterFileStream;  // the carried file of this index has bytes behind its bzip2 stream
    bool TruncateDirectoryStream = false;
    int TrailingBytes = 0;                   // behind the trailer
};

class TPayloadBuilder {
public:
    QByteArray Stub;  // the setup program (at least 512 bytes)
    payload::TPayloadHeader Header;  // texts and compression mode; counts and positions are filled in
    std::vector<TPayloadFile> Files;
    // One per file at most; missing ones are filled with records that do nothing.
    std::vector<payload::SetupRecord> Records;
    QByteArray Splash;
    TPayloadDamage Damage;

    // Empty with the reason in error when the parts do not fit the format.
    QByteArray Build(QString& error) const;
    // Appends the packed directory, enciphered under KeyString, and the trailer behind it (the block's size,
    // the checksum of Out from its first checked byte on, the marker) to Out, the program image with the
    // carried files.
    static void AppendSealedDirectory(QByteArray& Out, const QByteArray& Packed, const QByteArray& KeyString);
    // A JSON description: texts, "compression", "splash", "files" [{name, source}], "steps" [{file, parameter,
    // type, optional, stopOnError, ticked, caption, order}]; sources are relative to the description's folder.
    bool ReadManifest(const QString& path, QString& error);
    // One damage word of the builder tool ("flip=600", "wrong-key", "truncate-file=0", ...).
    bool AddDamage(const QString& word, QString& error);
};

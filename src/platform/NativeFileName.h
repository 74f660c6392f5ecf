#pragma once

#include "toolkit/Failure.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>

// A Linux file name is bytes; Qt reads every name as UTF-8 and turns a byte that is not UTF-8 (a name made
// under Latin-1) into U+FFFD, so that such a file can be neither opened nor named beside. These keep each
// such byte as an unpaired surrogate U+DC80..U+DCFF (the escape of PEP 383), so that a name goes into a
// QString and back to the same bytes. A name that is UTF-8 comes out as QFile::decodeName gives it.
QString FileNameFromBytes(const QByteArray& Bytes);
QByteArray FileNameBytes(const QString& Name);

// File-system questions and steps on such names, answered from the bytes (QFileInfo and QFile would ask
// about the UTF-8 form of the escapes, which names another file or none).
bool NativeIsFile(const QString& Name);        // a regular file, or a link to one
bool NativeIsDir(const QString& Name);
bool NativeExists(const QString& Name);        // anything a link leads to, as QFileInfo::exists
bool NativeIsSymLink(const QString& Name);
int64_t NativeFileSize(const QString& Name);   // -1 when there is no such file
bool NativeRemove(const QString& Name);
// The files (links to files included, hidden ones too) of Folder whose names match the wildcard Pattern
// (case-insensitive), as full names in name order; names that are not UTF-8 are listed too. The temporaries
// of outputs being written (TOutputFile) are left out.
QStringList NativeListFiles(const QString& Folder, const QString& Pattern);
// Opens File for reading on the file that Name's bytes name (File.fileName() stays empty); the failure's Why
// is the system's reason alone, for the caller to say what it tried.
TOutcome<> NativeOpenRead(QFile& File, const QString& Name);

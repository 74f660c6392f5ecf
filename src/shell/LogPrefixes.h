#pragma once

#include <QString>

// The run log marks a line by the layer it is about (transport packets, PES packets, elementary streams) and
// by how bad it is. Readers of the log files and the golden logs match these columns byte for byte, so every
// such line is made here and nowhere else.
inline QString TsError(const QString& Text) { return QStringLiteral("TS  ERROR  : ") + Text; }
inline QString TsWarning(const QString& Text) { return QStringLiteral("TS  WARNING: ") + Text; }
inline QString PesError(const QString& Text) { return QStringLiteral("PES ERROR  : ") + Text; }
inline QString PesWarning(const QString& Text) { return QStringLiteral("PES WARNING: ") + Text; }
inline QString EsError(const QString& Text) { return QStringLiteral("ES  ERROR  : ") + Text; }
inline QString EsWarning(const QString& Text) { return QStringLiteral("ES  WARNING: ") + Text; }
// Lines about the run as a whole rather than one layer of the stream.
inline QString GeneralWarning(const QString& Text) { return QStringLiteral("Warning: ") + Text; }
inline QString GeneralError(const QString& Text) { return QStringLiteral("Error: ") + Text; }
// The clock check's own column, older than the ones above; kept as log readers know it.
inline QString TsClockWarning(const QString& Text) { return QStringLiteral("TS Warning: ") + Text; }

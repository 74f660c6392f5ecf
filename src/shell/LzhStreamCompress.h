#pragma once

#include "toolkit/Failure.h"

#include <QByteArray>

class QBuffer;

// Whole-stream LZSS coding of the language files. The compressed form is a bare stream of groups (a flag
// byte, then up to eight literals or 12-bit ring references), with no header and no terminator; the encoder
// is deterministic, so a file written here is byte for byte what other installations write for the same
// content.

// Compresses every byte of the stream and replaces its content by the result; position 0 afterwards.
// Fails (stream unchanged) when the coder cannot get its memory.
TOutcome<> LzhCompressStream(QBuffer& stream);

// Decompresses from the stream's current position to its end and replaces the whole content by the
// result; position 0 afterwards. Damaged input is not detected: decoding stops quietly where the input ends.
TOutcome<> LzhDecompressStream(QBuffer& stream);

// The same on plain byte arrays (no stream position involved).
QByteArray LzhCompress(const QByteArray& plain);
QByteArray LzhDecompress(const QByteArray& packed);

#pragma once

#include "toolkit/Failure.h"

#include <QByteArray>
#include <QString>

#include <gst/gst.h>

#include <cstdint>

// What one of the program's push sources reads from an elementary file: opened when the element starts,
// then asked for one buffer after another on the element's streaming thread.
class TElementaryReader {
public:
    struct TChunk {
        QByteArray Data;
        int64_t PtsNs = -1;       // -1: no time stamp
        int64_t DurationNs = -1;
        bool SyncPoint = false;
    };

    virtual ~TElementaryReader() = default;
    // False with Failure when the file cannot be read as this kind of stream.
    virtual bool Open(const QString& FileName) = 0;
    // The next buffer; false at the end of the stream, with Failure when the stream is damaged there.
    virtual bool Next(TChunk& Chunk) = 0;
    // The caps the buffers carry (valid after Open).
    virtual QString Caps() const = 0;
    const TFailure& Failure() const { return failure_; }

protected:
    TFailure failure_;
};

using TElementaryReaderFactory = TElementaryReader* (*)();

// A GstPushSrc type in time format with one property "location" (the elementary file), whose buffers come
// from a reader made by Factory when the element starts. A failed Open or a damaged stream posts an element
// error with the reader's text; a stream never just stops early.
GType RegisterElementaryPushSrc(const char* TypeName, const char* LongName, const char* Description,
                                const char* TemplateCaps, TElementaryReaderFactory Factory);

#pragma once

// The layout of the setup program's payload: trailer, directory header, file table and setup records.
// Readers here are bounds-checked; writers are the payload builder's.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace payload {

inline constexpr int ProgramImageUnchecked = 512;  // the first bytes of the file are outside the checksum
inline constexpr int TrailerSearchWindow = 6000;
inline constexpr int TrailerSize = 16;
inline constexpr int MarkerSize = 8;
inline constexpr int HeaderSize = 284;
inline constexpr int FilesEntrySize = 264;
inline constexpr int SetupRecordSize = 1292;
inline constexpr int CipherKeySize = 56;

// Build settings shared with the payload builder (every installer carries them; they are no secret).
std::array<uint8_t, MarkerSize> TrailerMarker();
QByteArray KeyString();
std::array<uint8_t, 8> InitialChainingValue();

uint32_t ScrambleTrailerValue(uint32_t value);
uint32_t UnscrambleTrailerValue(uint32_t stored);

// Little-endian fields.
uint32_t ReadU32(const uint8_t* at);
void WriteU32(uint8_t* at, uint32_t value);

// A short string: a length byte, then that many ANSI (Windows-1252) characters, in a field of fieldSize bytes.
// Empty when the length byte does not fit the field.
std::optional<QString> ReadShortString(const uint8_t* at, int fieldSize);
// Characters that do not fit Windows-1252 become '?'; a text longer than the field is cut.
void WriteShortString(uint8_t* at, int fieldSize, const QString& text);

struct TPayloadHeader {
    int32_t CompressionMode = 0;
    int32_t Count = 0;
    QString OptionsCaption;
    QString OptionsHeading;
    QString FinalMessage;
    QString FailureMessage;
    QString SplashTitle;
    int32_t FileTablePosition = 0;
    int32_t SetupRecordPosition = 0;
    int32_t SetupRecordBytes = 0;
    int32_t SplashPosition = 0;
    int32_t SplashSize = 0;

    // False when a string's length byte runs past its field.
    bool Read(const uint8_t* at);
    void Write(uint8_t* at) const;
};

struct TFilesEntry {
    QString Name;
    int32_t Offset = 0;
    int32_t Size = 0;

    bool Read(const uint8_t* at);
    void Write(uint8_t* at) const;
};

enum TSetupStepType : int32_t {
    StepStartProgram = 1,
    StepInstallPackage = 2,
    StepCopyOverwriting = 3,
    StepCopyKeeping = 4,
};

struct SetupRecord {
    QString File;
    QString Parameter;
    int32_t Type = 0;
    bool Optional = false;
    bool StopOnError = false;
    bool TickedByDefault = false;
    QString Caption;
    int32_t Order = 0;

    bool Read(const uint8_t* at);
    void Write(uint8_t* at) const;
    // The name part of File (after the last '\' or '/').
    QString FileName() const;
};

// A name that may be joined to the private temporary folder: not empty, no '/', '\', "..", NUL or other control
// characters, not ".". Anything else would let a payload write or delete outside that folder.
bool IsSafeFileName(const QString& name);

// CRC with the MPEG-2 table, right-shifting update, start value 0, no final inversion.
uint32_t CalcCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// One bzip2 stream, handed to sink 65,536 bytes at a time; false (with the reason in error) when the stream is
// damaged, ends early or is followed by further bytes, or when sink refuses a piece.
bool Bzip2Decompress(const char* data, qint64 size, const std::function<bool(const char*, qint64)>& sink,
                     QString& error);
QByteArray Bzip2Compress(const QByteArray& plain);

} // namespace payload

#pragma once

#include "toolkit/Failure.h"

#include <QString>

#include <cstdint>
#include <vector>

// One channel of the teletext channel database: how to recognise the channel by the provider text of its
// page headers, where the header shows the date and time, and where the channel lists its programmes.
struct TTeleTextID {
    QString ChannelName;
    QString ProviderText;       // as it stands in the page header
    QString TimeLayout;         // of the programme rows: "H"/"h" hour digits, "M"/"m" minute digits
    QString CountryCode;
    uint8_t ProviderColumn = 0; // from 1
    uint8_t ProviderLength = 0;
    uint8_t DateLayout = 0;     // 0 day.month.year, 1 day and month name, 2 day.month
    int32_t ProgrammePage = 0;  // 0 none
    uint8_t FirstRow = 0;       // in lines of the page text, line 0 the header
    uint8_t FurtherRows = 0;
    uint8_t TitleEndColumn = 0; // where the title ends and the description page number starts; 0 none
};

inline constexpr uint32_t TeleTextIDDBMagic = 0xFA55CA9F;
inline constexpr int TeleTextIDRecordSize = 144;
// A database says how many records it holds; more than this is taken for a damaged file.
inline constexpr uint32_t MaxTeleTextIDRecords = 100'000;

// The channel database "TTID.db": magic, record count, and one bzip2 stream of 144-byte records.
struct TTeleTextIDDB {
    int32_t Count = 0;
    int32_t Reserved = 0;
    std::vector<TTeleTextID> Ids;

    const TTeleTextID& operator[](int Index) const { return Ids.at(static_cast<size_t>(Index)); }
    bool Contains(int Index) const { return Index >= 0 && Index < Count; }
};

// Count 0, second value 0, 100 empty slots.
void InitTeleTextIDDB(TTeleTextIDDB& DB);
// Fails when the file is missing, foreign or damaged (a count or a string length that does not fit the
// bytes, a broken bzip2 stream). The failure gives the reason of a file that is there with the database's
// magic but cannot be read; it has no text for a missing or foreign file, which is no fault.
TOutcome<TTeleTextIDDB> LoadTeleTextIDDB(const QString& FileName);
// The same for the bytes of such a file.
TOutcome<TTeleTextIDDB> LoadTeleTextIDDBBytes(const QByteArray& Bytes);
// The database of the program's data folder ("TTID.db") into DB, emptied first; a database that is
// there but damaged is written to the event log (event 14) and DB stays empty. True when one was loaded.
bool LoadTeletextIdDatabase(TTeleTextIDDB& DB, const QString& DataFolder);
// One 144-byte record; false when a string's length byte runs past its field.
bool ParseTeleTextID(const uint8_t* Record, TTeleTextID& Id);

// Index of the first record whose provider text stands in HeaderText at its column; -1 when none.
int FindTeleTextID(const TTeleTextIDDB& DB, const QString& HeaderText);
// The broadcaster's clock of a page header (day counts since 1899-12-30), read with the date layout of
// record Index; 0 when the header shows no valid date and time.
double TeletextHeaderDateTime(const TTeleTextIDDB& DB, const QString& HeaderText, int Index);
// Count characters of Text from From (1-based), trimmed, as a decimal number; -1 when they are not one.
int TeletextHeaderNumber(const TTeleTextIDDB& DB, const QString& Text, int From, int Count);
// The German month name around From (1-based) as 1..12; 255 when none is there.
int TeletextMonthNumber(const TTeleTextIDDB& DB, const QString& Text, int From, int Count);

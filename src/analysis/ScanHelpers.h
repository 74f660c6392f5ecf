#pragma once

#include "toolkit/HexText.h"
#include "toolkit/TSPacketHeader.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPmtReader.h"

#include <QString>

#include <cstdint>
#include <string>

// Small pieces the scans of a recording share.

// A scan lets the host process pending messages (and polls the abort flag) every this many packets.
inline constexpr int64_t MessageStep = 10'000;

// A PID as four upper-case hexadecimal digits ("01A4").
inline QString PidHex4(int32_t Pid)
{
    return QString::fromStdString(HexText(Pid, {.Width = 4, .Negative = THexNegative::MinusSign}));
}

// The line of a PMT entry that is taken out of the rebuilt PMT.
inline QString DeletingPmtEntryLine(const TTSPmtEntry& Entry)
{
    return QStringLiteral("Deleting PMT entry: PID %1 type %2 = %3")
        .arg(PidHex4(static_cast<int32_t>(Entry.PID)))
        .arg(Entry.StreamType)
        .arg(QString::fromStdString(Entry.Description));
}

// A toolkit text (time texts, names) as a log-line piece.
inline QString ToolkitText(const std::string& Text)
{
    return QString::fromStdString(Text);
}

inline bool HasAdaptationField(const TTSPacketHeader& Header)
{
    return Header.AdaptationFieldControl() == afc_adaptation_field_only ||
           Header.AdaptationFieldControl() == afc_adaptation_field_followed_by_payload;
}

inline bool CarriesPcr(const TTSPacketHeader& Header)
{
    return HasAdaptationField(Header) && Header.AdaptationField().PCRFlag();
}

// The time stamps of the PES header that starts in the reader's current packet.
struct TPesTimestamps {
    bool Found = false;       // the header carried a PTS, DTS or ESCR
    bool Readable = false;    // a PES start code and an unscrambled header were there
    bool PtsValid = false;
    bool DtsValid = false;
    bool EscrValid = false;
    int64_t Pts = -1;
    int64_t Dts = -1;
    int64_t Escr = -1;
};

inline TPesTimestamps ReadCurrentPesTimestamps(const TTSPacketReader& Reader)
{
    TPesTimestamps t;
    bool scrambled = true;
    t.Found = TTSPacketReader::ReadPESTimestamps(Reader.CurrentPacket, Reader.TSPacketHeader(), scrambled, t.EscrValid,
                                                 t.DtsValid, t.PtsValid, t.Escr, t.Dts, t.Pts);
    t.Readable = !scrambled;
    return t;
}

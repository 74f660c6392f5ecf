#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class TMainWindowTexts;
class TRecordingState;
class TTSPacketReader;

// The handlers of the analysis packet reader's events: invalid packets and resynchronisations become log
// lines, and the questions the reader raises when it opens a recording (192-byte units, bytes before the
// first packet, no packet structure at all) are answered. The resynchronisation handler serves every
// reader of the program: the write pass's reader reports through it as well.
class TAnalysisReaderEvents {
public:
    explicit TAnalysisReaderEvents(TRecordingState& State) : state_(State) {}

    // The interface texts of the questions; English ones without.
    void SetTexts(const TMainWindowTexts* Texts) { texts_ = Texts; }
    // Sets the handlers of Reader.
    void Wire(TTSPacketReader& Reader);

    // A recording in the "Minerva" format (the byte 0x74 where the sync byte belongs) can be repaired by
    // the low-level sync repair before it is opened. Not set: the repair is not offered.
    std::function<void(TAnalysisReaderEvents& Sender, const QString& FileName)> OnStartLowLevelFix;

    void InvalidPacket(TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors);
    static void PacketResynch(TRecordingState& State, int64_t PacketNo, int Offset);
    void M2TSPacketsDetected(bool& Continue);
    void NoValidStartByte(int Offset, bool& Continue);
    void NoTSStructureDetected(TTSPacketReader& Sender, bool& Continue);

    // The "Minerva" test: the byte 0x74 more than this often at a spacing of 188 bytes within 18,800 bytes.
    static constexpr int MinervaMinimum = 50;

private:
    QString Text(const char* Target, const char* English) const;

    TRecordingState& state_;
    const TMainWindowTexts* texts_ = nullptr;
};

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
// first packet) are answered; the analysis answers a missing packet structure itself. The resynchronisation handler serves every
// reader of the program: the write pass's reader reports through it as well.
class TAnalysisReaderEvents {
public:
    explicit TAnalysisReaderEvents(TRecordingState& State) : state_(State) {}

    // The interface texts of the questions; English ones without.
    void SetTexts(const TMainWindowTexts* Texts) { texts_ = Texts; }
    // Sets the handlers of Reader.
    void Wire(TTSPacketReader& Reader);

    void InvalidPacket(TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors);
    static void PacketResynch(TRecordingState& State, int64_t PacketNo, int Offset);
    void M2TSPacketsDetected(bool& Continue);
    void NoValidStartByte(int Offset, bool& Continue);


private:
    QString Text(const char* Target, const char* English) const;

    TRecordingState& state_;
    const TMainWindowTexts* texts_ = nullptr;
};

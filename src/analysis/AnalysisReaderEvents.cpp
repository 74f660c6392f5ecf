#include "analysis/AnalysisReaderEvents.h"

#include "analysis/RecordingState.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "shell/MainWindowTexts.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"

#include <QFile>

#include <algorithm>

namespace {

QString PacketHex(int64_t Value)
{
    return QString::fromStdString(HexText(Value, {.Width = 8, .Negative = THexNegative::Zero}));
}

} // namespace

void TAnalysisReaderEvents::Wire(TTSPacketReader& Reader)
{
    Reader.OnInvalidPacketEvent = [this](TTSPacketReader& s, int64_t No, const std::string& e) { InvalidPacket(s, No, e); };
    Reader.OnPacketResynchEvent = [this](TTSPacketReader&, int64_t No, int Offset) { PacketResynch(state_, No, Offset); };
    Reader.OnM2TSPacketsDetectEvent = [this](TTSPacketReader&, bool& Continue) { M2TSPacketsDetected(Continue); };
    Reader.OnNoValidStartByte = [this](TTSPacketReader&, int Offset, bool& Continue) { NoValidStartByte(Offset, Continue); };
}

QString TAnalysisReaderEvents::Text(const char* Target, const char* English) const
{
    return TMainWindowTexts::TextOr(texts_, Target, English);
}

void TAnalysisReaderEvents::InvalidPacket(TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors)
{
    if (state_.LogLimitReached || state_.QuietScan)
        return;
    const TTSPacketHeader& h = Sender.TSPacketHeader();
    const int pid = h.Synch() ? h.PID() : 0;
    if (pid == NullPID && Sender.NotPassReservedPIDForward())
        return;
    // The scans count scrambled packets as readable and report them in their own lines; a line for each
    // would grow the log with the length of a scrambled recording.
    if (Errors == "transport_scrambling_control")
        return;
    state_.Log(TsError(QStringLiteral("For PID %1, invalid paket %2! Error: %3")
                   .arg(QString::fromStdString(HexText(static_cast<uint64_t>(pid), 4)), PacketHex(PacketNo),
                        QString::fromStdString(Errors))));
}

void TAnalysisReaderEvents::PacketResynch(TRecordingState& State, int64_t PacketNo, int Offset)
{
    if (State.LogLimitReached)
        return;
    State.LastResyncPacket = PacketNo;
    if (Offset < State.PreviousResyncOffset) {
        State.Log(TsError(QStringLiteral("Paket %1 with %2 missing bytes")
                      .arg(PacketHex(PacketNo - 1))
                      .arg(State.PreviousResyncOffset - Offset)));
        State.Log(QString());
        State.Log(QStringLiteral("Resync found for paket %1 with Offset: %2").arg(PacketHex(PacketNo)).arg(Offset));
    } else {
        State.Log(QString());
        State.Log(QStringLiteral("Resync found for next paket %1 with Offset: %2").arg(PacketHex(PacketNo + 1)).arg(Offset));
    }
    State.PreviousResyncOffset = Offset;
}

void TAnalysisReaderEvents::M2TSPacketsDetected(bool& Continue)
{
    state_.Log(QStringLiteral("Working in M2TS mode with 192 byte pakets!"));
    state_.Log(QStringLiteral("Pakets will be converted from 192 byte pakets to 188 byte pakets!"));
    Continue = true;
}

void TAnalysisReaderEvents::NoValidStartByte(int Offset, bool& Continue)
{
    if (!state_.LogLimitReached)
        state_.Log(QStringLiteral("Working with an offset of %1 bytes").arg(Offset));
    Continue = true;
}

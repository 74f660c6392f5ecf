/*
 * Builds the recording-information file in memory as one buffer of fixed size: each setter keeps
 * its value in a member and writes it into the buffer at fixed offsets. The recording type picks
 * the offsets at the moment of the call, so it has to be set first, followed by Reset and then the
 * setters. Some offsets serve more than one value, which makes the order matter: part entries come
 * after size, times and durations, and they need the number of files. Saving comes last, because
 * the check sum covers all bytes before it.
 */
#include "media/InfoDvr.h"

#include "platform/OutputDevice.h"

#include <QFile>

#include <cmath>

namespace {

constexpr int PartEntryBase = 420;
constexpr int PartEntrySize = 12;
constexpr int ChecksumOffset = TInfoDvr::BufferSize - 4;

} // namespace

// Only the buffer starts afresh. The members keep their values, so the setters have to run again
// to bring these back into the new buffer.
void TInfoDvr::Reset()
{
    buffer_ = QByteArray(BufferSize, '\0');
    const bool ts = DVR_Recording_Type == dvrTS;
    TDvrBytes::PutLE(buffer_, 324, 0x20, 1);
    TDvrBytes::PutLE(buffer_, 340, 0xFB, 1);
    TDvrBytes::PutLE(buffer_, 341, 0xD7, 1);
    // Replaces the byte just written at 340; the one at 341 holds for both types.
    if (ts)
        TDvrBytes::PutLE(buffer_, 340, 0xED, 1);
    TDvrBytes::PutLE(buffer_, 378, ts ? 3 : 1, 1);
    TDvrBytes::PutLE(buffer_, 392, 1, 1);
    TDvrBytes::PutLE(buffer_, 393, ts ? 0 : 1, 1);
    if (ts) {
        TDvrBytes::PutLE(buffer_, 352, 0xED, 1);
        TDvrBytes::PutLE(buffer_, 353, 0xD7, 1);
        TDvrBytes::PutLE(buffer_, 27'616, 3, 1);
    }
}

void TInfoDvr::SetProgrammTitel(const QString& Value)
{
    // The title is cut before it is kept, so ProgrammTitel also returns at most 16 characters.
    title_ = Value.left(16);
    TDvrBytes::PutTitle(buffer_, DVR_Recording_Type == dvrTS ? 11'174 : 0, title_);
}

void TInfoDvr::SetSizeInKB(uint32_t Value)
{
    sizeInKB_ = Value;
    TDvrBytes::PutLE(buffer_, 384, Value / 47, 4);
    TDvrBytes::PutLE(buffer_, 416, Value, 4);
    if (DVR_Recording_Type == dvrTS) {
        TDvrBytes::PutLE(buffer_, 432, Value / 47, 4);
        TDvrBytes::PutLE(buffer_, 27'620, Value, 4);
    } else {
        // Offset 388 holds this two-byte size in the old format only; in the new one a duration in
        // half seconds stands there.
        TDvrBytes::PutLE(buffer_, 388, Value / 640, 2);
        // Part entry 0, written later, replaces these two.
        TDvrBytes::PutLE(buffer_, 428, Value / 47, 2);
        TDvrBytes::PutLE(buffer_, 430, Value / 640, 2);
    }
}

void TInfoDvr::SetH264Flag(bool Value)
{
    h264_ = Value;
    if (DVR_Recording_Type == dvrTS)
        TDvrBytes::PutLE(buffer_, 27'618, Value ? 1 : 0, 1);
    // The flag is a bit in the same field as the PID, so the field is written again; flag and PID
    // may thus be set in either order.
    WriteVideoPid();
}

void TInfoDvr::SetAC3Flag(bool Value)
{
    ac3_ = Value;
    WriteAudioPid();
}

void TInfoDvr::SetPID_Audio(uint16_t Value)
{
    audioPid_ = Value;
    WriteAudioPid();
}

void TInfoDvr::SetPID_Video(uint16_t Value)
{
    videoPid_ = Value;
    if (DVR_Recording_Type == dvrTS)
        TDvrBytes::PutLE(buffer_, 31'210, Value, 2);
    else
        TDvrBytes::PutLE(buffer_, 260, Value, 2);
    WriteVideoPid();
}

void TInfoDvr::SetPID_PMT(uint16_t Value)
{
    pmtPid_ = Value;
    if (DVR_Recording_Type == dvrTS) {
        TDvrBytes::PutLE(buffer_, 31'214, Value, 2);
        TDvrBytes::PutLE(buffer_, 31'328, Value, 2);
    } else {
        TDvrBytes::PutLE(buffer_, 262, Value, 2);
    }
}

void TInfoDvr::SetPID_PCR(uint16_t Value)
{
    pcrPid_ = Value;
    if (DVR_Recording_Type != dvrTS)
        return;
    // SetPID_Video writes to 31,210 as well, so the later of the two calls decides what stands
    // there.
    TDvrBytes::PutLE(buffer_, 31'210, Value, 2);
    TDvrBytes::PutLE(buffer_, 31'324, Value, 2);
}

void TInfoDvr::SetProgramNumber(uint16_t Value)
{
    programNumber_ = Value;
    TDvrBytes::PutLE(buffer_, 376, Value, 2);
}

void TInfoDvr::SetNumberFiles(uint16_t Value)
{
    numberFiles_ = Value;
    TDvrBytes::PutLE(buffer_, 374, Value, 2);
}

void TInfoDvr::SetFileID(uint16_t Value)
{
    fileId_ = Value;
    TDvrBytes::PutLE(buffer_, DVR_Recording_Type == dvrTS ? 11'172 : 328, Value, 2);
}

void TInfoDvr::SetTimeStart(const QDateTime& Value)
{
    timeStart_ = Value;
    WriteTime(344, 404, Value);
    if (DVR_Recording_Type == dvrTS) {
        TDvrBytes::PutLE(buffer_, 412, uint64_t(MsOfDay(Value)), 4);
        TDvrBytes::PutLE(buffer_, 428, uint64_t(MsOfDay(Value)), 4);
    }
    // Start and end may come in either order: the duration follows once both are valid and the end
    // lies after the start. Otherwise the earlier duration stays.
    if (timeEnd_.isValid() && timeEnd_ > timeStart_)
        UpdateDuration();
}

void TInfoDvr::SetTimeEnd(const QDateTime& Value)
{
    timeEnd_ = Value;
    WriteTime(356, 408, Value);
    if (timeStart_.isValid() && timeEnd_ > timeStart_)
        UpdateDuration();
}

void TInfoDvr::SetDurationInSeconds(int64_t Value)
{
    durationS_ = Value;
    TDvrBytes::PutLE(buffer_, 364, uint64_t(Value), 4);
}

void TInfoDvr::SetDurationInMSeconds(int64_t Value)
{
    durationMs_ = Value;
    // Six bytes fill 368 to 373, right up to the number of files at 374.
    TDvrBytes::PutLE(buffer_, 368, uint64_t(Value), 6);
}

void TInfoDvr::UpdateDuration()
{
    // Milliseconds go first, since the seconds are derived from the member set here, cut down to
    // whole ones: 90,500 ms give 90 s.
    SetDurationInMSeconds(timeStart_.msecsTo(timeEnd_));
    SetDurationInSeconds(durationMs_ / 1000);
    if (DVR_Recording_Type == dvrTS)
        WriteDurationCopies();
}

bool TInfoDvr::SetPartEntry(int n, int64_t DurationMs, int LastIndexEntry, int64_t PacketCount, int64_t StartMsOfDay)
{
    // Entry 0 covers bytes 420 to 431 and entry 1 bytes 432 to 443, over size and time values that
    // the setters put there.
    const int at = PartEntryBase + PartEntrySize * n;
    // The entries share the buffer with the check sum behind them.
    if (n < 0 || n > int(numberFiles_) - 1 || at + PartEntrySize > ChecksumOffset)
        return false;
    TDvrBytes::PutLE(buffer_, at, uint64_t(n), 2);
    // Tenths of a second, rounded: 12,340 ms give 123. The packet count below is rounded to units
    // of 256, so 1,000 packets give 4.
    TDvrBytes::PutLE(buffer_, at + 2, uint64_t(std::llround(double(DurationMs) / 100.0)), 2);
    TDvrBytes::PutLE(buffer_, at + 4, uint64_t(StartMsOfDay), 4);
    TDvrBytes::PutLE(buffer_, at + 8, uint64_t(std::llround(double(PacketCount) / 256.0)), 2);
    TDvrBytes::PutLE(buffer_, at + 10, uint64_t(LastIndexEntry), 2);
    return true;
}

bool TInfoDvr::SaveToFile(const QString& FileName)
{
    // Stored big-endian, unlike the number fields. A setter called after this leaves the sum stale
    // until the next save.
    TDvrBytes::PutBE32(buffer_, ChecksumOffset, TDvrBytes::Adler32(buffer_, 0, ChecksumOffset));
    return TOutputDevice::SaveBytes(FileName, buffer_).Ok();
}

int64_t TInfoDvr::MsOfDay(const QDateTime& Time)
{
    // The date is dropped: 23:30 gives 84,600,000 and 00:30 on the next day 1,800,000. Durations
    // are therefore taken from the full date and time.
    return int64_t(Time.time().msecsSinceStartOfDay());
}

void TInfoDvr::WriteVideoPid()
{
    // A PID has 13 bits, so 0x2000 is the first bit free for the codec flag: PID 0x100 with H.264
    // becomes 0x2100.
    const uint64_t value = videoPid_ | (h264_ ? 0x2000u : 0u);
    if (DVR_Recording_Type == dvrTS) {
        TDvrBytes::PutLE(buffer_, 31'206, value, 2);
        TDvrBytes::PutLE(buffer_, 31'282, value, 2);
    } else {
        TDvrBytes::PutLE(buffer_, 256, value, 2);
    }
}

void TInfoDvr::WriteAudioPid()
{
    const uint64_t value = audioPid_ + (ac3_ ? 0x2000u : 0u);
    if (DVR_Recording_Type == dvrTS) {
        TDvrBytes::PutLE(buffer_, 31'208, value, 2);
        TDvrBytes::PutLE(buffer_, 31'284, value, 2);
    } else {
        TDvrBytes::PutLE(buffer_, 258, value, 2);
    }
}

void TInfoDvr::WriteTime(int BlockOffset, int MsOffset, const QDateTime& Time)
{
    const QDate d = Time.date();
    const QTime t = Time.time();
    TDvrBytes::PutLE(buffer_, BlockOffset, uint64_t(d.year()), 2);
    TDvrBytes::PutLE(buffer_, BlockOffset + 2, uint64_t(d.month()), 1);
    TDvrBytes::PutLE(buffer_, BlockOffset + 3, uint64_t(d.day()), 1);
    // Qt counts the days from 1 for Monday to 7 for Sunday.
    TDvrBytes::PutLE(buffer_, BlockOffset + 4, uint64_t(d.dayOfWeek()), 1);
    TDvrBytes::PutLE(buffer_, BlockOffset + 5, uint64_t(t.hour()), 1);
    TDvrBytes::PutLE(buffer_, BlockOffset + 6, uint64_t(t.minute()), 1);
    TDvrBytes::PutLE(buffer_, BlockOffset + 7, uint64_t(t.second()), 1);
    TDvrBytes::PutLE(buffer_, MsOffset, uint64_t(MsOfDay(Time)), 4);
}

void TInfoDvr::WriteDurationCopies()
{
    TDvrBytes::PutLE(buffer_, 424, uint64_t(durationMs_) & 0xFFFFFFFFu, 4);
    // Counted in half seconds: 90,500 ms give 181.
    TDvrBytes::PutLE(buffer_, 388, uint64_t(durationMs_ / 500), 4);
    TDvrBytes::PutLE(buffer_, 436, uint64_t(durationMs_ / 500), 4);
}

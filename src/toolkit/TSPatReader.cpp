/*
 * Turns packets of one PID into a checked program association table and, the other way round,
 * turns the fields back into a packet. ProcessPacket hands packets to the gatherer and runs
 * ParseSection when that says so; ParseSection starts over from the section's first byte, and
 * either waits for more, fails through one common path that clears the state, or fills the fields
 * and raises the events. The builders share these fields and the gather buffer with the parser, so
 * building after parsing starts from the last table received.
 */
#include "toolkit/TSPatReader.h"

#include "toolkit/DvbCrc32.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/StandardIds.h"
#include "toolkit/TSPacketReader.h"

#include <cstring>

namespace {

const char* Bit(bool b)
{
    return b ? "1" : "0";
}

} // namespace

// Clear gives the program slots their first values, since the array has no initializers of its
// own.
TTSPatReader::TTSPatReader()
{
    PatPacket.Length = 0;
    std::memset(PatPacket.Data, 0, sizeof PatPacket.Data);
    Clear();
}

TTSPatReader::~TTSPatReader()
{
    // Done here because ProcessPacket is no longer this class's by the time the base destructor
    // runs.
    SetConsumerActive(false);
}

void TTSPatReader::SetPATEntryCount(int Value)
{
    // A value out of range is ignored and the old count stays. Raising the count clears nothing:
    // the slots it takes in show what they last held.
    if (Value >= 0 && Value <= PatProgramSlots)
        patEntryCount_ = Value;
}

// ---- Gathering --------------------------------------------------------------------------------------------

void TTSPatReader::ProcessPacket(TRawPacketBuffer& Packet, int64_t PacketIndex)
{
    // Clear is passed in as a callback, so the gatherer can drop this reader's fields together
    // with its own bytes.
    if (Gather.Gather(Packet, PacketIndex, [this] { Clear(); }))
        ParseSection();
}

// May run several times for one section. While bytes are missing it leaves with Waiting set, and
// the fields read so far already show the new, still unchecked section.
void TTSPatReader::ParseSection()
{
    const int s = Gather.SectionStart;
    const uint8_t* b = Gather.Buffer.data();
    // The first three bytes hold table_id and section_length; without them the size of the section
    // is unknown.
    if (Gather.Length < s + 3) {
        Gather.Waiting = true;
        return;
    }
    tableID_ = b[s];
    sectionSyntaxIndicator_ = b[s + 1] & 0x80;
    ReservedBit0 = b[s + 1] & 0x40;
    ReservedBit1 = b[s + 1] & 0x20;
    ReservedBit2 = b[s + 1] & 0x10;
    sectionLength_ = ((b[s + 1] & 0x0F) << 8) | b[s + 2];

    // The event comes before Clear, so that a handler still sees the offending fields and the
    // index of the first packet, which Clear would wipe.
    auto fail = [this](const std::string& text) {
        if (OnInvalidPat)
            OnInvalidPat(*this, text, tableID_, Gather.FirstPacketIndex);
        Clear();
    };
    if (tableID_ != TableIds::ProgramAssociation)
        return fail("TableID <> 0");
    if (!sectionSyntaxIndicator_)
        return fail("Section Sync Indicator");
    // Header and CRC need 9 bytes; programs come in whole steps of 4.
    if (sectionLength_ < 9 || sectionLength_ > MaxPsiSectionLength)
        return fail("Section length error");
    // section_length counts the bytes after its own field, hence the 3 added for the whole
    // section.
    if (Gather.Length < s + 3 + sectionLength_) {
        Gather.Waiting = true;
        return;
    }
    Gather.Waiting = false;

    transportStreamID_ = Get16(b + s + 3);
    ReservedBit3 = b[s + 5] & 0x80;
    ReservedBit4 = b[s + 5] & 0x40;
    versionNumber_ = (b[s + 5] >> 1) & 0x1F;
    currentNextIndicator_ = b[s + 5] & 0x01;
    sectionNumber_ = b[s + 6];
    lastSectionNumber_ = b[s + 7];

    // The CRC is the last 4 bytes of the 3 + section_length: s + 3 + length - 4. With s = 5 and
    // length 13 it stands at 17, and the checksum covers the 12 bytes before it.
    const int crcPos = s + sectionLength_ - 1;
    crc32_ = Get32(b + crcPos);
    crc32Calculated_ = DvbCrc32(b + s, 0xFFFFFFFF, static_cast<size_t>(crcPos - s));
    if (crc32_ != crc32Calculated_)
        return fail("PAT CRC error ($" + HexText(crc32_, 8) + " <> $" + HexText(crc32Calculated_, 8) + ")");
    // Comes after the CRC check, so a damaged section is reported as a CRC error rather than a
    // length error.
    if ((sectionLength_ - 9) % 4 != 0)
        return fail("Section length error");

    // The signature is what decides whether the PAT changed. Reserved bits are not part of it, so
    // a table that differs only there raises OnPatReceived but not OnPatChange; program order does
    // count.
    std::string signature = HexText(sectionLength_, 8) + HexText(transportStreamID_, 8) + HexText(versionNumber_, 8) +
                            HexText(currentNextIndicator_ ? 1 : 0, 8) + HexText(sectionNumber_, 8) +
                            HexText(lastSectionNumber_, 8);
    // The old programs go only now that the section has passed its checks and its own programs can
    // replace them.
    ClearPrograms();
    for (int pos = s + 8; pos + 4 <= crcPos; pos += 4) {
        if (patEntryCount_ >= PatParsedProgramLimit)
            break;
        TPatProgram& p = Programs[patEntryCount_++];
        p.ProgramNumber = Get16(b + pos);
        p.Reserved = b[pos + 2] >> 5;
        // The PID is 13 bits wide: the low 5 bits of one byte and the whole next one, so E1 00
        // gives 0x0100 with Reserved 7.
        p.MapPID = ((b[pos + 2] & 0x1F) << 8) | b[pos + 3];
        signature += HexText(p.ProgramNumber, 8) + HexText(p.MapPID, 8);
    }

    if (OnPatReceived)
        OnPatReceived(*this);
    if (signature != changeSignature_ && OnPatChange)
        OnPatChange(*this);
    // Stored after the events, so a handler of OnPatChange still reads the previous signature
    // through ChangeSignature.
    changeSignature_ = signature;
}

// ---- State ------------------------------------------------------------------------------------------------

void TTSPatReader::ClearPrograms()
{
    for (auto& p : Programs)
        p = {0, 0, 7};
    patEntryCount_ = 0;
}

// Leaves changeSignature_ alone: the same table arriving again after a damaged one is not reported
// as a change. The reserved bits get the values a regular section carries, 0 for the first and 1
// for the others.
void TTSPatReader::Clear()
{
    tableID_ = sectionLength_ = transportStreamID_ = versionNumber_ = 0;
    currentNextIndicator_ = sectionSyntaxIndicator_ = false;
    sectionNumber_ = lastSectionNumber_ = 0;
    crc32_ = crc32Calculated_ = 0;
    Gather.Clear();
    ReservedBit0 = false;
    ReservedBit1 = ReservedBit2 = ReservedBit3 = ReservedBit4 = true;
    ClearPrograms();
}

void TTSPatReader::ResetChangeSignature()
{
    changeSignature_.clear();
    Clear();
}

bool TTSPatReader::AddProgram(int ProgramNumber, int MapPID)
{
    if (patEntryCount_ >= PatProgramSlots)
        return false;
    // Values are cut to 16 and 13 bits, so PID 0x2100 is stored as 0x0100. sectionLength_ is not
    // adjusted, and a program number already present is simply added again.
    Programs[patEntryCount_++] = {ProgramNumber & 0xFFFF, MapPID & 0x1FFF, 7};
    return true;
}

// ---- Building ---------------------------------------------------------------------------------------------

bool TTSPatReader::BuildPATPacket()
{
    // 42 programs end at byte 181 and the CRC at 185, leaving 3 bytes of stuffing; a 43rd would
    // need 189 of the 188 bytes.
    if (patEntryCount_ < 0 || patEntryCount_ > PatMaxProgramsPerPacket)
        return false;
    uint8_t* p = PatPacket.Data;
    std::memset(p, 0, sizeof PatPacket.Data);
    PatPacket.Length = TSPacketSize;
    // The header comes from the gather buffer, so the packet keeps the PID found there; the sync
    // byte is set regardless.
    std::memcpy(p, Gather.Buffer.data(), 4);
    p[0] = TSSyncByte;
    MakeBuiltPacketHeader(p, true);
    p[4] = 0;

    // 5 header bytes after the length field, 4 of CRC and 4 per program: one program gives 13. The
    // sectionLength_ field is not consulted but overwritten below.
    const int length = 9 + 4 * patEntryCount_;
    p[5] = static_cast<uint8_t>(tableID_);
    p[6] = static_cast<uint8_t>((sectionSyntaxIndicator_ ? 0xB0 : 0x30) | ((length >> 8) & 0x0F));
    p[7] = static_cast<uint8_t>(length & 0xFF);
    p[8] = static_cast<uint8_t>(transportStreamID_ >> 8);
    p[9] = static_cast<uint8_t>(transportStreamID_);
    // Reserved bits are written as 1 here and in the program entries; the ReservedBit fields and
    // the programs' Reserved values have no influence.
    p[10] = static_cast<uint8_t>(0xC0 | ((versionNumber_ & 0x1F) << 1) | (currentNextIndicator_ ? 1 : 0));
    p[11] = static_cast<uint8_t>(sectionNumber_);
    p[12] = static_cast<uint8_t>(lastSectionNumber_);
    int pos = 13;
    for (int i = 0; i < patEntryCount_; ++i) {
        const TPatProgram& prog = Programs[i];
        p[pos++] = static_cast<uint8_t>(prog.ProgramNumber >> 8);
        p[pos++] = static_cast<uint8_t>(prog.ProgramNumber);
        p[pos++] = static_cast<uint8_t>(0xE0 | ((prog.MapPID >> 8) & 0x1F));
        p[pos++] = static_cast<uint8_t>(prog.MapPID);
    }
    // The sum starts at table_id, byte 5, leaving out the packet header and pointer field, just as
    // ParseSection computes it.
    const uint32_t crc = DvbCrc32(p + 5, 0xFFFFFFFF, static_cast<size_t>(pos - 5));
    Put32(p + pos, crc);
    pos += 4;
    std::memset(p + pos, 0xFF, static_cast<size_t>(TSPacketSize - pos));
    crc32_ = crc32Calculated_ = crc;
    sectionLength_ = length;
    return true;
}

void TTSPatReader::BuildSingleProgramPAT(uint16_t ProgramNumber, uint16_t PmtPid, int TransportStreamID)
{
    Gather.Buffer.fill(0xFF);
    // One program makes a section length of 0x0D. 0xC7 is two reserved bits, version 3 and the
    // current flag.
    const uint8_t head[] = {0x47,
                            0x40,
                            0x00,
                            0x10,
                            0x00,
                            0x00,
                            0xB0,
                            0x0D,
                            static_cast<uint8_t>(TransportStreamID >> 8),
                            static_cast<uint8_t>(TransportStreamID),
                            0xC7,
                            0x00,
                            0x00,
                            static_cast<uint8_t>(ProgramNumber >> 8),
                            static_cast<uint8_t>(ProgramNumber),
                            static_cast<uint8_t>(0xE0 | ((PmtPid >> 8) & 0x1F)),
                            static_cast<uint8_t>(PmtPid)};
    std::memcpy(Gather.Buffer.data(), head, sizeof head);
    Put32(Gather.Buffer.data() + 17, DvbCrc32(Gather.Buffer.data() + 5, 0xFFFFFFFF, 12));
    // PatPacket is filled before parsing, so the handlers raised by ParseSection already find the
    // finished packet.
    PatPacket.Length = TSPacketSize;
    std::memcpy(PatPacket.Data, Gather.Buffer.data(), TSPacketSize);

    // ParseSection works from the gatherer's start and length, so the gatherer has to be told of
    // the made-up bytes first.
    Gather.MadeUp(TSPacketSize);
    ParseSection();
}

// ---- Report -----------------------------------------------------------------------------------------------

std::string TTSPatReader::GetReportText() const
{
    std::string t;
    // Each line ends in CR LF, including the last one.
    auto line = [&](const std::string& s) { t += s + CrLf; };
    line("PacketCount              : " + std::to_string(Gather.PacketCount));
    line("Table ID                 : " + std::to_string(tableID_));
    line(std::string("Section Syntax Indicator : ") + Bit(sectionSyntaxIndicator_));
    line(std::string("Reserved Bit 0           : ") + Bit(ReservedBit0));
    line(std::string("Reserved Bit 1           : ") + Bit(ReservedBit1));
    line(std::string("Reserved Bit 2           : ") + Bit(ReservedBit2));
    line("Pointer Field            : " + std::to_string(Gather.PointerField));
    line("Section Length           : " + std::to_string(sectionLength_));
    line("Transport Stream ID      : " + std::to_string(transportStreamID_));
    line(std::string("Reserved Bit 3           : ") + Bit(ReservedBit3));
    line(std::string("Reserved Bit 4           : ") + Bit(ReservedBit4));
    line("Version Number           : " + std::to_string(versionNumber_));
    line(std::string("Current Next Indicator   : ") + Bit(currentNextIndicator_));
    line("Section Number           : " + std::to_string(sectionNumber_));
    line("Last Section Number      : " + std::to_string(lastSectionNumber_));
    for (int i = 0; i < patEntryCount_; ++i) {
        line("");
        line("  Program Number : $" + HexText(static_cast<uint32_t>(Programs[i].ProgramNumber), 4));
        line("  Map PID        : $" + HexText(static_cast<uint32_t>(Programs[i].MapPID), 4));
    }
    line("");
    // After Clear both sums are 0 and show as equal, so the equals sign alone does not prove that
    // a table was received.
    line("CRC32                    : $" + HexText(crc32_, 8) + (crc32_ == crc32Calculated_ ? " = $" : " <> $") +
         HexText(crc32Calculated_, 8));
    return t;
}

#pragma once

#include <cstdint>

// The numbers of the standards a transport stream follows, named as the standards name them: ISO/IEC 13818-1
// (MPEG-2 systems: stream types, stream ids, the PAT and PMT), ETSI EN 300 468 (DVB service information:
// descriptors, SI tables and their PIDs) and ATSC A/52 (AC-3 in ATSC streams). Numbers that only this
// program gives a meaning stay with the units that use them. The null packets' PID is NullPID
// (RawPacketBuffer.h), beside the packet it belongs to.

// stream_type of a PMT entry (ISO/IEC 13818-1 Table 2-34; 0x81 and 0x87 from ATSC A/52, 0x82 from Blu-ray
// streams, 0xEA from SMPTE RP 227).
namespace StreamTypes {
inline constexpr uint8_t Mpeg1Video = 0x01;       // ISO/IEC 11172-2 video
inline constexpr uint8_t Mpeg2Video = 0x02;       // ISO/IEC 13818-2 video
inline constexpr uint8_t Mpeg1Audio = 0x03;       // ISO/IEC 11172-3 audio
inline constexpr uint8_t Mpeg2Audio = 0x04;       // ISO/IEC 13818-3 audio
inline constexpr uint8_t PesPrivateData = 0x06;   // PES packets with private data: AC-3, teletext, subtitles in DVB
inline constexpr uint8_t AacAdts = 0x0F;          // ISO/IEC 13818-7 audio with ADTS transport syntax
inline constexpr uint8_t Mpeg4Visual = 0x10;      // ISO/IEC 14496-2 visual
inline constexpr uint8_t AacLatm = 0x11;          // ISO/IEC 14496-3 audio with the LATM transport syntax
inline constexpr uint8_t AvcVideo = 0x1B;         // H.264 / ISO/IEC 14496-10 video
inline constexpr uint8_t HevcVideo = 0x24;        // H.265 / ISO/IEC 23008-2 video
inline constexpr uint8_t AtscAc3 = 0x81;          // AC-3 audio in ATSC streams
inline constexpr uint8_t HdmvDts = 0x82;          // DTS audio in Blu-ray (HDMV) streams
inline constexpr uint8_t AtscEnhancedAc3 = 0x87;  // E-AC-3 audio in ATSC streams
inline constexpr uint8_t Vc1Video = 0xEA;         // SMPTE 421M (VC-1) video
} // namespace StreamTypes

// stream_id of a PES packet header (ISO/IEC 13818-1 Table 2-22).
namespace StreamIds {
inline constexpr uint8_t ProgramStreamMap = 0xBC;
inline constexpr uint8_t PrivateStream1 = 0xBD;    // AC-3, teletext and subtitles in DVB
inline constexpr uint8_t PaddingStream = 0xBE;
inline constexpr uint8_t PrivateStream2 = 0xBF;
inline constexpr uint8_t FirstAudioStream = 0xC0;  // ISO/IEC 13818-3 or 11172-3 audio stream numbers 0 to 31
inline constexpr uint8_t LastAudioStream = 0xDF;
inline constexpr uint8_t FirstVideoStream = 0xE0;  // ITU-T H.262, H.264 ... video stream numbers 0 to 15
inline constexpr uint8_t LastVideoStream = 0xEF;
inline constexpr uint8_t EcmStream = 0xF0;
inline constexpr uint8_t EmmStream = 0xF1;
inline constexpr uint8_t DsmccStream = 0xF2;
inline constexpr uint8_t H2221TypeEStream = 0xF8;  // ITU-T H.222.1 type E
inline constexpr uint8_t SlPacketizedStream = 0xFA;  // ISO/IEC 14496-1
inline constexpr uint8_t ExtendedStreamId = 0xFD;  // the stream is named in the PES header extension
inline constexpr uint8_t ProgramStreamDirectory = 0xFF;

constexpr bool IsAudioStream(int Id)
{
    return Id >= FirstAudioStream && Id <= LastAudioStream;
}

constexpr bool IsVideoStream(int Id)
{
    return Id >= FirstVideoStream && Id <= LastVideoStream;
}

// False for the streams whose PES header ends after PES_packet_length (no flags, no PTS, no header data
// length).
constexpr bool HasOptionalPesHeader(int Id)
{
    switch (Id) {
    case ProgramStreamMap: case PaddingStream: case PrivateStream2: case EcmStream: case EmmStream: case DsmccStream:
    case H2221TypeEStream: case ProgramStreamDirectory:
        return false;
    default:
        return true;
    }
}
} // namespace StreamIds

// teletext_type of an item of a teletext_descriptor (ETSI EN 300 468).
namespace TeletextTypes {
inline constexpr int InitialPage = 0x01;
inline constexpr int SubtitlePage = 0x02;
inline constexpr int AdditionalInformationPage = 0x03;
inline constexpr int ProgrammeSchedulePage = 0x04;
inline constexpr int HearingImpairedSubtitlePage = 0x05;   // subtitle page for hearing impaired people

// The two types whose pages carry subtitles.
constexpr bool IsSubtitlePage(int Type)
{
    return Type == SubtitlePage || Type == HearingImpairedSubtitlePage;
}
} // namespace TeletextTypes

// descriptor_tag (ISO/IEC 13818-1 Table 2-45 up to 0x3F, ETSI EN 300 468 Table 12 from 0x40).
namespace DescriptorTags {
inline constexpr uint8_t VideoStream = 0x02;
inline constexpr uint8_t AudioStream = 0x03;
inline constexpr uint8_t Registration = 0x05;
inline constexpr uint8_t Iso639Language = 0x0A;   // ISO_639_language_descriptor
inline constexpr uint8_t AvcVideo = 0x28;
inline constexpr uint8_t ShortEvent = 0x4D;
inline constexpr uint8_t ExtendedEvent = 0x4E;
inline constexpr uint8_t Component = 0x50;
inline constexpr uint8_t StreamIdentifier = 0x52;
inline constexpr uint8_t Content = 0x54;
inline constexpr uint8_t Teletext = 0x56;
inline constexpr uint8_t Subtitling = 0x59;
inline constexpr uint8_t Pdc = 0x69;
inline constexpr uint8_t Ac3 = 0x6A;
inline constexpr uint8_t EnhancedAc3 = 0x7A;
inline constexpr uint8_t Dts = 0x7B;
inline constexpr uint8_t Aac = 0x7C;
} // namespace DescriptorTags

// table_id of a section (ISO/IEC 13818-1 Table 2-31, ETSI EN 300 468 Table 2).
namespace TableIds {
inline constexpr uint8_t ProgramAssociation = 0x00;
inline constexpr uint8_t ProgramMap = 0x02;
} // namespace TableIds

// PIDs the standards fix (ISO/IEC 13818-1 Table 2-3, ETSI EN 300 468 Table 1).
namespace StandardPids {
inline constexpr int Nit = 0x0010;             // the first PID of DVB service information
inline constexpr int Eit = 0x0012;             // EIT, ST, CIT
inline constexpr int LastReservedSi = 0x001F;  // 0x0000 to 0x001F: the PAT, CAT, TSDT and the DVB tables
} // namespace StandardPids

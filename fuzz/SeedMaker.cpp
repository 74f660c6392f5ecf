// Writes the fuzz targets' first inputs into OUT/<target>/: pieces of the real captures (as they are, as
// 192-byte units, as 204-byte packets, spoiled at the edges; their tables; the packets of each elementary
// stream) and files written by the program's own writers (a cut list, a batch list, settings, a language file,
// a setup program), so that every target begins with inputs of the form it reads.
//
// Usage: fuzz_seeds CORPUS-FOLDER OUT-FOLDER
#include "FuzzSupport.h"

#include "cutting/CutsFile.h"
#include "installer/Blowfish.h"
#include "installer/PayloadBuilder.h"
#include "platform/RegFile.h"
#include "repair/BatchList.h"
#include "shell/LanguageStringDB.h"
#include "timeline/sTimeLine.h"

#include <QFile>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::string;

namespace {

// Set once by main before the first seed is made. Seed puts each target's folder below it.
fs::path Out;

// Target is the subfolder and Name the file in it, so two seeds of one target need different names
// or they land on the same path.
void Seed(const std::string& Target, const std::string& Name, const Bytes& Content)
{
    fs::create_directories(Out / Target);
    fuzzsupport::WriteFile(Out / Target / Name, Content);
}

void Seed(const std::string& Target, const std::string& Name, const QByteArray& Content)
{
    // The size is passed along with the pointer, so zero bytes inside the content do not end it
    // early.
    Seed(Target, Name, Bytes(Content.constData(), static_cast<size_t>(Content.size())));
}

Bytes ReadFile(const fs::path& File)
{
    // A file that cannot be opened gives an empty result here, not an error.
    std::ifstream in(File, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int PidOf(const char* Packet)
{
    // The PID has 13 bits: the low five of byte 1, then byte 2. Bytes 0x41 0x00 give 0x100; the
    // mask drops the flag bits above.
    return (static_cast<uint8_t>(Packet[1]) & 0x1F) << 8 | static_cast<uint8_t>(Packet[2]);
}

bool StartsUnit(const char* Packet)
{
    // The payload unit start flag: a PES packet or a table section begins in this packet.
    return static_cast<uint8_t>(Packet[1]) & 0x40;
}

// Where the payload of a packet begins; 188 when it has none.
int PayloadAt(const char* Packet)
{
    // The two adaptation field control bits: 1 is payload alone, 2 an adaptation field alone, 3
    // the field with payload behind it.
    const int control = static_cast<uint8_t>(Packet[3]) >> 4 & 3;
    if (!(control & 1))
        return 188;
    // Byte 4 holds the field's length without itself, so a length of 7 puts the payload at 12. A
    // spoiled length can give more than 188, which is why callers compare the result with 188
    // before they read there.
    return control == 3 ? 5 + static_cast<uint8_t>(Packet[4]) : 4;
}

// The packets of a capture (which begin at its first byte) that Keep takes, at most Count of them.
template <class TKeep>
Bytes Packets(const Bytes& Capture, size_t Count, TKeep Keep)
{
    // Keep sees the packets once each and in order until Count are taken, so it may carry state
    // from one to the next. An incomplete packet at the end is left out.
    Bytes out;
    for (size_t at = 0; at + 188 <= Capture.size() && out.size() < Count * 188; at += 188)
        if (Keep(Capture.data() + at))
            out.append(Capture, at, 188);
    return out;
}

// The clock following: the PCRs and the PTS of the first four PES streams of a capture in their order, in the
// target's steps near a running time (the video, where there is one, as stream 0).
void DemuxClockSeeds(const std::string& Name, const Bytes& Capture)
{
    // PCR base and PTS are 33-bit counters of a 90 kHz clock. The remainder of a negative number
    // is negative in C++, hence the added modulus: -1 becomes 2^33 - 1.
    const int64_t modulus = int64_t{1} << 33;
    const auto wrap = [&](int64_t V) { return (V % modulus + modulus) % modulus; };
    // The PCR (90 kHz) of a packet that has one, and the PTS of the PES a packet begins; -1 otherwise.
    const auto pcrOf = [](const uint8_t* P) -> int64_t {
        // A PCR needs an adaptation field, at least 7 bytes of it (one of flags, six of PCR), and
        // the PCR flag.
        if (!(P[3] & 0x20) || P[4] < 7 || !(P[5] & 0x10))
            return -1;
        // The 33 bits of the base lie in bytes 6 to 9 and the top bit of byte 10. The 27 MHz
        // extension behind them is dropped.
        return int64_t{P[6]} << 25 | P[7] << 17 | P[8] << 9 | P[9] << 1 | P[10] >> 7;
    };
    const auto ptsOf = [](const uint8_t* P, bool& Video) -> int64_t {
        const int at = PayloadAt(reinterpret_cast<const char*>(P));
        // Nine bytes of PES header and five of PTS must lie inside the packet. The start code and
        // the PTS flag are tested before the time is read, and Video is left as it was when -1 is
        // returned.
        if (!(P[1] & 0x40) || at + 14 > 188 || P[at] != 0 || P[at + 1] != 0 || P[at + 2] != 1 || !(P[at + 7] & 0x80))
            return -1;
        // Stream ids 0xE0 to 0xEF are video.
        Video = (P[at + 3] & 0xF0) == 0xE0;
        const uint8_t* t = P + at + 9;
        // The PTS comes in groups of 3, 8, 7, 8 and 7 bits; the shifts to the right drop the
        // marker bits between them.
        return int64_t{t[0] >> 1 & 7} << 30 | t[1] << 22 | (t[2] >> 1) << 15 | t[3] << 7 | t[4] >> 1;
    };
    const size_t count = std::min<size_t>(Capture.size() / 188, 20'000);
    const auto packet = [&](size_t I) { return reinterpret_cast<const uint8_t*>(Capture.data() + I * 188); };
    // The streams: the first video, then the others as they come.
    std::vector<int> pids;
    int videoPid = -1;
    int64_t now = -1;
    for (size_t i = 0; i < count; ++i) {
        bool video = false;
        // The seed's head stores the time as bits 17 to 32 and bits 0 to 15, so bit 16 has no
        // place and is cleared here too. A first PCR of 0x12345 starts the running time at
        // 0x02345, and the first clock step makes up the difference.
        if (now < 0 && pcrOf(packet(i)) >= 0)
            now = pcrOf(packet(i)) & ~int64_t{0x10000};
        const int pid = PidOf(reinterpret_cast<const char*>(packet(i)));
        if (ptsOf(packet(i), video) < 0 || pid == videoPid || std::find(pids.begin(), pids.end(), pid) != pids.end())
            continue;
        // The first video stream is kept apart so that it can go to the front afterwards; further
        // video streams queue with the others.
        if (video && videoPid < 0)
            videoPid = pid;
        else
            pids.push_back(pid);
    }
    const bool hasVideo = videoPid >= 0;
    if (hasVideo)
        pids.insert(pids.begin(), videoPid);
    if (now < 0 || pids.empty())
        return;
    // The op byte has two bits for the stream's number, so it can name four streams.
    pids.resize(std::min<size_t>(pids.size(), 4));

    Bytes seed(1, static_cast<char>((hasVideo ? 1 : 0) | 2));
    const auto u16 = [&](int64_t V) {
        seed += static_cast<char>(V >> 8 & 0xFF);
        seed += static_cast<char>(V & 0xFF);
    };
    u16(now >> 17);
    u16(now & 0xFFFF);
    // An op of the kind at Value: the smallest of the target's step sizes that reaches it from the running time.
    const auto step = [&](int Kind, int Stream, int64_t Value) {
        static constexpr int64_t scales[] = {1, 360, 3'600, 90'000};
        // The shortest way round the 33-bit circle, with its sign: from 2^33 - 100 to 50 is +150,
        // not almost a whole turn back.
        const int64_t d = wrap(Value - now + modulus / 2) - modulus / 2;
        for (int s = 0; s < 4; ++s) {
            // The division cuts towards zero, so a coarse scale falls short by less than one unit.
            // A distance of 40,000 does not fit 16 bits in ones; in units of 360 it is 111, which
            // reaches 39,960. When even units of 90,000 do not fit, no op is written and the
            // running time stays.
            const int64_t q = d / scales[s];
            if (q >= -32'768 && q <= 32'767) {
                // Kind in bits 0-1, stream in bits 2-3, scale in bits 4-5: a PTS (1) of stream 2
                // at scale 1 is 0x19.
                seed += static_cast<char>(Kind | Stream << 2 | s << 4);
                u16(q & 0xFFFF);
                // The time moves by the coded amount and not to Value itself, so the next step is
                // measured from the rounded time and the error does not add up. A PTS leaves the
                // time alone.
                if (Kind == 0)
                    now = wrap(now + q * scales[s]);
                return;
            }
        }
    };
    for (size_t i = 0; i < count; ++i) {
        // The PCR goes first, so a PTS in the same packet is coded against the time it has just
        // set.
        if (const int64_t pcr = pcrOf(packet(i)); pcr >= 0)
            step(0, 0, pcr);
        bool video = false;
        const int64_t pts = ptsOf(packet(i), video);
        const auto stream = std::find(pids.begin(), pids.end(), PidOf(reinterpret_cast<const char*>(packet(i))));
        if (pts >= 0 && stream != pids.end())
            step(1, static_cast<int>(stream - pids.begin()), pts);
    }
    Seed("demux_clock", Name, seed);
}

void CaptureSeeds(const std::string& Name, const Bytes& Capture)
{
    // The packet reader: the start of the capture, in every shape a file of packets comes in.
    const Bytes start = Capture.substr(0, 128 * 188);
    Seed("packet_reader", Name + "-188", start);
    Bytes units, parity;
    for (size_t at = 0; at + 188 <= start.size(); at += 188) {
        // Four bytes in front of each packet make the 192-byte unit; sixteen behind it make the
        // 204-byte packet.
        units += Bytes(4, '\0') + start.substr(at, 188);
        parity += start.substr(at, 188) + Bytes(16, '\x55');
    }
    Seed("packet_reader", Name + "-192", units);
    Seed("packet_reader", Name + "-204", parity);
    // The leading bytes are all 0x47, the sync byte, so each of them looks like the start of a
    // packet.
    Seed("packet_reader", Name + "-garbage-first", Bytes(1'000, '\x47') + start);
    Seed("packet_reader", Name + "-cut-off", start.substr(0, start.size() - 100));
    Bytes slipped = start;
    // Twenty bytes inside packet 90 shift the packets behind it out of the 188-byte grid, while
    // packet 50 merely loses its sync byte. The capture must have at least 16,925 bytes, since
    // insert throws for a position past the end.
    slipped.insert(90 * 188 + 5, Bytes(20, '\0'));
    slipped[50 * 188] = 0;
    Seed("packet_reader", Name + "-resync", slipped);

    // The tables: PAT, the PMTs it names, SDT and EIT.
    std::set<int> tables = {0x00, 0x11, 0x12};
    for (size_t at = 0; at + 188 <= Capture.size(); at += 188) {
        const char* p = Capture.data() + at;
        const int payload = PayloadAt(p);
        if (StartsUnit(p) && payload + 1 < 188) {
            // The pointer byte tells how many bytes lie before the section's start. Table id 2
            // there marks a PMT, so its PID is found without reading the PAT. A PES start has
            // zeros in both places and is not mistaken for one.
            const int pointer = static_cast<uint8_t>(p[payload]);
            if (payload + 1 + pointer < 188 && static_cast<uint8_t>(p[payload + 1 + pointer]) == 0x02)
                tables.insert(PidOf(p));
        }
    }
    // A second pass, so that packets of a PMT PID are taken even where they come before the one
    // that revealed it.
    Seed("sections", Name, Packets(Capture, 120, [&](const char* p) { return tables.count(PidOf(p)) > 0; }));
    DemuxClockSeeds(Name, Capture);

    // Each elementary stream alone, from its first PES start on.
    std::set<int> started;
    for (size_t at = 0; at + 188 <= Capture.size(); at += 188) {
        const char* p = Capture.data() + at;
        const int payload = PayloadAt(p);
        if (StartsUnit(p) && payload + 3 <= 188 && p[payload] == 0 && p[payload + 1] == 0 && p[payload + 2] == 1)
            started.insert(PidOf(p));
    }
    for (const int pid : started) {
        bool begun = false;
        const Bytes stream = Packets(Capture, 150, [&](const char* p) {
            // Once the stream's first unit start is met, begun stays true; packets before it would
            // belong to a unit whose head is missing.
            begun = begun || (PidOf(p) == pid && StartsUnit(p));
            return begun && PidOf(p) == pid;
        });
        Seed("pes", Name + "-pid-" + std::to_string(pid), stream);
    }
}

void CutsFileSeeds()
{
    // Cut positions count 27 MHz ticks.
    constexpr int64_t second = 27'000'000;
    TsTimeLine timeLine;
    timeLine.SetMaxPCR(3'600 * second);
    // Formatted before any slice is added, so this seed has a head and no areas.
    Seed("cuts_file", "empty", TCutsFile::Format({0x100, 0, 0}, timeLine.Slices()));
    timeLine.Slices().AddSlice(QStringLiteral("1"), 10 * second, 60 * second);
    // The extra 27,000 ticks are one millisecond, so this area does not begin on a whole second.
    timeLine.Slices().AddSlice(QStringLiteral("2"), 120 * second + 27'000, 1'800 * second);
    Seed("cuts_file", "two-areas", TCutsFile::Format({0x1FF, 0x1234ABCDEF, 90'004}, timeLine.Slices()));
}

void BatchListSeeds()
{
    TBatchJob plain;
    plain.OutputFileName = QStringLiteral("/rec/Film_fixed.ts");
    plain.SourceSize = 1'833'188;
    plain.InputLines = {QStringLiteral("/rec/Film.ts")};
    plain.VideoPid = 0x100;
    plain.FirstPcr = 27'000'000;
    plain.Cuts = {{27'000'000, 270'000'000}, {540'000'000, 810'000'000}};
    plain.StreamPids = {0x100, 0x101, 0, 0, 0, 0x42C, 0, 0, 0};
    // A copy of the first job, which then differs in its output name, its numbered input lines and
    // its lack of cuts.
    TBatchJob parts = plain;
    parts.OutputFileName = QStringLiteral("C:\\Aufnahmen\\Teile_fixed.ts");
    parts.InputLines = {QStringLiteral("0000,0000000000000000,FFFFFFFFFFFFFFFF,\"/rec/000.ts\""),
                        QStringLiteral("0001,000000000000BC00,FFFFFFFFFFFFFFFF,\"/rec/001.ts\"")};
    parts.Cuts.clear();
    const auto folder = fuzzsupport::FreshFolder();
    TBatchList list(QString::fromStdString((folder / "Batch.tsb").string()));
    list.Lines = QStringList{QLatin1String(TBatchList::Header)} + TBatchList::JobLines(plain) + TBatchList::JobLines(parts);
    if (!list.Save())
        throw std::runtime_error("the batch list cannot be saved");
    // The bytes are taken from the saved file, so they have the encoding Save writes. The next
    // seed carries the same lines as UTF-8 with a byte order mark.
    Seed("batch_list", "two-jobs-utf16", ReadFile(folder / "Batch.tsb"));
    Seed("batch_list", "two-jobs-utf8", "\xEF\xBB\xBF" + list.Lines.join(QStringLiteral("\r\n")).toStdString() + "\r\n");
}

void RegFileSeeds()
{
    const QString settings = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings");
    TRegFile file;
    file.SetValue(settings, QStringLiteral("Language"), TRegValue::Sz(QStringLiteral("GER")));
    // Backslashes, quotes and a letter outside ASCII, which the text form has to carry through.
    file.SetValue(settings, QStringLiteral("TempFolder"), TRegValue::Sz(QStringLiteral("C:\\Temp \"x\" ä")));
    file.SetValue(settings, QStringLiteral("NoTeletext"), TRegValue::Dword(1));
    // The length is given because the data begins with a zero byte, which would otherwise end it.
    file.SetValue(settings, QStringLiteral("Window"), TRegValue::Binary(QByteArray("\x00\x01\x02\xF0\x3F", 5)));
    // An empty name stands for the key's default value; the key created next has no values at all.
    file.SetValue(settings, {}, TRegValue::Sz(QStringLiteral("default")));
    file.CreateKey(settings + QStringLiteral("\\Positions"));
    Seed("reg_file", "store", file.ToStoreText());
    Seed("reg_file", "export", file.ToExportBytes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro")));
    // Written by hand for forms the calls above do not make: the older heading, a multi-string, a
    // 64-bit number, and the removal of a key and of a value.
    Seed("reg_file", "regedit4", Bytes("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"A\"=\"b\"\r\n\"B\"=hex(7):41,00,00,00,00,00\r\n"
                                       "\"C\"=hex(b):01,02,03,04,05,06,07,08\r\n[-HKEY_CURRENT_USER\\Software\\Y]\r\n\"D\"=-\r\n"));
}

void LanguageFileSeeds()
{
    const auto folder = fuzzsupport::FreshFolder();
    TLanguageStringDB db;
    db.SetPrimaryLanguageID(9);
    db.SetApplication(QStringLiteral("Tevaro"));
    db.SetApplicationVersion(QStringLiteral("0.1.0"));
    db.SetCredits(QStringLiteral("Übersetzer"));
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Datei öffnen")), QStringLiteral("Open file")});
    // A line break, quotes and a number sign, characters a line-based text form must tell from its
    // own marks.
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Zwei\r\nZeilen")), QStringLiteral("Two\r\nlines \"quoted\" #35")});
    const QString lng = QString::fromStdString((folder / "Vro09.lng").string());
    const QString txt = QString::fromStdString((folder / "Vro09.txt").string());
    if (!db.SaveToFile(lng) || !db.ExportText(txt))
        throw std::runtime_error("the language file cannot be saved");
    Seed("language_file", "english", ReadFile(folder / "Vro09.lng"));
    Seed("language_file", "english-text", ReadFile(folder / "Vro09.txt"));
}

void SetupPayloadSeeds()
{
    TPayloadBuilder builder;
    // The stub stands in front of the carried files with exactly this length, which the directory
    // seeds below rely on to find where those files begin.
    builder.Stub = QByteArray(payload::ProgramImageUnchecked, '\x7F');
    builder.Header.FinalMessage = QStringLiteral("Done");
    builder.Header.FailureMessage = QStringLiteral("Failed");
    builder.Header.OptionsCaption = QStringLiteral("Options");
    builder.Files = {{QStringLiteral("install.sh"), QByteArray("#!/bin/sh\nexit 0\n")}, {QStringLiteral("Tevaro.reg"), QByteArray(300, 'r')}};
    payload::SetupRecord run;
    run.File = QStringLiteral("install.sh");
    run.Type = payload::StepStartProgram;
    run.Parameter = QStringLiteral("\"a b\" c");
    payload::SetupRecord copy;
    copy.File = QStringLiteral("Tevaro.reg");
    copy.Type = payload::StepCopyKeeping;
    copy.Parameter = QStringLiteral("[APPDATAFOLDER]\\Quorvin");
    copy.Optional = copy.TickedByDefault = true;
    copy.Caption = QStringLiteral("Settings");
    builder.Records = {run, copy};
    // Both ways of carrying the files, stored and packed, from the same records.
    for (int compression : {0, 1}) {
        builder.Header.CompressionMode = compression;
        QString error;
        const QByteArray program = builder.Build(error);
        if (program.isEmpty())
            throw std::runtime_error("the setup program cannot be built: " + error.toStdString());
        const std::string tag = compression ? "packed" : "stored";
        // The leading zero byte is even, which tells the target that a whole setup program
        // follows.
        Seed("setup_payload", "whole-" + tag, '\0' + Bytes(program.constData(), static_cast<size_t>(program.size())));
        // The directory in plain: the trailer's block, deciphered and unpacked as the setup program does it.
        const auto* bytes = reinterpret_cast<const uint8_t*>(program.constData());
        // Read from the end: the trailer begins with the scrambled size of the enciphered block,
        // and the block ends where the trailer begins.
        const qint64 sizeField = program.size() - payload::TrailerSize;
        const qint64 blockSize = payload::UnscrambleTrailerValue(payload::ReadU32(bytes + sizeField));
        const qint64 blockStart = sizeField - blockSize;
        QByteArray packed, directory;
        QString unpackError;
        if (!BlowfishDecryptStream(bytes + blockStart, blockSize, packed, payload::KeyString()) ||
            !payload::Bzip2Decompress(packed.constData(), packed.size(), [&](const char* Piece, qint64 N) {
                directory.append(Piece, static_cast<qsizetype>(N));
                return true;
            }, unpackError))
            throw std::runtime_error("the setup program's directory cannot be read back");
        // What lies between the stub and the block is the carried files. Their length must fit the
        // two bytes written below, which these small files do.
        const qint64 carried = blockStart - payload::ProgramImageUnchecked;
        // An odd first byte chooses the other form: length, carried files, then the plain
        // directory, which the target packs and enciphers again itself.
        Bytes seed(1, '\1');
        seed += static_cast<char>(carried >> 8);
        seed += static_cast<char>(carried & 0xFF);
        seed.append(program.constData() + payload::ProgramImageUnchecked, static_cast<size_t>(carried));
        seed.append(directory.constData(), static_cast<size_t>(directory.size()));
        Seed("setup_payload", "directory-" + tag, seed);
    }
}

void ReceiverInfoSeeds(const Bytes& Capture)
{
    // An information file with a title and the marks of the old format, and two parts behind their headers.
    Bytes info(15'530, '\0');
    const std::string title = "Tatort";
    for (size_t i = 0; i < title.size(); ++i)
        info[2 * i] = title[i];
    // The title above fills every second byte, which is UTF-16 with the low byte first: T at 0, a
    // at 2.
    info[15'480] = info[15'524] = 0x21;
    for (bool format1 : {true, false}) {
        // The mark stays cleared in info from here on, so the round that needs it has to come
        // first.
        if (!format1)
            info[15'524] = 0;
        // The value is 12: bit 3 pads the information file to its full size, bits 1-2 ask for two
        // parts, and bit 0 is clear for the old file name.
        Bytes seed(1, static_cast<char>(8 | 2 << 1));
        // High byte first, as the target reads it: 15,530 is 0x3C 0xAA.
        seed += static_cast<char>(info.size() >> 8);
        seed += static_cast<char>(info.size() & 0xFF);
        seed += info;
        for (int part = 0; part < 2; ++part) {
            // The second part starts at packet 100 while the first runs to packet 149, so fifty
            // packets are in both.
            const Bytes packets = Capture.substr(static_cast<size_t>(part) * 100 * 188, 150 * 188);
            // The KiB of zeros the target puts in front of the part, different for the two parts.
            seed += static_cast<char>(part == 0 ? 64 : 111);
            seed += static_cast<char>(packets.size() >> 8);
            seed += static_cast<char>(packets.size() & 0xFF);
            seed += packets;
        }
        Seed("receiver_info", format1 ? "format1" : "format2", seed);
    }
}

void UpdateAnswerSeeds()
{
    Seed("update_answer", "release", Bytes("1.2.60 from 1 December\r\nWhat is new:\r\n- faster fix runs\r\n"));
    Seed("update_answer", "beta-german", Bytes("2.0.1 vom 3. März\nNeu: ä ö ü\n"));
    // The byte 0xE9 is é in Latin-1 and not valid UTF-8 in this place.
    Seed("update_answer", "latin1", Bytes("1.3.0 \xE9t\xE9\n"));
    // The literal is split after \x7F because the E behind it would be read as another hex digit.
    // The length of 20 keeps the zero bytes.
    Seed("update_answer", "installer", Bytes("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0", 20) + Bytes(120, '\0'));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER OUT-FOLDER\n", argv[0]);
        return 2;
    }
    Out = argv[2];
    try {
        for (const auto& entry : fs::directory_iterator(argv[1])) {
            // The comparison is exact, so a file ending in .TS is passed over.
            if (entry.path().extension() != ".ts")
                continue;
            const Bytes capture = ReadFile(entry.path());
            CaptureSeeds(entry.path().stem().string(), capture);
            // One capture is enough for the receiver recordings, whose seed names do not include
            // the capture's name.
            if (entry.path().stem() == "mpeg2-mp2-576i")
                ReceiverInfoSeeds(capture);
        }
        CutsFileSeeds();
        BatchListSeeds();
        RegFileSeeds();
        LanguageFileSeeds();
        SetupPayloadSeeds();
        UpdateAnswerSeeds();
    } catch (const std::exception& e) {
        // The first failure ends the run with 1; seeds written before it stay in the folder.
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}

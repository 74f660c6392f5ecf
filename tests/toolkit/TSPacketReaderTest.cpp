#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <tuple>

#include <fstream>

#include "support/TestSupport.h"

using testsupport::Bytes;
using testsupport::MakePacket;
using testsupport::PacketSpec;

namespace {

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// count packets of one PID with continuous counters starting at firstCc
std::vector<Bytes> PidRun(int pid, int count, int firstCc = 0)
{
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i)
        out.push_back(MakePacket({.pid = pid, .cc = (firstCc + i) & 15}));
    return out;
}

struct Events {
    int newPackets = 0;
    std::vector<std::string> invalid;
    std::vector<std::array<int64_t, 4>> gaps; // packet, pid, current, last
    std::vector<std::pair<int64_t, int>> resyncs;
    std::vector<int> noValidStart;
    int noStructure = 0;
    int m2ts = 0;

    void Attach(TTSPacketReader& r)
    {
        r.OnNewPacket = [this](TTSPacketReader&) { ++newPackets; };
        r.OnInvalidPacketEvent = [this](TTSPacketReader&, int64_t, const std::string& e) { invalid.push_back(e); };
        r.OnDisconinuity = [this](TTSPacketReader&, int64_t n, int pid, int cur, int last) { gaps.push_back({n, pid, cur, last}); };
        r.OnPacketResynchEvent = [this](TTSPacketReader&, int64_t n, int off) { resyncs.push_back({n, off}); };
        r.OnNoValidStartByte = [this](TTSPacketReader&, int off, bool&) { noValidStart.push_back(off); };
        r.OnNoTSStructureDetectedEvent = [this](TTSPacketReader&, bool&) { ++noStructure; };
        r.OnM2TSPacketsDetectEvent = [this](TTSPacketReader&, bool&) { ++m2ts; };
    }
};

class ReaderTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        auto path = dir / name;
        testsupport::WriteFileBytes(path, bytes);
        return path.string();
    }

    void Open(const std::string& file)
    {
        events.Attach(reader);
        reader.SetFileName(file);
        reader.SetActive(true);
    }

    void ReadToEnd()
    {
        while (!reader.Eof())
            reader.NextPacket();
    }

    testsupport::TempDir dir;
    TTSPacketReader reader;
    Events events;
};

// Registers with a reader and takes every registration back when it goes, as real consumers do.
template <typename Base>
class CountingConsumer : public Base {
public:
    explicit CountingConsumer(int pid)
    {
        this->SetConsumerActive(true);
        this->SetConsumerPID(pid);
    }
    ~CountingConsumer() override
    {
        if (reader_)
            while (reader_->UnregisterReader(this)) {
            }
    }
    void RegisterWith(TTSPacketReader& r)
    {
        reader_ = &r;
        r.RegisterReader(this);
    }
    void DetachPacketReader(TTSPacketReader*) override { reader_ = nullptr; }
    void Set(int pid, bool on)
    {
        this->SetConsumerPID(pid);
        this->SetConsumerActive(on);
    }
    int packets = 0;

protected:
    TTSPacketReader* reader_ = nullptr;
};

class PesCounter : public CountingConsumer<TTSPesPacketConsumer> {
public:
    using CountingConsumer::CountingConsumer;
    void ProcessPacket(TRawPacketBuffer& p, bool, int offset, int64_t, int) override
    {
        ++packets;
        lastOffset = offset;
        lastFirstByte = p.Data[0];
        if (afterPacket)
            afterPacket(*this);
    }
    int lastOffset = -1;
    int lastFirstByte = -1;
    // What a handler does behind each packet it took.
    std::function<void(PesCounter&)> afterPacket;
};

class PatCounter : public CountingConsumer<TTSPatPacketConsumer> {
public:
    using CountingConsumer::CountingConsumer;
    void ProcessPacket(TRawPacketBuffer&, int64_t) override { ++packets; }
};

class PmtCounter : public CountingConsumer<TTSPmtPacketConsumer> {
public:
    using CountingConsumer::CountingConsumer;
    void ProcessPacket(TRawPacketBuffer&, int64_t) override { ++packets; }
};

} // namespace

// ---- Real captures -----------------------------------------------------------------------------------------

TEST(TSPacketReaderCorpus, CountsPacketsErrorsAndGaps)
{
    // Expected figures come from an independent scan of the files.
    struct Case {
        const char* file;
        int64_t packets;
        size_t invalid;
        size_t gaps;
    } cases[] = {
        {"dvbt-damaged-mp2-eit.ts", 14509, 360, 120},
        {"h264-ac3-dvbsub-1080i.ts", 9116, 0, 2},
        {"h264-eac3-dvbsub-1080i-scrambled.ts", 5320, 5259, 0},
        {"h264-eac3-dvbsub-1080i.ts", 5320, 0, 0},
        {"h264-mp2-1080p.ts", 10888, 0, 0},
        {"mpeg2-mp2-576i.ts", 9751, 0, 0},
        {"teletext-fr.ts", 1987, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TTSPacketReader reader;
        Events events;
        events.Attach(reader);
        reader.SetFileName(testsupport::CorpusFile(c.file).string());
        reader.SetActive(true);
        ASSERT_TRUE(reader.Active()) << reader.Failure().Why;
        EXPECT_EQ(reader.FilePacketSize(), 188);
        EXPECT_EQ(reader.GarbageOffset(), 0);
        EXPECT_EQ(reader.PacketCount(), c.packets);
        while (!reader.Eof())
            reader.NextPacket();
        EXPECT_EQ(reader.PacketIndex(), c.packets - 1);
        EXPECT_EQ(events.newPackets + static_cast<int64_t>(events.invalid.size()), c.packets);
        EXPECT_EQ(events.invalid.size(), c.invalid);
        EXPECT_EQ(events.gaps.size(), c.gaps);
        EXPECT_TRUE(events.resyncs.empty());
    }
}

TEST(TSPacketReaderCorpus, ScrambledPacketsAreReportedAndCanBeTakenAsClear)
{
    TTSPacketReader reader;
    int asked = 0;
    reader.OnScrambledPacketEvent = [&](TTSPacketReader&, int64_t, int, int& control, bool& ignore) {
        ++asked;
        ignore = true;
        control = 0;
    };
    int invalid = 0;
    reader.OnInvalidPacketEvent = [&](TTSPacketReader&, int64_t, const std::string&) { ++invalid; };
    int clearedInPlace = 0;
    reader.OnNewPacket = [&](TTSPacketReader& r) {
        if (r.TSPacketHeader().PaketErrors().Contains(peScrambled) && (r.CurrentPacket.Data[3] >> 6) == 0)
            ++clearedInPlace;
    };
    reader.SetFileName(testsupport::CorpusFile("h264-eac3-dvbsub-1080i-scrambled.ts").string());
    reader.SetActive(true);
    while (!reader.Eof())
        reader.NextPacket();
    EXPECT_EQ(asked, 5259);
    EXPECT_EQ(clearedInPlace, 5259);
    EXPECT_EQ(invalid, 0);
}

TEST(TSPacketReaderCorpus, M2TSUnitsMadeByFfmpeg)
{
    testsupport::TempDir dir;
    const auto file = (dir / "clip.m2ts").string();
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi",
                                        "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg2video", "-c:a", "mp2",
                                        "-f", "mpegts", "-mpegts_m2ts_mode", "1", file}));
    const auto size = std::filesystem::file_size(file);
    ASSERT_EQ(size % 192, 0u);
    TTSPacketReader reader;
    Events events;
    events.Attach(reader);
    reader.SetFileName(file);
    reader.SetActive(true);
    ASSERT_TRUE(reader.Active());
    EXPECT_TRUE(reader.M2TSMode());
    EXPECT_EQ(reader.FilePacketSize(), 192);
    EXPECT_EQ(events.m2ts, 1);
    EXPECT_EQ(reader.PacketCount(), static_cast<int64_t>(size / 192));
    while (!reader.Eof())
        reader.NextPacket();
    EXPECT_EQ(events.newPackets, reader.PacketCount());
    EXPECT_TRUE(events.invalid.empty());
    EXPECT_TRUE(events.gaps.empty());
}

// ---- Opening ----------------------------------------------------------------------------------------------

TEST_F(ReaderTest, EmptyFileOpensAtItsEnd)
{
    Open(Write("empty.ts", {}));
    ASSERT_TRUE(reader.Active());
    EXPECT_EQ(reader.PacketCount(), 0);
    EXPECT_TRUE(reader.Eof());
    EXPECT_EQ(events.noStructure, 0);
}

TEST_F(ReaderTest, GarbageBeforeTheFirstPacket)
{
    Bytes garbage(1000, 0x00);
    garbage[500] = 0x47; // a lone sync byte in the garbage is not a start
    Open(Write("g.ts", Join({garbage, Join(PidRun(0x100, 20))})));
    ASSERT_TRUE(reader.Active());
    EXPECT_EQ(reader.GarbageOffset(), 1000);
    EXPECT_EQ(events.noValidStart, std::vector<int>{1000});
    EXPECT_EQ(reader.PacketCount(), 20);
    EXPECT_EQ(reader.TSPacketHeader().PID(), 0x100);
    ReadToEnd();
    EXPECT_EQ(events.newPackets, 20);
}

TEST_F(ReaderTest, OpenStopsWhenAHandlerSaysNo)
{
    Bytes garbage(10, 0x00);
    reader.OnNoValidStartByte = [](TTSPacketReader&, int, bool& c) { c = false; };
    reader.SetFileName(Write("g.ts", Join({garbage, Join(PidRun(0x100, 5))})));
    reader.SetActive(true);
    EXPECT_FALSE(reader.Active());
}

TEST_F(ReaderTest, NoPacketStructure)
{
    Open(Write("noise.ts", Bytes(188 * 10'001, 0x11)));
    ASSERT_TRUE(reader.Active());
    EXPECT_EQ(events.noStructure, 1);
    EXPECT_EQ(reader.GarbageOffset(), 0);
    // Short data without structure opens at 0 without a word.
    TTSPacketReader small;
    int noStructure = 0;
    small.OnNoTSStructureDetectedEvent = [&](TTSPacketReader&, bool&) { ++noStructure; };
    small.SetFileName(Write("small.ts", Bytes(1000, 0x11)));
    small.SetActive(true);
    EXPECT_TRUE(small.Active());
    EXPECT_EQ(noStructure, 0);
}

namespace {

Bytes M2TSUnits(int count, int pid)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes prefix = {0x00, 0x01, static_cast<uint8_t>(i), 0x02};
        out.insert(out.end(), prefix.begin(), prefix.end());
        Bytes p = MakePacket({.pid = pid, .cc = i & 15});
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace

TEST_F(ReaderTest, M2TSUnitsAfterGarbage)
{
    Open(Write("m.m2ts", Join({Bytes(10, 0x00), M2TSUnits(50, 0x200)})));
    ASSERT_TRUE(reader.Active());
    EXPECT_TRUE(reader.M2TSMode());
    EXPECT_EQ(reader.FilePacketSize(), 192);
    EXPECT_EQ(reader.GarbageOffset(), 10);
    EXPECT_EQ(reader.PacketCount(), 50);
    EXPECT_TRUE(reader.TSPacketHeader().Valid());
    EXPECT_EQ(reader.UnitPrefix()[2], 0);
    reader.SetPacketIndex(7);
    EXPECT_EQ(reader.UnitPrefix()[2], 7);
    EXPECT_EQ(reader.TSPacketHeader().ContinuityCounter(), 7);
    EXPECT_EQ(reader.PacketPosition(), 10 + 7 * 192);
}

TEST_F(ReaderTest, M2TSStartNeverBeforeByteZero)
{
    // The data begins inside a unit: its packet proper starts 2 bytes in, without a whole prefix.
    Bytes units = M2TSUnits(60, 0x200);
    Bytes cut(units.begin() + 2, units.end());
    Open(Write("cut.m2ts", cut));
    ASSERT_TRUE(reader.Active());
    EXPECT_TRUE(reader.M2TSMode());
    EXPECT_EQ(reader.GarbageOffset(), 190);
    EXPECT_TRUE(reader.TSPacketHeader().Valid());
    EXPECT_EQ(reader.TSPacketHeader().ContinuityCounter(), 1);
}

TEST_F(ReaderTest, SettingsThatOnlyApplyWhileClosed)
{
    reader.SetPacketBufferSize(100'000'001);
    EXPECT_EQ(reader.PacketBufferSize(), 1'880'000);
    reader.SetPacketBufferSize(0);
    EXPECT_EQ(reader.PacketBufferSize(), 0);
    Open(Write("a.ts", Join(PidRun(0x100, 3))));
    ASSERT_TRUE(reader.Active());
    reader.SetReadOnly(false);
    EXPECT_TRUE(reader.ReadOnly());
    reader.SetPacketBufferSize(5000);
    EXPECT_EQ(reader.PacketBufferSize(), 0);
    ReadToEnd(); // without a cache every read goes to the file
    EXPECT_EQ(events.newPackets, 3);
    reader.SetFileName("other.ts");
    EXPECT_FALSE(reader.Active());
}

TEST_F(ReaderTest, MissingFileDoesNotOpen)
{
    reader.SetFileName((dir / "missing.ts").string());
    reader.SetActive(true);
    EXPECT_FALSE(reader.Active());
    EXPECT_FALSE(reader.Failure().Why.empty());
}

// ---- Reading ----------------------------------------------------------------------------------------------

TEST_F(ReaderTest, NextPacketStopsAtTheLastWholePacket)
{
    Bytes data = Join(PidRun(0x100, 4));
    data.resize(data.size() + 100, 0x47); // a short tail unit
    Open(Write("t.ts", data));
    EXPECT_EQ(reader.PacketCount(), 4);
    ReadToEnd();
    EXPECT_EQ(reader.PacketIndex(), 4);  // the short tail was read ...
    EXPECT_EQ(reader.CurrentPacket.Length, 100);
    EXPECT_EQ(reader.TSPacketHeader().PID(), 0); // ... and cleared the header without an event
    EXPECT_EQ(events.newPackets, 4);

    TTSPacketReader exact;
    exact.SetFileName(Write("e.ts", Join(PidRun(0x100, 4))));
    exact.SetActive(true);
    exact.SetPacketIndex(3);
    EXPECT_FALSE(exact.Eof());
    exact.NextPacket();
    EXPECT_TRUE(exact.Eof());
    EXPECT_EQ(exact.PacketIndex(), 3);
    EXPECT_EQ(exact.PacketPosition(), 4 * 188);
}

TEST_F(ReaderTest, ResyncAfterSlippedBytesLosesNoPacket)
{
    std::vector<Bytes> parts = PidRun(0x100, 5);
    parts.push_back(Bytes(20, 0x00)); // 20 bytes slipped in before the packet with counter 5
    for (auto& p : PidRun(0x100, 5, 5))
        parts.push_back(p);
    Open(Write("r.ts", Join(parts)));
    ReadToEnd();
    ASSERT_EQ(events.invalid, std::vector<std::string>{"sync_byte_error"});
    // The packet found 20 bytes on becomes index 6: the shift is 20 less one unit.
    ASSERT_EQ(events.resyncs.size(), 1u);
    EXPECT_EQ(events.resyncs[0], (std::pair<int64_t, int>{5, 20}));
    EXPECT_EQ(events.newPackets, 10);
    EXPECT_TRUE(events.gaps.empty());
    EXPECT_EQ(reader.TSPacketHeader().ContinuityCounter(), 9);
    // A jump drops the shift.
    reader.SetPacketIndex(2);
    EXPECT_EQ(reader.ResyncShift(), 0);
}

TEST_F(ReaderTest, DestroyedSyncByteCostsOnlyItsPacket)
{
    std::vector<Bytes> parts = PidRun(0x100, 12);
    parts[4][0] = 0x00;
    Open(Write("d.ts", Join(parts)));
    ReadToEnd();
    EXPECT_EQ(events.invalid, std::vector<std::string>{"sync_byte_error"});
    EXPECT_EQ(events.newPackets, 11);
    EXPECT_EQ(reader.ResyncShift(), 0);
    // The damaged packet itself is missing from the counters: exactly one gap, once.
    ASSERT_EQ(events.gaps.size(), 1u);
    EXPECT_EQ(events.gaps[0], (std::array<int64_t, 4>{5, 0x100, 5, 3}));
}

TEST_F(ReaderTest, ResyncInM2TSUnits)
{
    Bytes units = M2TSUnits(30, 0x200);
    units.insert(units.begin() + 10 * 192, 7, 0x00); // 7 bytes slipped in before unit 10
    Open(Write("r.m2ts", units));
    ASSERT_TRUE(reader.M2TSMode());
    ReadToEnd();
    EXPECT_EQ(events.invalid.size(), 1u);
    EXPECT_EQ(events.newPackets, 30);
    EXPECT_TRUE(events.gaps.empty());
}

// Reading the current index again is a read like any other: the packet goes to the readers again, and the
// resync shift is dropped, so that the unit at the unshifted place is read.
TEST_F(ReaderTest, RereadDropsTheShiftAndDispatchesAgain)
{
    {
        const std::string file = Write("plain.ts", Join(PidRun(0x100, 5)));
        PesCounter pes(0x100);
        pes.RegisterWith(reader);
        Open(file);
        reader.NextPacket();
        reader.NextPacket();
        const int dispatched = pes.packets;
        const int before = events.newPackets;
        reader.Reread();
        EXPECT_EQ(reader.PacketIndex(), 2);
        EXPECT_EQ(reader.PacketPosition(), 2 * 188);
        EXPECT_EQ(pes.packets, dispatched + 1);
        EXPECT_EQ(events.newPackets, before + 1);
        // The counters are not compared across the read again.
        reader.NextPacket();
        EXPECT_TRUE(events.gaps.empty());
        reader.SetActive(false);
    }
    std::vector<Bytes> parts = PidRun(0x100, 5);
    parts.push_back(Bytes(20, 0x00));
    for (auto& p : PidRun(0x100, 5, 5))
        parts.push_back(p);
    Open(Write("r.ts", Join(parts)));
    for (int i = 0; i < 6; ++i)
        reader.NextPacket();   // the damaged unit is the fifth
    ASSERT_EQ(reader.ResyncShift(), 20 - 188);
    ASSERT_TRUE(reader.TSPacketHeader().Valid());
    const size_t invalid = events.invalid.size();
    reader.Reread();
    EXPECT_EQ(reader.PacketPosition(), 6 * 188);
    EXPECT_FALSE(reader.TSPacketHeader().Valid());
    EXPECT_EQ(events.invalid.size(), invalid + 1);
}

TEST_F(ReaderTest, WriteBackPacketEditsTheFileAndReadsItAgain)
{
    const std::string file = Write("w.ts", Join(PidRun(0x100, 6)));
    PesCounter pes(0x100);
    pes.RegisterWith(reader);
    reader.SetReadOnly(false);
    Open(file);
    reader.SetPacketIndex(3);
    const int dispatched = pes.packets;
    ASSERT_TRUE(reader.PatchByte(0x55, 100));
    ASSERT_TRUE(reader.WriteBackPacket());
    EXPECT_EQ(reader.CurrentPacket.Data[100], 0x55);
    // The packet as the file now holds it went to the readers.
    EXPECT_EQ(pes.packets, dispatched + 1);
    reader.SetActive(false);
    Bytes after = testsupport::ReadFileBytes(file);
    EXPECT_EQ(after[3 * 188 + 100], 0x55);
    EXPECT_EQ(after[3 * 188 + 99], 0xFF);

    TTSPacketReader readOnly;
    readOnly.SetFileName(file);
    readOnly.SetActive(true);
    readOnly.PatchByte(0x66, 100);
    EXPECT_FALSE(readOnly.WriteBackPacket());
    EXPECT_EQ(testsupport::ReadFileBytes(file)[100], 0xFF);
}

TEST_F(ReaderTest, IgnorePacketErrorsNeverDispatchesAUnitWithoutSync)
{
    std::vector<Bytes> parts = PidRun(0x100, 3);
    Bytes broken = MakePacket({.pid = 0x100, .cc = 3});
    broken[0] = 0x00;
    parts.push_back(broken);
    parts.push_back(MakePacket({.pid = 0x100, .transportError = true, .cc = 4}));
    parts.push_back(MakePacket({.pid = 0x100, .afc = 3, .cc = 5, .afLength = 190}));
    parts.push_back(MakePacket({.pid = 0x100, .cc = 6}));
    PesCounter pes(0x100);
    pes.RegisterWith(reader);
    reader.SetIgnorePacketErrors(true);
    Open(Write("i.ts", Join(parts)));
    ReadToEnd();
    EXPECT_TRUE(events.invalid.empty());
    EXPECT_EQ(pes.packets, 5); // all but the unit without sync and the impossible adaptation field
    EXPECT_EQ(events.newPackets, 5);
}

TEST(TSPacketReaderChecks, ErrorTexts)
{
    struct Case {
        PacketSpec spec;
        bool valid;
        const char* text;
    } cases[] = {
        {{.afc = 2, .afLength = 183}, true, ""},
        {{.transportError = true, .afc = 2, .afLength = 190}, false, "transport_error_indicator, adaptation_field_length_error190"},
        {{.transportError = true, .afc = 3, .afLength = 190},
         false,
         "payload_length_error, transport_error_indicator, adaptation_field_length_error190"},
        {{.pid = NullPID, .transportError = true}, true, ""},
        {{.afc = 0}, false, "illegal_adaptation_field_type"},
        {{.scrambling = 2}, false, "transport_scrambling_control"},
        {{.transportError = true, .scrambling = 3}, false, "transport_error_indicator, transport_scrambling_control"},
    };
    TTSPacketReader reader;
    for (const auto& c : cases) {
        Bytes b = MakePacket(c.spec);
        TRawPacketBuffer p;
        p.Length = 188;
        std::copy(b.begin(), b.end(), p.Data);
        TTSPacketHeader h;
        ParsePacketHeader(p, h, bcs_DVB);
        std::string errors = "stale";
        EXPECT_EQ(reader.CheckPacket(errors, h), c.valid) << c.text;
        EXPECT_EQ(errors, c.text);
    }
    TRawPacketBuffer p;
    p.Length = 188;
    std::fill(p.Data, p.Data + 188, 0);
    TTSPacketHeader h;
    ParsePacketHeader(p, h, bcs_DVB);
    std::string errors;
    EXPECT_FALSE(reader.CheckPacket(errors, h));
    EXPECT_EQ(errors, "sync_byte_error");
    EXPECT_TRUE(h.PaketErrors().Contains(peSyncByte));
}

// ---- Continuity -------------------------------------------------------------------------------------------

TEST_F(ReaderTest, ContinuityGaps)
{
    std::vector<Bytes> parts = {
        MakePacket({.pid = 0x100, .cc = 5}),  MakePacket({.pid = 0x100, .cc = 7}),  // gap
        MakePacket({.pid = 0x100, .cc = 7}),                                        // repeated counter
        MakePacket({.pid = 0x100, .afc = 2, .cc = 3, .afLength = 183}),             // adaptation only: not checked
        MakePacket({.pid = 0x100, .cc = 4}),
        MakePacket({.pid = NullPID, .cc = 0}), MakePacket({.pid = NullPID, .cc = 9}), // null packets: no counters
        MakePacket({.pid = 0x101, .cc = 15}), MakePacket({.pid = 0x101, .cc = 0}),   // wrap
    };
    Open(Write("c.ts", Join(parts)));
    ReadToEnd();
    ASSERT_EQ(events.gaps.size(), 2u);
    EXPECT_EQ(events.gaps[0], (std::array<int64_t, 4>{1, 0x100, 7, 5}));
    EXPECT_EQ(events.gaps[1], (std::array<int64_t, 4>{2, 0x100, 7, 7}));
}

TEST_F(ReaderTest, AJumpForgetsTheCounters)
{
    std::vector<Bytes> parts;
    for (int i = 0; i < 1100; ++i)
        parts.push_back(MakePacket({.pid = 0x100 + (i % 3), .cc = (i * 7) & 15})); // every packet a gap
    Open(Write("j.ts", Join(parts)));
    reader.SetPacketIndex(10);
    const size_t before = events.gaps.size();
    reader.SetPacketIndex(1000);
    reader.SetPacketIndex(1001);
    reader.SetPacketIndex(1002);
    EXPECT_EQ(events.gaps.size(), before);
    reader.SetPacketIndex(1003); // the first PID seen again after the jump
    EXPECT_EQ(events.gaps.size(), before + 1);
}

// ---- Dispatch ---------------------------------------------------------------------------------------------

TEST_F(ReaderTest, ReservedPidsAndRegistration)
{
    std::vector<Bytes> parts = {MakePacket({.pid = 0, .payloadStart = true}), MakePacket({.pid = 20, .cc = 0}),
                                MakePacket({.pid = 20, .cc = 1}), MakePacket({.pid = 0x100, .afc = 2, .afLength = 183}),
                                MakePacket({.pid = 0x100, .afc = 3, .afLength = 10})};
    const std::string file = Write("d.ts", Join(parts));
    PatCounter pat(0);
    PmtCounter pmt(20);
    PesCounter pes(0x100);
    pat.RegisterWith(reader);
    pmt.RegisterWith(reader);
    pes.RegisterWith(reader);
    pes.RegisterWith(reader);
    Open(file);
    ReadToEnd();
    EXPECT_EQ(pat.packets, 1);
    EXPECT_EQ(pmt.packets, 0);       // PID 20 is reserved under DVB
    EXPECT_EQ(pes.packets, 2);       // registered twice; the adaptation-only packet carries no payload
    EXPECT_EQ(pes.lastOffset, 15);

    EXPECT_TRUE(reader.UnregisterReader(&pes));
    reader.SetActive(false);
    reader.SetBroadcastStandard(bcs_ATSC);
    reader.SetFileName(file);
    reader.SetActive(true);
    ReadToEnd();
    EXPECT_EQ(pmt.packets, 2);
    EXPECT_EQ(pes.packets, 3);
    EXPECT_TRUE(reader.UnregisterReader(&pes));
    EXPECT_FALSE(reader.UnregisterReader(&pes));
}

TEST_F(ReaderTest, AReaderLeavingDuringDispatchCostsTheOthersNothing)
{
    PesCounter first(0x100);
    PesCounter second(0x100);
    first.afterPacket = [this](PesCounter& self) { reader.UnregisterReader(&self); };
    first.RegisterWith(reader);
    second.RegisterWith(reader);
    Open(Write("l.ts", Join(PidRun(0x100, 4))));
    ReadToEnd();
    EXPECT_EQ(first.packets, 1);
    EXPECT_EQ(second.packets, 4);
}

// A handler that changes who takes which packets while a packet is handed out: the readers behind it take
// that packet as they stand at their turn, those before it as they stood at theirs; the next packets follow
// the new PIDs. Also with more readers than the packet reader keeps a table for.
TEST_F(ReaderTest, ChangesDuringDispatchApplyFromTheReaderBehind)
{
    for (const int crowd : {0, 70}) {
        SCOPED_TRACE(crowd);
        std::vector<std::unique_ptr<PesCounter>> others;
        for (int i = 0; i < crowd; ++i)
            others.push_back(std::make_unique<PesCounter>(0x300));
        for (auto& o : others)
            o->RegisterWith(reader);
        PesCounter before(0x100);  // switched to 0x200 after it took the first packet
        PesCounter switcher(0x100);
        PesCounter joining(0x200); // switched to 0x100: takes the first packet already
        PesCounter waking(0x100);  // switched on
        PesCounter leaving(0x100); // switched off: misses the first packet
        waking.Set(0x100, false);
        before.RegisterWith(reader);
        switcher.RegisterWith(reader);
        joining.RegisterWith(reader);
        waking.RegisterWith(reader);
        leaving.RegisterWith(reader);
        const std::vector<std::tuple<PesCounter*, int, bool>> changes = {
            {&before, 0x200, true}, {&joining, 0x100, true}, {&waking, 0x100, true}, {&leaving, 0x100, false}};
        switcher.afterPacket = [&changes](PesCounter& self) {
            if (self.packets == 1)
                for (auto& [target, pid, on] : changes)
                    target->Set(pid, on);
        };
        std::vector<Bytes> parts = PidRun(0x100, 3);
        for (const Bytes& b : PidRun(0x200, 2))
            parts.push_back(b);
        for (const Bytes& b : PidRun(0x300, 4))
            parts.push_back(b);
        Open(Write("switch.ts", Join(parts)));
        ReadToEnd();
        EXPECT_EQ(before.packets, 1 + 2);
        EXPECT_EQ(switcher.packets, 3);
        EXPECT_EQ(joining.packets, 3);
        EXPECT_EQ(waking.packets, 3);
        EXPECT_EQ(leaving.packets, 0);
        for (auto& o : others)
            EXPECT_EQ(o->packets, 4);
        reader.SetActive(false);
        for (PesCounter* c : {&before, &switcher, &joining, &waking, &leaving})
            while (reader.UnregisterReader(c)) {
            }
        for (auto& o : others)
            while (reader.UnregisterReader(o.get())) {
            }
    }
}

// ---- Multi-file lists -------------------------------------------------------------------------------------

namespace {

std::string ListLine(int index, int64_t start, int64_t end, const std::string& name)
{
    char head[64];
    std::snprintf(head, sizeof head, "%04X%016llX%016llX", index, static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(end));
    return std::string(head) + "\"" + name + "\"";
}

} // namespace

TEST_F(ReaderTest, ListOfByteRangesReadsAsOneRecording)
{
    const std::string a = Write("a.ts", Join(PidRun(0x100, 10)));
    const std::string b = Write("b.ts", Join({Bytes(0x100 - 188, 0xEE), Join(PidRun(0x100, 400, 10))}));
    const std::string list = (dir / "join.lst").string();
    std::ofstream(list, std::ios::binary) << "QVTR_MFLST_V1.0.0\r\n"
                                          << ListLine(0, 0, 10 * 188, a) << "\r\n"
                                          << ListLine(1, 0x100 - 188, 0x10000, b) << "\r\n";
    Open(list);
    ASSERT_TRUE(reader.Active()) << reader.Failure().Why;
    EXPECT_EQ(reader.FileName(), "");
    EXPECT_EQ(reader.FileNamesCount(), 2);
    EXPECT_EQ(reader.FileSize(), 10 * 188 + (0x10000 - (0x100 - 188)));
    ReadToEnd();
    EXPECT_TRUE(events.invalid.empty());
    EXPECT_TRUE(events.gaps.empty()); // counters run on across the junction
    EXPECT_EQ(events.newPackets, reader.PacketCount());
    EXPECT_EQ(reader.CurrentPacket.Length, (0x10000 - 0x100) % 188); // the range ends inside a packet
}

TEST_F(ReaderTest, ListEntriesCanBeChangedOnTheWayIn)
{
    const std::string a = Write("a.ts", Join(PidRun(0x100, 10)));
    reader.AddListFile(a, 0, -1);
    reader.OnAddFileFromListEvent = [](TTSPacketReader&, const std::string&, int64_t& start, int64_t& end) {
        start = 188;
        end = 5 * 188;
    };
    reader.SetActive(true);
    ASSERT_TRUE(reader.Active());
    EXPECT_EQ(reader.PacketCount(), 4);
    EXPECT_EQ(reader.TSPacketHeader().ContinuityCounter(), 1);
}

// A list that does not load is not consulted: the open goes on with the list file itself as the only file.
// One that loads but names segments that cannot be taken as it names them fails the open with the reason.
TEST_F(ReaderTest, BadListsAreNotConsultedUnusableSegmentsFailTheOpen)
{
    const std::string a = Write("a.ts", Join(PidRun(0x100, 10)));
    struct Case {
        const char* name;
        std::string text;
        bool opens;
    } cases[] = {
        {"header.lst", "QVTR_MFLST_V0.9\r\n" + ListLine(0, 0, 188, a) + "\r\n", true},
        {"line.lst", "QVTR_MFLST_V1.0.0\r\n" + ListLine(0, 0, 188, a) + "\r\nnot a line\r\n", true},
        {"hex.lst", "QVTR_MFLST_V1.0.0\r\n00G0" + ListLine(0, 0, 188, a).substr(4) + "\r\n", true},
        {"quote.lst", "QVTR_MFLST_V1.0.0\r\n" + ListLine(0, 0, 188, a).substr(0, 36) + a + "\r\n", true},
        {"only-header.lst", "QVTR_MFLST_V1.0.0\r\n", true},
        {"beyond.lst", "QVTR_MFLST_V1.0.0\r\n" + ListLine(0, 0, 11 * 188, a) + "\r\n", false},
        {"reversed.lst", "QVTR_MFLST_V1.0.0\r\n" + ListLine(0, 5 * 188, 188, a) + "\r\n", false},
        {"missing.lst", "QVTR_MFLST_V1.0.0\r\n" + ListLine(0, 0, 188, a + ".gone") + "\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = (dir / c.name).string();
        std::ofstream(list, std::ios::binary) << c.text;
        TTSPacketReader r;
        r.SetFileName(list);
        r.SetActive(true);
        ASSERT_EQ(r.Active(), c.opens);
        EXPECT_EQ(r.Failure().Why.empty(), c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(r.FileNamesCount(), 0);
        EXPECT_EQ(r.FileSize(), static_cast<int64_t>(c.text.size()));
        EXPECT_EQ(r.FileName(), list);
    }
}

TEST_F(ReaderTest, BackslashesInListNames)
{
    Write("a.ts", Join(PidRun(0x100, 3)));
    std::string windowsStyle = dir.Path().string() + "\\a.ts";
    const std::string list = (dir / "w.lst").string();
    std::ofstream(list, std::ios::binary) << "QVTR_MFLST_V1.0.0\r\n" << ListLine(0, 0, 3 * 188, windowsStyle) << "\r\n";
    Open(list);
    ASSERT_TRUE(reader.Active()) << reader.Failure().Why;
    EXPECT_EQ(reader.PacketCount(), 3);
}

// ---- Searches ---------------------------------------------------------------------------------------------

TEST_F(ReaderTest, DetectPacketStartAndFindLastValidPacket)
{
    Bytes tail(500, 0x00);
    Open(Write("s.ts", Join({Bytes(300, 0x00), Join(PidRun(0x100, 40)), tail})));
    ASSERT_EQ(reader.GarbageOffset(), 300);
    reader.SetGarbageOffset(0);
    EXPECT_EQ(reader.PacketCount(), (300 + 40 * 188 + 500) / 188);
    EXPECT_TRUE(reader.DetectPacketStart());
    EXPECT_EQ(reader.GarbageOffset(), 300);
    EXPECT_EQ(reader.FirstValidPacket(), 1);
    // The count is that of the packets behind the new start, so the last one read is the file's last.
    EXPECT_EQ(reader.PacketCount(), (40 * 188 + 500) / 188);
    EXPECT_TRUE(reader.FindLastValidPacket());
    EXPECT_EQ(reader.LastValidPacket(), 39);
    EXPECT_EQ(reader.PacketIndex(), 39);
    EXPECT_EQ(reader.TSPacketHeader().ContinuityCounter(), 39 & 15);

    reader.SetGarbageEnd(500);
    EXPECT_EQ(reader.FileSize(), 300 + 40 * 188);
    EXPECT_EQ(reader.PacketCount(), 40);
}

TEST_F(ReaderTest, CountSpacedBytesFollowsChains)
{
    Open(Write("s.ts", Join(PidRun(0x100, 10))));
    reader.SetPacketIndex(0);
    // From the end of packet 0: the sync bytes of packets 1..9, each followed by one 188 bytes later but the last.
    EXPECT_EQ(reader.CountSpacedBytes(0x47, 188, 10 * 188), 8);
    EXPECT_EQ(reader.CountSpacedBytes(0x47, 188, 10), 1); // only the start of a link must lie in the range
}

// ---- In-place edits ---------------------------------------------------------------------------------------

TEST_F(ReaderTest, SmallPacketOperations)
{
    Bytes p = MakePacket({.pid = 0x100, .payload = {0x47, 0x00}, .fill = 0xAB});
    Open(Write("p.ts", p));
    EXPECT_EQ(reader.FindSyncByte(), 0);
    EXPECT_TRUE(reader.IsByteRun(6, 188));
    EXPECT_FALSE(reader.IsByteRun(4, 188));
    EXPECT_FALSE(reader.IsByteRun(6, 189));
    EXPECT_FALSE(reader.PatchByte(1, 188));
    EXPECT_TRUE(reader.PatchByte(1, 187));
    const uint32_t crc = reader.PacketCrc32();
    EXPECT_NE(crc, 0u);
    reader.MakeNullPacket();
    EXPECT_EQ(reader.CurrentPacket.Data[1], 0x1F);
    EXPECT_EQ(reader.CurrentPacket.Data[3], 0x10);
    EXPECT_EQ(reader.CurrentPacket.Data[187], 0xFF);
    EXPECT_NE(reader.PacketCrc32(), crc);
}

namespace {

Bytes PcrPidPacket(int pid, int64_t pcr, int afLength = 7)
{
    Bytes p = MakePacket({.pid = pid, .afc = 3, .afLength = afLength, .afFlags = 0x10});
    const int64_t base = pcr / 300, ext = pcr % 300;
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<uint8_t>(ext);
    return p;
}

} // namespace

TEST_F(ReaderTest, PatchPcrOnlyWhereTheFieldHoldsIt)
{
    Open(Write("pcr.ts", Join({PcrPidPacket(0x100, 600), PcrPidPacket(0x100, 600, 1)})));
    ASSERT_TRUE(reader.PatchPCR(27'000'000));
    EXPECT_EQ(reader.TSPacketHeader().AdaptationField().PCR().PCR(), 27'000'000);
    TTSPacketHeader again;
    ParsePacketHeader(reader.CurrentPacket, again, bcs_DVB);
    EXPECT_EQ(again.AdaptationField().PCR().PCR(), 27'000'000);
    EXPECT_EQ(again.AdaptationField().PCR().PCRBase(), 90'000);
    EXPECT_EQ(again.AdaptationField().PCR().Reserved(), 0x3F);

    reader.NextPacket(); // PCR flag set, but a field of one byte holds no PCR
    const Bytes before(reader.CurrentPacket.Data, reader.CurrentPacket.Data + 188);
    EXPECT_FALSE(reader.PatchPCR(27'000'000));
    EXPECT_EQ(Bytes(reader.CurrentPacket.Data, reader.CurrentPacket.Data + 188), before);
}

TEST_F(ReaderTest, PesTimestampPatches)
{
    auto pes = [](int64_t pts, int64_t dts, bool start) {
        return MakePacket({.pid = 0x100, .payloadStart = start, .payload = testsupport::PesHeaderWithTimestamps(pts, dts)});
    };
    Bytes ptsOnlyFlags01 = pes(1000, -1, true);
    ptsOnlyFlags01[4 + 7] = 0x40;
    Open(Write("pes.ts", Join({pes(1000, 900, true), ptsOnlyFlags01, pes(1000, -1, false)})));

    bool scrambled, escrValid, dtsValid, ptsValid;
    int64_t escr, dts, pts;
    ASSERT_TRUE(reader.PatchPTS(123'456'789));
    ASSERT_TRUE(reader.PatchDTS(PtsModulus - 1));
    ASSERT_TRUE(TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, reader.TSPacketHeader(), scrambled, escrValid,
                                                   dtsValid, ptsValid, escr, dts, pts));
    EXPECT_EQ(pts, 123'456'789);
    EXPECT_EQ(dts, PtsModulus - 1);
    EXPECT_FALSE(escrValid);
    EXPECT_TRUE(reader.PatchStreamID(0xC0));
    EXPECT_EQ(reader.CurrentPacket.Data[7], 0xC0);
    EXPECT_TRUE(reader.PatchPESLength(0x1234));
    EXPECT_EQ(reader.CurrentPacket.Data[8], 0x12);

    reader.NextPacket(); // PTS_DTS_flags 01
    EXPECT_FALSE(reader.PatchPTS(5));
    EXPECT_FALSE(reader.PatchDTS(5));

    reader.NextPacket(); // a PES header in a packet without payload_unit_start_indicator is not a header
    EXPECT_FALSE(reader.PatchPTS(5));
    EXPECT_FALSE(reader.PatchStreamID(0xC0));
    EXPECT_FALSE(reader.PatchPESLength(0));
    EXPECT_FALSE(TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, reader.TSPacketHeader(), scrambled, escrValid,
                                                    dtsValid, ptsValid, escr, dts, pts));
}

TEST_F(ReaderTest, EscrRoundTrip)
{
    Bytes header = testsupport::PesHeaderWithTimestamps(1000);
    header[7] |= 0x20; // ESCR follows the PTS
    header[8] = 11;
    Bytes escrBytes = {0xC4, 0x00, 0x04, 0x00, 0x04, 0x01}; // markers set, reserved bits set
    header.insert(header.end(), escrBytes.begin(), escrBytes.end());
    Open(Write("escr.ts", MakePacket({.pid = 0x100, .payloadStart = true, .payload = header})));
    const int64_t value = int64_t(0x1'2345'6789) * 300 + 299;
    ASSERT_TRUE(reader.PatchESCR(value));
    bool scrambled, escrValid, dtsValid, ptsValid;
    int64_t escr, dts, pts;
    ASSERT_TRUE(TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, reader.TSPacketHeader(), scrambled, escrValid,
                                                   dtsValid, ptsValid, escr, dts, pts));
    EXPECT_TRUE(escrValid);
    EXPECT_EQ(escr, value);
    EXPECT_EQ(pts, 1000);
    const uint8_t* e = reader.CurrentPacket.Data + 4 + 14;
    EXPECT_EQ(e[0] & 0xC4, 0xC4);
    EXPECT_EQ(e[5] & 1, 1);
}

TEST_F(ReaderTest, ClockShiftWrapsAtTheClockModulus)
{
    Bytes pcr = PcrPidPacket(0x100, 0);
    Bytes pes = MakePacket({.pid = 0x101, .payloadStart = true, .payload = testsupport::PesHeaderWithTimestamps(10, 5)});
    const std::string file = Write("shift.ts", Join({pcr, pes}));
    reader.SetPCRWrapOffset(-27'000'000);
    Open(file);
    EXPECT_EQ(reader.TSPacketHeader().AdaptationField().PCR().PCR(), PcrModulus - 27'000'000);
    reader.NextPacket();
    bool scrambled, escrValid, dtsValid, ptsValid;
    int64_t escr, dts, pts;
    ASSERT_TRUE(TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, reader.TSPacketHeader(), scrambled, escrValid,
                                                   dtsValid, ptsValid, escr, dts, pts));
    EXPECT_EQ(pts, PtsModulus - 90'000 + 10);
    EXPECT_EQ(dts, PtsModulus - 90'000 + 5);

    TTSPacketReader forward;
    forward.SetPCRWrapOffset(27'000'000);
    forward.SetFileName(file);
    forward.SetActive(true);
    EXPECT_EQ(forward.TSPacketHeader().AdaptationField().PCR().PCR(), 27'000'000);
}

// Dropouts leave stretches of zeros, of random bytes or a zeroed tail in a recording; the reader resyncs at
// every packet of such a stretch. A pass from one end to the other still reads each byte of the file about
// once, and gets every packet around the stretches, however they fall on the reader's blocks.
TEST_F(ReaderTest, APassThroughDamagedStretchesReadsEachByteOnce)
{
    Bytes file = Join(PidRun(0x100, 40'000));
    const size_t size = file.size();
    std::mt19937 random(46);
    struct Stretch {
        size_t From;
        size_t Bytes;
        bool Random;
    };
    // Unaligned to the packets and to the reader's blocks of 188,000 bytes; the last one reaches the end.
    const Stretch stretches[] = {{187'990, 400'013, false}, {2'100'077, 500'000, true}, {size - 1'000'003, 1'000'003, false}};
    for (const Stretch& s : stretches)
        for (size_t i = s.From; i < s.From + s.Bytes; ++i)
            file[i] = s.Random ? static_cast<uint8_t>(random()) : 0;
    reader.SetPacketBufferSize(188'000);
    Open(Write("damaged.ts", file));
    ASSERT_TRUE(reader.Active());
    int64_t delivered = 0;
    reader.OnNewPacket = [&delivered](TTSPacketReader& r) { delivered += r.TSPacketHeader().PID() == 0x100 ? 1 : 0; };
    const int64_t opened = reader.FileBytesRead();
    reader.GotoFirstPacket();
    ReadToEnd();
    EXPECT_LE(reader.FileBytesRead() - opened, static_cast<int64_t>(size + size / 20));
    // Every packet wholly outside the stretches came through, and those whose header lies just before a
    // stretch.
    int64_t intact = 0;
    for (size_t p = 0; p + 188 <= size; p += 188) {
        bool hit = false;
        for (const Stretch& s : stretches)
            hit = hit || (p + 188 > s.From && p < s.From + s.Bytes);
        intact += hit ? 0 : 1;
    }
    EXPECT_GE(delivered, intact);
    EXPECT_LE(delivered, intact + 6);
    EXPECT_TRUE(reader.ReadFailure().Why.empty());
}

// A file cut short while it is read: the reader stops at the new end instead of handing out the missing
// packets as damaged ones, and says why; a later open of the shorter file reads it as it is.
TEST_F(ReaderTest, AFileCutShortWhileItIsReadEndsTheReading)
{
    const std::string file = Write("shrinks.ts", Join(PidRun(0x100, 20'000)));
    reader.SetPacketBufferSize(188'000);
    Open(file);
    ASSERT_TRUE(reader.Active());
    const int64_t count = reader.PacketCount();
    for (int i = 0; i < 100; ++i)
        reader.NextPacket();
    std::filesystem::resize_file(file, 188 * 5'000 + 100);
    ReadToEnd();
    EXPECT_TRUE(reader.Eof());
    EXPECT_EQ(reader.PacketIndex(), 5'000);
    EXPECT_EQ(events.newPackets, 5'000);
    EXPECT_NE(reader.ReadFailure().Why.find("ended at byte 940100"), std::string::npos) << reader.ReadFailure().Why;
    EXPECT_EQ(reader.PacketCount(), count);

    reader.SetActive(false);
    reader.SetActive(true);
    EXPECT_TRUE(reader.ReadFailure().Why.empty());
    EXPECT_EQ(reader.PacketCount(), 5'000);
}

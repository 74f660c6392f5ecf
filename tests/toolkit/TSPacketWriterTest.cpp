#include "toolkit/TSPacketWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "SectionPackets.h"

using sections::Bytes;

namespace {

// A packet of PID 0x100 whose payload carries its number, so that the file shows order and gaps.
TRawPacketBuffer Numbered(int n, int pid = 0x100, int cc = -1)
{
    testsupport::PacketSpec spec;
    spec.pid = pid;
    spec.cc = cc < 0 ? n & 0x0F : cc;
    spec.payload = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n)};
    return sections::ToRaw(testsupport::MakePacket(spec));
}

int NumberAt(const Bytes& file, size_t packet, int64_t leadIn = 0)
{
    const uint8_t* p = file.data() + leadIn + packet * 188 + 4;
    return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

std::vector<int> Numbers(const Bytes& file, int64_t leadIn = 0)
{
    std::vector<int> v;
    for (size_t i = 0; leadIn + (i + 1) * 188 <= file.size(); ++i)
        v.push_back(NumberAt(file, i, leadIn));
    return v;
}

// A writer with a ring of three packets, writing to out.ts in Dir.
void OpenRingOfThree(TTSPacketWriter& Writer, const testsupport::TempDir& Dir)
{
    Writer.SetPacketBufferSize(3);
    Writer.SetFileName((Dir / "out.ts").string());
    Writer.SetActive(true);
    ASSERT_TRUE(Writer.Active());
}

} // namespace

TEST(TSPacketWriter, RingOfThreeHandsOverOneAndFlushWritesAllInOrder)
{
    testsupport::TempDir dir;
    TTSPacketWriter w;
    ASSERT_NO_FATAL_FAILURE(OpenRingOfThree(w, dir));
    std::vector<std::pair<int, int>> reports;
    const auto owner = std::this_thread::get_id();
    bool onOwner = true;
    w.OnAfterBufferWritten = [&](TTSPacketWriter&, int written, int deleted) {
        reports.push_back({written, deleted});
        onOwner = onOwner && std::this_thread::get_id() == owner;
    };
    EXPECT_TRUE(w.WritePacket(Numbered(0), 0));
    EXPECT_TRUE(w.WritePacket(Numbered(1), 1));
    EXPECT_FALSE(w.WritePacket(Numbered(2), 2)) << "the full ring hands a third over";
    EXPECT_EQ(w.BufferedCount(), 2);
    EXPECT_TRUE(w.Flush());
    EXPECT_EQ(w.FileSize(), 3 * 188);
    EXPECT_EQ(w.PacketIndex(), 3);
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(Numbers(testsupport::ReadFileBytes(dir / "out.ts")), (std::vector<int>{0, 1, 2}));
    // The flush hands its two packets over in blocks of a third of the ring, as the full ring does.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}, {1, 0}}));
    EXPECT_TRUE(onOwner) << "reports run on the owning thread";
}

// Order and deletion marks through many hand-overs, with the write thread busy all the while.
TEST(TSPacketWriter, RingKeepsOrderAndDropsDeletedPackets)
{
    for (int ring : {1, 2, 7, 1000}) {
        SCOPED_TRACE(ring);
        testsupport::TempDir dir;
        TTSPacketWriter w;
        w.SetPacketBufferSize(ring);
        w.SetFileName((dir / "out.ts").string());
        w.SetActive(true);
        ASSERT_TRUE(w.Active());
        int written = 0, deleted = 0;
        w.OnAfterBufferWritten = [&](TTSPacketWriter&, int pw, int pd) {
            written += pw;
            deleted += pd;
        };
        std::mt19937 random(ring);
        std::vector<int> expected;
        const int count = 20'000;
        for (int i = 0; i < count; ++i) {
            w.WritePacket(Numbered(i), i);
            expected.push_back(i);
            // Mark an older packet still in the ring.
            if (i > 0 && random() % 5 == 0) {
                const int victim = i - static_cast<int>(random() % std::min(i, ring));
                // A packet marked twice is still dropped once.
                const auto it = std::find(expected.begin(), expected.end(), victim);
                if (w.MarkPacketDeleted(victim) && it != expected.end())
                    expected.erase(it);
            }
        }
        EXPECT_FALSE(w.MarkPacketDeleted(0)) << "long handed over";
        ASSERT_TRUE(w.Close());
        EXPECT_EQ(Numbers(testsupport::ReadFileBytes(dir / "out.ts")), expected);
        EXPECT_EQ(written, static_cast<int>(expected.size()));
        EXPECT_EQ(deleted, count - static_cast<int>(expected.size()));
        if (ring > 2) {
            EXPECT_GT(deleted, 0);
        }
    }
}

// The thread writes a block from the ring while the owner fills it on: behind a reader that takes its bytes
// slowly, every block is still written as it was handed over, deleted packets left out.
TEST(TSPacketWriter, SlowOutputKeepsEveryBlockAsHandedOver)
{
    testsupport::TempDir dir;
    const std::string fifo = (dir / "slow.ts").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        uint8_t chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
            received.insert(received.end(), chunk, chunk + n);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ::close(fd);
    });
    std::vector<int> expected;
    {
        TTSPacketWriter w;
        w.SetPacketBufferSize(300);
        w.SetFileName(fifo);
        w.SetActive(true);
        EXPECT_TRUE(w.Active());
        for (int i = 0; i < 6000; ++i) {
            w.WritePacket(Numbered(i), i);
            expected.push_back(i);
            if (i % 97 == 0 && w.MarkPacketDeleted(i - 50))
                expected.erase(std::find(expected.begin(), expected.end(), i - 50));
        }
        EXPECT_TRUE(w.Close());
    }
    reader.join();
    EXPECT_EQ(Numbers(received), expected);
}

TEST(TSPacketWriter, ContinuityCountersMadeContinuousPerPid)
{
    testsupport::TempDir dir;
    TTSPacketWriter w;
    w.SetPacketBufferSize(100);
    w.SetAutoContinuityCounter(true);
    w.SetFileName((dir / "out.ts").string());
    w.SetActive(true);
    std::vector<std::vector<int64_t>> events;
    w.OnContinuityCounterCorrected = [&](TTSPacketWriter&, int pid, int64_t packet, int corrected, int old) {
        events.push_back({pid, packet, corrected, old});
    };
    // PID 0x100: 3, 3, 9 become 3, 4, 5; PID 0x200 is continuous and untouched; an adaptation-field-only
    // packet keeps the counter of the packet before it.
    w.WritePacket(Numbered(0, 0x100, 3), 10);
    w.WritePacket(Numbered(1, 0x200, 14), 11);
    w.WritePacket(Numbered(2, 0x100, 3), 12);
    w.WritePacket(Numbered(3, 0x200, 15), 13);
    w.WritePacket(Numbered(4, 0x100, 9), 14);
    testsupport::PacketSpec af;
    af.pid = 0x100;
    af.afc = 2;
    af.afLength = 183;
    af.cc = 0;
    w.WritePacket(sections::ToRaw(testsupport::MakePacket(af)), 15);
    w.WritePacket(Numbered(6, 0x200, 0), 16);
    ASSERT_TRUE(w.Close());
    const Bytes file = testsupport::ReadFileBytes(dir / "out.ts");
    ASSERT_EQ(file.size(), 7u * 188);
    const int counters[] = {3, 14, 4, 15, 5, 5, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(file[i * 188 + 3] & 0x0F, counters[i]) << "packet " << i;
    EXPECT_EQ((file[5 * 188 + 3] >> 4) & 3, 2);
    ASSERT_EQ(events.size(), 1u) << "a run of corrections is reported once";
    EXPECT_EQ(events[0], (std::vector<int64_t>{0x100, 12, 4, 3}));
}

TEST(TSPacketWriter, LeadInIsKeptAndTheRestReplaced)
{
    for (int ring : {0, 10}) {
        SCOPED_TRACE(ring);
        testsupport::TempDir dir;
        Bytes old(1'000'000);
        for (size_t i = 0; i < old.size(); ++i)
            old[i] = static_cast<uint8_t>(i % 253);
        testsupport::WriteFileBytes(dir / "out.ts", old);
        TTSPacketWriter w;
        w.SetPacketBufferSize(ring);
        w.SetLeadInSize(65'536);
        w.SetFileName((dir / "out.ts").string());
        w.SetActive(true);
        ASSERT_TRUE(w.Active());
        EXPECT_EQ(w.FileSize(), 65'536);
        EXPECT_EQ(w.PacketCount(), 0);
        EXPECT_EQ(w.PacketIndex(), 0);
        w.SetLeadInSize(0);
        EXPECT_EQ(w.LeadInSize(), 65'536) << "taken only while inactive";
        for (int i = 0; i < 5; ++i)
            w.WritePacket(Numbered(i), i);
        ASSERT_TRUE(w.Close());
        const Bytes file = testsupport::ReadFileBytes(dir / "out.ts");
        ASSERT_EQ(file.size(), 65'536u + 5 * 188);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + 65'536, old.begin()));
        EXPECT_EQ(Numbers(file, 65'536), (std::vector<int>{0, 1, 2, 3, 4}));

        // Without lead-in an existing output is replaced, never written into.
        TTSPacketWriter again;
        again.SetPacketBufferSize(ring);
        again.SetFileName((dir / "out.ts").string());
        again.SetActive(true);
        EXPECT_EQ(again.PacketCount(), 0);
        again.WritePacket(Numbered(9), 0);
        ASSERT_TRUE(again.Close());
        EXPECT_EQ(Numbers(testsupport::ReadFileBytes(dir / "out.ts")), (std::vector<int>{9}));
    }
}

// Both ways of writing (through the write thread and directly) name the output that failed and give the
// system's reason as it stands; a later open that succeeds clears it.
TEST(TSPacketWriter, AnOutputThatCannotBeOpenedSaysWhichAndWhy)
{
    for (int ring : {0, 10}) {
        SCOPED_TRACE(ring);
        testsupport::TempDir dir;
        const std::string name = (dir / "missing" / "out.ts").string();
        TTSPacketWriter w;
        w.SetPacketBufferSize(ring);
        w.SetFileName(name);
        w.SetActive(true);
        EXPECT_FALSE(w.Active());
        EXPECT_EQ(w.Failure().What, name);
        EXPECT_EQ(w.Failure().Why, std::strerror(ENOENT));
        EXPECT_FALSE(std::filesystem::exists(name));

        w.SetFileName((dir / "out.ts").string());
        w.SetActive(true);
        EXPECT_TRUE(w.Active());
        EXPECT_FALSE(w.Failure().Failed());
        ASSERT_TRUE(w.Close());
    }
}

TEST(TSPacketWriter, SeekingWritesWhatIsBufferedFirst)
{
    for (int ring : {0, 50}) {
        SCOPED_TRACE(ring);
        testsupport::TempDir dir;
        TTSPacketWriter w;
        w.SetPacketBufferSize(ring);
        w.SetFileName((dir / "out.ts").string());
        w.SetActive(true);
        for (int i = 0; i < 5; ++i)
            w.WritePacket(Numbered(i), i);
        w.SetPacketIndex(2);
        EXPECT_EQ(w.PacketIndex(), 2);
        w.WritePacket(Numbered(77), 5);
        w.SetPacketIndex(5);
        EXPECT_EQ(w.PacketIndex(), 3) << "a target at the end is ignored";
        ASSERT_TRUE(w.Close());
        EXPECT_EQ(Numbers(testsupport::ReadFileBytes(dir / "out.ts")), (std::vector<int>{0, 1, 77, 3, 4}));
    }
}

TEST(TSPacketWriter, RefusesWrongLengthsAndInactiveWrites)
{
    testsupport::TempDir dir;
    TTSPacketWriter w;
    TRawPacketBuffer p = Numbered(1);
    EXPECT_FALSE(w.WritePacket(p, 0)) << "inactive";
    EXPECT_FALSE(w.Flush());
    w.SetFileName((dir / "out.ts").string());
    w.SetActive(true);
    p.Length = 192;
    EXPECT_FALSE(w.WritePacket(p, 0));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(std::filesystem::file_size(dir / "out.ts"), 0u);
    w.SetFileName((dir / "missing" / "out.ts").string());
    w.SetActive(true);
    EXPECT_FALSE(w.Active()) << "a file that cannot be made leaves the writer inactive";
}

TEST(TSPacketWriter, RingAccessAndPatches)
{
    testsupport::TempDir dir;
    TTSPacketWriter w;
    w.SetPacketBufferSize(10);
    w.SetFileName((dir / "out.ts").string());
    w.SetActive(true);
    w.WritePacket(Numbered(0x11), 100);
    w.WritePacket(Numbered(0x22), 101);
    const int slot = w.FindBufferedPacket(101);
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(w.FindBufferedPacket(102), -1);
    EXPECT_EQ(w.GetBufferedByte(slot, 7), 0x22);
    EXPECT_EQ(w.GetBufferedByte(99, 0), 0);
    // Bit 0 is the most significant bit of byte 0: bit 8 * 7 + 0 is 0x80 of byte 7.
    ASSERT_TRUE(w.SetBufferedBit(slot, 8 * 7, true));
    EXPECT_EQ(w.GetBufferedByte(slot, 7), 0xA2);
    EXPECT_FALSE(w.SetBufferedBit(99, 0, true));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(Numbers(testsupport::ReadFileBytes(dir / "out.ts")), (std::vector<int>{0x11, 0xA2}));

    TRawPacketBuffer p = Numbered(0, 0x100, 5);
    TTSPacketWriter::PatchPID(p, 0x1ABC);
    TTSPacketWriter::PatchContinuityCounter(p, 0x1E);
    EXPECT_EQ(p.Data[1], 0x1A);
    EXPECT_EQ(p.Data[2], 0xBC);
    EXPECT_EQ(p.Data[3], 0x1E);
}

// What a handler makes of a packet on its way out reaches the file, as whole packets whatever it did to the
// length, and the packet behind it in the ring keeps its own bytes.
TEST(TSPacketWriter, HandlerChangesReachTheFileAsWholePackets)
{
    testsupport::TempDir dir;
    TTSPacketWriter w;
    ASSERT_NO_FATAL_FAILURE(OpenRingOfThree(w, dir));
    std::vector<int> seen;
    w.OnProcessing = [&](TTSPacketWriter&, PRawPacketBuffer Packet) {
        seen.push_back(Packet->Length);
        Packet->Data[7] = static_cast<uint8_t>(Packet->Data[7] + 0x40);
        Packet->Length = 0;
    };
    for (int i = 0; i < 5; ++i)
        w.WritePacket(Numbered(i), i);
    ASSERT_TRUE(w.Close());
    const Bytes file = testsupport::ReadFileBytes(dir / "out.ts");
    EXPECT_EQ(file.size(), 5u * 188);
    EXPECT_EQ(Numbers(file), (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x44}));
    EXPECT_EQ(seen, std::vector<int>(5, 188));
}

// A full device: the failure is reported once, sticks, and Flush and closing say so.
TEST(TSPacketWriter, FullDeviceIsReportedAndSticks)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (int ring : {0, 30}) {
        SCOPED_TRACE(ring);
        TTSPacketWriter w;
        w.SetPacketBufferSize(ring);
        w.SetFileName("/dev/full");
        w.SetActive(true);
        ASSERT_TRUE(w.Active());
        std::vector<std::vector<int64_t>> errors;
        std::string name;
        w.OnBufferWriteError = [&](TTSPacketWriter&, const std::string& file, int64_t pos, int64_t done, int64_t should) {
            name = file;
            errors.push_back({pos, done, should});
        };
        bool refused = false;
        for (int i = 0; i < 100; ++i)
            refused = !w.WritePacket(Numbered(i), i) && w.WriteFailed();
        EXPECT_FALSE(w.Flush());
        EXPECT_TRUE(w.WriteFailed());
        EXPECT_TRUE(refused) << "packets after the failure are refused";
        EXPECT_FALSE(w.WritePacket(Numbered(1000), 1000));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(name, "/dev/full");
        EXPECT_EQ(errors[0][1], 0);
        EXPECT_EQ(errors[0][2], ring == 0 ? 188 : 10 * 188);
        EXPECT_FALSE(w.Close());
        EXPECT_FALSE(w.Active());
    }
}

namespace {

struct SizeLimitRun {
    int Ring;
    int Packets;
    rlim_t Limit;
    // The file that the packets repeat, given with their positions; empty: none.
    std::string Source;
    // The one failure expected: where the failed write began, what it wrote and what it should have.
    int64_t At;
    int64_t Done;
    int64_t Should;
};

// Writes numbered packets in a child process under a file-size limit; true when the child saw exactly the one
// failure expected and flushing and closing said so.
bool WritesUnderSizeLimit(const std::string& File, const SizeLimitRun& Run)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{Run.Limit, Run.Limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        TTSPacketWriter w;
        w.SetPacketBufferSize(Run.Ring);
        w.SetSourceFileName(Run.Source, TSourceCopy::Always);
        w.SetFileName(File);
        w.SetActive(true);
        int64_t done = -1, should = -1, at = -1;
        int errors = 0;
        w.OnBufferWriteError = [&](TTSPacketWriter&, const std::string&, int64_t pos, int64_t d, int64_t s) {
            ++errors;
            at = pos;
            done = d;
            should = s;
        };
        for (int i = 0; i < Run.Packets; ++i)
            w.WritePacket(Numbered(i), i, Run.Source.empty() ? -1 : int64_t{188} * i);
        const bool flushed = w.Flush();
        const bool closed = w.Close();
        const bool ok = !flushed && !closed && errors == 1 && at == Run.At && done == Run.Done && should == Run.Should;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// A size limit cuts a write in the middle: the part written is reported and nothing goes behind it.
TEST(TSPacketWriterLimit, PartialWriteStopsTheOutput)
{
    testsupport::TempDir dir;
    const std::string file = (dir / "out.ts").string();
    constexpr rlim_t Limit = 188 * 25 + 100;
    // Blocks of 10 packets: the third block meets the limit after 5 packets and 100 bytes.
    EXPECT_TRUE(WritesUnderSizeLimit(file, {30, 200, Limit, std::string(), 20 * 188, 5 * 188 + 100, 10 * 188}))
        << "the failure was not reported as expected";
    const Bytes written = testsupport::ReadFileBytes(file);
    ASSERT_EQ(written.size(), Limit) << "nothing behind the failed write";
    std::vector<int> expected(25);
    for (int i = 0; i < 25; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(Numbers(written), expected);
}

namespace {

enum class SourceCase { Unchanged, Patched, WrongPositions, DeletedAndInserted, ContinuityCorrected, Missing, Shorter };

struct SourceCopyCase {
    const char* Name;
    SourceCase Kind;
};

// Writes the packets of a source file through a ring, with their positions in the source; the packets as
// given, whether or not the writer knows the source.
Bytes WriteFromSource(const std::filesystem::path& Out, const std::string& Source, SourceCase Kind)
{
    constexpr int Count = 3000;
    TTSPacketWriter w;
    w.SetPacketBufferSize(900);
    w.SetAutoContinuityCounter(Kind == SourceCase::ContinuityCorrected);
    w.SetSourceFileName(Source, TSourceCopy::Always);
    w.SetFileName(Out.string());
    w.SetActive(true);
    EXPECT_TRUE(w.Active());
    for (int i = 0; i < Count; ++i) {
        // From packet 500 on the counters jump by 3, so that the writer corrects them.
        TRawPacketBuffer p = Numbered(i, 0x100, Kind == SourceCase::ContinuityCorrected && i >= 500 ? (i + 3) & 0x0F : -1);
        int64_t position = int64_t{188} * i;
        if (Kind == SourceCase::Patched && i % 700 == 350)
            p.Data[100] ^= 0xFF;
        if (Kind == SourceCase::WrongPositions)
            position += 188;
        if (Kind == SourceCase::DeletedAndInserted && i % 400 == 0)
            w.WritePacket(Numbered(100'000 + i), -1);
        w.WritePacket(p, i, position);
        if (Kind == SourceCase::DeletedAndInserted && i % 300 == 10)
            w.MarkPacketDeleted(i - 5);
    }
    EXPECT_TRUE(w.Close());
    return testsupport::ReadFileBytes(Out);
}

} // namespace

// Packets that still stand in the source file may be copied from it: the file holds the packets as handed
// over whatever their bytes, positions, deletions and corrections, the same as without a source.
TEST(TSPacketWriter, SourcePositionsLeaveTheOutputAsHandedOver)
{
    const SourceCopyCase cases[] = {
        {"unchanged", SourceCase::Unchanged},
        {"some packets patched", SourceCase::Patched},
        {"positions one packet off", SourceCase::WrongPositions},
        {"deleted and inserted packets", SourceCase::DeletedAndInserted},
        {"continuity counters corrected", SourceCase::ContinuityCorrected},
        {"source missing", SourceCase::Missing},
        {"source shorter than the positions", SourceCase::Shorter},
    };
    for (const SourceCopyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        Bytes source;
        for (int i = 0; i < 3000; ++i) {
            const TRawPacketBuffer p = Numbered(i);
            source.insert(source.end(), p.Data, p.Data + 188);
        }
        if (c.Kind == SourceCase::Shorter)
            source.resize(188 * 1000 + 50);
        testsupport::WriteFileBytes(dir / "source.ts", source);
        const std::string name = c.Kind == SourceCase::Missing ? (dir / "gone.ts").string() : (dir / "source.ts").string();
        const Bytes plain = WriteFromSource(dir / "plain.ts", std::string(), c.Kind);
        const Bytes copied = WriteFromSource(dir / "copied.ts", name, c.Kind);
        ASSERT_GT(plain.size(), 2900u * 188);
        EXPECT_TRUE(copied == plain) << "the output differs from the packets handed over";
        if (c.Kind == SourceCase::Unchanged || c.Kind == SourceCase::WrongPositions || c.Kind == SourceCase::Shorter) {
            EXPECT_TRUE(Bytes(copied.begin(), copied.begin() + 188 * 1000) == Bytes(source.begin(), source.begin() + 188 * 1000));
        }
        EXPECT_EQ(testsupport::ReadFileBytes(dir / "source.ts"), source) << "the source is never written";
    }
}

// On a local file system the kernel's copy of a stretch costs more than its write: the source is not used.
TEST(TSPacketWriter, LocalSourceIsNotCopiedFrom)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "source.ts", Bytes(188 * 10, 0x47));
    const int source = ::open((dir / "source.ts").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    const bool network = OnNetworkFileSystem(source);
    ::close(source);
    ASSERT_FALSE(network) << "the test folder lies on a network file system";
    for (const TSourceCopy copy : {TSourceCopy::OnNetworkFileSystems, TSourceCopy::Always}) {
        TWriteThread thread((dir / "out.ts").string(), 0);
        thread.SetSourceFile((dir / "source.ts").string(), copy);
        EXPECT_EQ(thread.CopiesFromSource(), copy == TSourceCopy::Always);
    }
}

// A size limit met while stretches are copied from the source is reported as one met by a plain write.
TEST(TSPacketWriterLimit, PartialCopyFromTheSourceStopsTheOutput)
{
    testsupport::TempDir dir;
    const std::string file = (dir / "out.ts").string();
    const std::string sourceName = (dir / "source.ts").string();
    Bytes source;
    for (int i = 0; i < 1000; ++i) {
        const TRawPacketBuffer p = Numbered(i);
        source.insert(source.end(), p.Data, p.Data + 188);
    }
    testsupport::WriteFileBytes(sourceName, source);
    constexpr rlim_t Limit = 188 * 250 + 100;
    // Blocks of 200 packets: the second block meets the limit after 50 packets and 100 bytes.
    EXPECT_TRUE(WritesUnderSizeLimit(file, {600, 1000, Limit, sourceName, 200 * 188, 50 * 188 + 100, 200 * 188}))
        << "the failure was not reported as expected";
    const Bytes written = testsupport::ReadFileBytes(file);
    ASSERT_EQ(written.size(), Limit) << "nothing behind the failed write";
    EXPECT_TRUE(written == Bytes(source.begin(), source.begin() + Limit));
}

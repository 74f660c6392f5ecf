/*
 * Checks, at fixed byte offsets, what TInfoDvr and TDVRHeader put into their buffers. The tests
 * set values through the methods and read them back from Buffer() or from the written file,
 * numbers as little-endian and the check sums as big-endian. The info buffer of 32,768 bytes ends
 * with its sum, while the 65,536-byte header keeps its own at 1,024. A change of recording type
 * clears the header's buffer, so the type has to be set before the values.
 */
#include "media/DVRHeader.h"
#include "media/InfoDvr.h"
#include "platform/OutputDevice.h"

#include "media/DvrTestSupport.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace testsupport;
using namespace dvrtest;

namespace {

// The casts to uint8_t keep a byte from 0x80 up from being sign-extended and spilling ones into
// the other byte: 00 21 gives 0x2100.
int LE16(const QByteArray& B, int At)
{
    return uint8_t(B[At]) | uint8_t(B[At + 1]) << 8;
}

// Low word first. The high word becomes uint32_t before the shift, since a value from 0x8000 up
// would not fit a signed int once moved by 16 bits.
uint32_t LE32(const QByteArray& B, int At)
{
    return uint32_t(LE16(B, At)) | uint32_t(LE16(B, At + 2)) << 16;
}

// Empty when the file cannot be opened, so a file that was never written fails the callers' size
// checks before a byte is indexed.
QByteArray FileContents(const fs::path& File)
{
    QFile f(Q(File));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Byte offsets of the same values for one recording type. H264Byte is VideoPid + 1, the high byte
// of that little-endian PID, where the flag bit sits.
struct InfoLayout {
    TDVRRecordingType Type;
    int Title, VideoPid, AudioPid, PmtPid, FileId, H264Byte;
};

// The values land where each recording type keeps them; the flags ride on the PIDs' high bytes.
TEST(InfoDvr, WritesEachTypesLayout)
{
    const InfoLayout layouts[] = {{dvrStandard, 0, 256, 258, 262, 328, 257}, {dvrTS, 11'174, 31'206, 31'208, 31'214, 11'172, 31'207}};
    for (const InfoLayout& l : layouts) {
        TInfoDvr info;
        info.DVR_Recording_Type = l.Type;
        info.Reset();
        // This flag is set before its PID and the AC3 flag after its own, so neither setter may
        // wipe what the other stored: 0x100 with bit 0x2000 reads as 0x2100, 0x102 as 0x2102.
        info.SetH264Flag(true);
        info.SetPID_Video(0x100);
        info.SetPID_PMT(0x64);
        info.SetPID_PCR(0x101);
        info.SetPID_Audio(0x102);
        info.SetAC3Flag(true);
        info.SetProgrammTitel(QStringLiteral("A title longer than sixteen"));
        info.SetFileID(15);
        const QByteArray& b = info.Buffer();
        ASSERT_EQ(b.size(), 32'768);
        EXPECT_EQ(LE16(b, l.VideoPid), 0x2100) << l.Type;
        EXPECT_EQ(uint8_t(b[l.H264Byte]) & 0x20, 0x20) << l.Type;
        EXPECT_EQ(LE16(b, l.AudioPid), 0x2102) << l.Type;
        EXPECT_EQ(LE16(b, l.PmtPid), 0x64) << l.Type;
        EXPECT_EQ(LE16(b, l.FileId), 15) << l.Type;
        // 16 big-endian code units: "A title longer t".
        EXPECT_EQ(uint8_t(b[l.Title]), 0);
        // The high byte of each code unit comes first, so the letter is at Title + 1, and the 16th
        // and last letter at Title + 31.
        EXPECT_EQ(b[l.Title + 1], 'A');
        EXPECT_EQ(b[l.Title + 31], 't');
        EXPECT_EQ(info.ProgrammTitel(), QStringLiteral("A title longer t"));
        EXPECT_EQ(uint8_t(b[340]), l.Type == dvrTS ? 0xED : 0xFB);
        EXPECT_EQ(uint8_t(b[378]), l.Type == dvrTS ? 3 : 1);
        if (l.Type == dvrTS) {
            EXPECT_EQ(LE16(b, 31'210), 0x101);   // the PCR PID replaced the video PID there
            // The TS layout holds the video PID with its flag a second time here, out of reach of
            // the PCR PID.
            EXPECT_EQ(LE16(b, 31'282), 0x2100);
            EXPECT_EQ(uint8_t(b[27'618]), 1);
            EXPECT_EQ(uint8_t(b[27'616]), 3);
        } else {
            // Here the plain video PID stays, without the H.264 bit and untouched by the PCR PID
            // 0x101 set after it.
            EXPECT_EQ(LE16(b, 260), 0x100);
        }
        // Clearing the flag takes away only bit 0x2000; the PID below it survives.
        info.SetAC3Flag(false);
        EXPECT_EQ(LE16(b, l.AudioPid), 0x102);
    }
}

TEST(InfoDvr, TimesDurationAndPartEntry)
{
    TInfoDvr info;
    const QDateTime start(QDate(2026, 12, 13), QTime(20, 15, 30, 250));   // a Sunday
    info.SetNumberFiles(1);
    info.SetTimeStart(start);
    // 5,400,500 ms is an hour and a half plus half a second. The half shows that the seconds at
    // 364 are cut off, not rounded up, while 368 keeps the full milliseconds.
    info.SetTimeEnd(start.addMSecs(5'400'500));
    const QByteArray& b = info.Buffer();
    EXPECT_EQ(LE16(b, 344), 2026);
    EXPECT_EQ(uint8_t(b[346]), 12);
    EXPECT_EQ(uint8_t(b[347]), 13);
    EXPECT_EQ(uint8_t(b[348]), 7);
    EXPECT_EQ(uint8_t(b[349]), 20);
    // Milliseconds since midnight: 20:15:30.250 is 72,930 s and 250 ms, so 72,930,250.
    EXPECT_EQ(LE32(b, 404), uint32_t(((20 * 60 + 15) * 60 + 30) * 1000 + 250));
    EXPECT_EQ(LE32(b, 364), 5400u);
    EXPECT_EQ(LE32(b, 368), 5'400'500u);
    ASSERT_TRUE(info.SetPartEntry(0, 5'400'500, 41, 1'000'000, 72'930'250));
    // The part's length is kept in tenths of a second, 5,400,500 / 100, which lets it fit into 16
    // bits.
    EXPECT_EQ(LE16(b, 422), 54'005);
    EXPECT_EQ(LE32(b, 424), 72'930'250u);
    EXPECT_EQ(LE16(b, 428), 3906);   // 1,000,000 / 256 rounded
    EXPECT_EQ(LE16(b, 430), 41);
    // With one file announced by SetNumberFiles, only index 0 is valid.
    EXPECT_FALSE(info.SetPartEntry(1, 0, 0, 0, 0));
}

// Entries are bounded by the buffer: the last one that fits ends before the check sum.
TEST(InfoDvr, PartEntriesStayInsideTheBuffer)
{
    TInfoDvr info;
    // A count far above the tested indexes, so that the refusal of 2695 can only come from the end
    // of the buffer.
    info.SetNumberFiles(60'000);
    EXPECT_TRUE(info.SetPartEntry(2694, 1000, 1, 256, 0));
    EXPECT_FALSE(info.SetPartEntry(2695, 1000, 1, 256, 0));
    EXPECT_EQ(info.Buffer().size(), 32'768);
}

TEST(InfoDvr, SavesWithItsAdlerSum)
{
    TempDir dir;
    TInfoDvr info;
    info.SetProgrammTitel(QStringLiteral("News"));
    info.SetSizeInKB(123'456);
    ASSERT_TRUE(info.SaveToFile(Q(dir / "info.dvr")));
    const QByteArray b = FileContents(dir / "info.dvr");
    ASSERT_EQ(b.size(), 32'768);
    // The sum covers everything before its own four bytes, which are the last of the file.
    EXPECT_EQ(BE32(b, 32'764), ZlibAdler(b, 0, 32'764));
    EXPECT_FALSE(info.SaveToFile(Q(dir / "missing" / "info.dvr")));
}

TEST(DVRHeader, IndexEntriesAndSum)
{
    TempDir dir;
    TDVRHeader header;
    EXPECT_EQ(header.HeaderOffset(), 65'536u);
    // Positions count from the start of the file, header included: packet 10 lies at 65,536 + 188
    // * 10. The result is the new entry's index.
    EXPECT_EQ(header.AddIndexEntry(500, 65'536 + 188 * 10), 0);
    EXPECT_EQ(header.AddIndexEntry(480, 65'536 + 188 * 300), 1);
    EXPECT_EQ(header.AddIndexEntry(0, 65'536 + 188 * 700), 2);
    // An old-format file whose packets follow the header keeps them.
    TOutputDevice file(Q(dir / "000.dvr"));
    ASSERT_TRUE(file.Create());
    const QByteArray old(65'536 + 188 * 2, 0x47);
    ASSERT_TRUE(file.Write(old.constData(), old.size()));
    ASSERT_TRUE(header.WriteTo(file));
    ASSERT_TRUE(file.Commit());
    const QByteArray b = FileContents(dir / "000.dvr");
    ASSERT_EQ(b.size(), 65'536 + 188 * 2);
    EXPECT_EQ(b.mid(65'536), QByteArray(188 * 2, 0x47));
    EXPECT_EQ(b.left(4), QByteArray::fromHex("000001BA"));
    // Three entries were added; the field holds one less.
    EXPECT_EQ(LE16(b, 1038), 2);
    // Entry 0: packet 10, the next one's packet 300 lies in the next 256-packet block: (1 - 0 + 1).
    EXPECT_EQ(uint8_t(b[1240]), 2);
    // Entries are 8 bytes long from 1240 on: the block distance, a 24-bit packet number, then the
    // value passed first to AddIndexEntry.
    EXPECT_EQ(LE16(b, 1241) | uint8_t(b[1243]) << 16, 10);
    EXPECT_EQ(LE16(b, 1244), 500);
    EXPECT_EQ(uint8_t(b[1248]), 2);    // 700 >> 8 = 2, 300 >> 8 = 1
    EXPECT_EQ(uint8_t(b[1256]), 1);    // the last entry
    // Starts behind the sum's own four bytes at 1024; the bytes before it are not covered.
    EXPECT_EQ(BE32(b, 1024), ZlibAdler(b, 1028, 65'536 - 1028));
}

TEST(DVRHeader, BoundsOfTheIndexAndTheMinuteTable)
{
    TDVRHeader header;
    header.SetDVR_Recording_Type(dvrTS);
    // This type has no header in front of the packets, so position i * 188 below is packet i.
    EXPECT_EQ(header.HeaderOffset(), 0u);
    EXPECT_EQ(uint8_t(header.Buffer()[49'428]), 3);
    for (int i = 0; i < TDVRHeader::MaxIndexEntries; ++i)
        ASSERT_GE(header.AddIndexEntry(1, int64_t(i) * 188), 0);
    // The 16-bit count would wrap.
    EXPECT_EQ(header.AddIndexEntry(1, 0), -1);
    EXPECT_EQ(header.IndexCount(), 65'535);
    TempDir dir;
    TOutputDevice file(Q(dir / "000.dvr"));
    ASSERT_TRUE(file.Create() && header.WriteTo(file) && file.Commit());
    const QByteArray b = FileContents(dir / "000.dvr");
    // Only the first 8,036 entries reach the file.
    ASSERT_EQ(b.size(), 65'536);
    EXPECT_EQ(LE16(b, 1240 + 8 * 8035 + 1), 8035);

    // Minute marks start at 0 and stay within the limit: 120'001 gives 0, 60,000 and 120,000. An
    // hour would give 61 marks, but the table stops at 48, which ends at byte 1,232, before the
    // index at 1240.
    const struct {
        int64_t Limit;
        int Values;
    } tables[] = {{59'999, 1}, {120'001, 3}, {60'000 * 60, 48}};
    for (const auto& t : tables) {
        TDVRHeader h;
        h.WriteMinuteTable(60'000, t.Limit);
        int n = 0;
        // The first mark is itself 0, so it is counted unseen; from then on a 0 ends the table.
        // Going up to 49 lets a mark too many show.
        while (n < 49 && (n == 0 || LE32(h.Buffer(), 1040 + 4 * n) != 0))
            ++n;
        EXPECT_EQ(n, t.Values) << t.Limit;
        EXPECT_EQ(LE32(h.Buffer(), 1040 + 4 * (t.Values - 1)), uint32_t(60'000 * (t.Values - 1)));
    }
    // The same type again leaves the buffer as it is, a change clears it.
    header.Buffer()[2000] = 9;
    header.SetDVR_Recording_Type(dvrTS);
    EXPECT_EQ(header.Buffer()[2000], 9);
    header.SetDVR_Recording_Type(dvrStandard);
    EXPECT_EQ(header.Buffer()[2000], 0);
}

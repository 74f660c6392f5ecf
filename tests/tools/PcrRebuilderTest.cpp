/*
 * Rewrites the PCRs of a stream into a new file and compares that file with the source packet by
 * packet. A run given a source name and an offset shifts each PCR by it; a run given an empty name
 * and 0 asks for the source through a handler and may leave out a PID that carries nothing but the
 * PCR. The scan goes into the shared State, while the handlers set in SetUp record which result
 * was opened and which entered the history.
 */
#include "tools/PcrRebuilder.h"

#include "toolkit/TimeHelpers.h"
#include "tools/ToolFixture.h"

#include <filesystem>
#include <map>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

int PidOf(const uint8_t* P)
{
    return ((P[1] & 0x1F) << 8) | P[2];
}

// PacketPcr answers with a negative number for a packet without a PCR, and 0 is a valid clock
// value.
bool HasPcr(const uint8_t* P)
{
    return testsupport::PacketPcr(P) >= 0;
}

// Negative when the packet has no PCR, so callers ask HasPcr of the source packet first.
int64_t PcrOf(const uint8_t* P)
{
    return testsupport::PacketPcr(P);
}

// Counts each whole packet of a PID, whether or not it carries a PCR.
std::map<int, int64_t> PcrPacketsPerPid(const Bytes& File)
{
    std::map<int, int64_t> counts;
    for (size_t i = 0; i + 188 <= File.size(); i += 188)
        ++counts[PidOf(File.data() + i)];
    return counts;
}

class PcrRebuilderTest : public ToolFixture {
protected:
    TPcrRebuilder Rebuilder{State, {}};
    QString Opened;
    QStringList History;
    void SetUp() override
    {
        Wire(Rebuilder);
        Rebuilder.OnOpenFixedFile = [this](TPcrRebuilder&, const QString& Name) { Opened = Name; };
        Rebuilder.OnAddResultHistory = [this](TPcrRebuilder&, const QString& Name) { History << Name; };
    }
    void AskFor(const QString& Source)
    {
        // Source is captured by value, because the handler runs later, inside RunPcrRebuilder,
        // when the argument may be gone.
        Rebuilder.OnSelectSourceFile = [Source](TPcrRebuilder&, QString& Name) {
            Name = Source;
            return true;
        };
    }
};

TEST_F(PcrRebuilderTest, AnOffsetChangesOnlyPcrBytesAndContinuityCounters)
{
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    const Bytes in = testsupport::ReadFileBytes(Dir / "rec.ts");
    int64_t firstPcr = -1;
    // Stops at the first PCR, since the second offset is made from it.
    for (size_t i = 0; i + 188 <= in.size() && firstPcr < 0; i += 188)
        if (HasPcr(in.data() + i))
            firstPcr = PcrOf(in.data() + i);
    ASSERT_GE(firstPcr, 0);
    // Forward by a minute, and back to before 0, which wraps to the end of the clock.
    for (const int64_t offset : {60 * PcrTicksPerSecond, -(firstPcr + PcrTicksPerSecond)}) {
        // With the second offset the first PCR lands at -PcrTicksPerSecond, which wraps to
        // PcrModulus - PcrTicksPerSecond.
        ASSERT_TRUE(Rebuilder.RunPcrRebuilder(source, offset));
        EXPECT_TRUE(Rebuilder.OffsetMode());
        EXPECT_EQ(Rebuilder.DroppedPid(), -1);
        EXPECT_EQ(Rebuilder.OutputFileName(), Path("rec_PCRFixed.ts"));
        const Bytes out = testsupport::ReadFileBytes(Dir / "rec_PCRFixed.ts");
        // Checked before the loop, which reads both buffers at the same position. The step of 188
        // up to in.size() needs a capture of whole packets.
        ASSERT_EQ(out.size(), in.size());
        int64_t pcrs = 0;
        for (size_t i = 0; i < in.size(); i += 188) {
            const uint8_t* a = in.data() + i;
            const uint8_t* b = out.data() + i;
            for (size_t k = 0; k < 188; ++k) {
                // Bytes 6 to 11 hold the PCR when there is one; in packets without it they must
                // stay as they were.
                const bool pcrByte = HasPcr(a) && k >= 6 && k <= 11;
                // The low four bits of byte 3 are the continuity counter and may change; the upper
                // four may not.
                if (k == 3) {
                    ASSERT_EQ(a[k] & 0xF0, b[k] & 0xF0) << "packet " << i / 188;
                } else if (!pcrByte) {
                    ASSERT_EQ(a[k], b[k]) << "packet " << i / 188 << " byte " << k;
                }
            }
            if (HasPcr(a)) {
                ++pcrs;
                ASSERT_EQ(PcrOf(b), WrapClock(PcrOf(a) + offset, PcrModulus)) << "packet " << i / 188;
                // Byte 10 also holds six reserved bits between base and extension. The byte loop
                // passes over them, so they are compared here.
                ASSERT_EQ(a[10] & 0x7E, b[10] & 0x7E);
            }
        }
        // Makes sure that the comparison above really met PCRs.
        EXPECT_GT(pcrs, 10);
        ASSERT_EQ(Host.Questions.size(), 1u);
        EXPECT_EQ(Host.Questions[0], QStringLiteral("Open fixed file?"));
        // Questions and output are cleared so that the second offset starts like the first, with
        // one question and no existing target.
        Host.Questions.clear();
        fs::remove(Dir / "rec_PCRFixed.ts");
    }
    // No Yes was prepared for the question, so neither result was opened, yet both entered the
    // history.
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_EQ(History.size(), 2);
}

TEST_F(PcrRebuilderTest, FromTheMenuAPidThatCarriesOnlyThePcrIsLeftOut)
{
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    AskFor(source);
    // Answers the question whether to open the result, which is why Opened holds its name at the
    // end.
    Host.Answers = {TModalResult::mrYes};
    // The empty name makes the run call the handler that AskFor has set.
    ASSERT_TRUE(Rebuilder.RunPcrRebuilder(QString(), 0));
    EXPECT_FALSE(Rebuilder.OffsetMode());
    EXPECT_EQ(Rebuilder.DroppedPid(), 0x100);
    EXPECT_TRUE(LogText().contains(QStringLiteral("PID $0100 carries nothing but the PCR and is left out; the PMT still names it as PCR PID")))
        << LogText().toStdString();
    std::map<int, int64_t> in = PcrPacketsPerPid(testsupport::ReadFileBytes(Dir / "rec.ts"));
    const std::map<int, int64_t> out = PcrPacketsPerPid(testsupport::ReadFileBytes(Dir / "rec_PCRFixed.ts"));
    ASSERT_GT(in[0x100], 0);
    in.erase(0x100);
    // After 0x100 is erased the maps must agree, so no other PID lost or gained a packet.
    EXPECT_EQ(out, in);
    EXPECT_EQ(Opened, Path("rec_PCRFixed.ts"));
    EXPECT_EQ(History, QStringList{Path("rec_PCRFixed.ts")});
}

TEST_F(PcrRebuilderTest, FromTheMenuAPcrInTheVideoGivesAPacketForPacketCopy)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    AskFor(source);
    ASSERT_TRUE(Rebuilder.RunPcrRebuilder(QString(), 0));
    // The PCR shares its PID with the video here, so there is no PID that could be left out.
    EXPECT_EQ(Rebuilder.DroppedPid(), -1);
    const Bytes in = testsupport::ReadFileBytes(Dir / "rec.ts");
    const Bytes out = testsupport::ReadFileBytes(Dir / "rec_PCRFixed.ts");
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i += 188) {
        ASSERT_EQ(in[i + 3] & 0xF0, out[i + 3] & 0xF0);
        // Compares from byte 4 to the end, PCR fields included: without an offset the clock values
        // stay as they are.
        ASSERT_TRUE(std::equal(in.begin() + static_cast<long>(i) + 4, in.begin() + static_cast<long>(i) + 188,
                               out.begin() + static_cast<long>(i) + 4));
    }
}

TEST_F(PcrRebuilderTest, CancelledDialogs)
{
    // The open dialog: the window's state stays as it was.
    State.FoundPids.Add(TFoundPid{.Pid = 0x44});
    // Returning false is what cancelling the dialog does. PID 0x44 was put into the state as a
    // marker to see whether it is reset.
    Rebuilder.OnSelectSourceFile = [](TPcrRebuilder&, QString&) { return false; };
    EXPECT_FALSE(Rebuilder.RunPcrRebuilder(QString(), 0));
    EXPECT_EQ(State.FoundPids.Count(), 1);
    // The save dialog: the state is reset and holds the scan.
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    AskFor(source);
    Rebuilder.OnSelectOutputFile = [](TStreamTool&, QString&) { return false; };
    EXPECT_FALSE(Rebuilder.RunPcrRebuilder(QString(), 0));
    // The marker is gone and 0x100 is there, so reset and scan both came before the save dialog.
    EXPECT_FALSE(State.IsFoundPid(0x44));
    EXPECT_TRUE(State.IsFoundPid(0x100));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
    EXPECT_TRUE(Host.Questions.empty());
}

TEST_F(PcrRebuilderTest, AFileThatCannotBeWrittenIsNotOffered)
{
    // On Linux each write to this device fails as on a full disk.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    Wire(Rebuilder, QStringLiteral("/dev/full"));
    EXPECT_FALSE(Rebuilder.RunPcrRebuilder(source, 27'000'000));
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_TRUE(Host.Errors[0].contains(QStringLiteral("/dev/full")));
    // After a failed write there is no offer to open the file and no history entry, only the error
    // and its sound.
    EXPECT_TRUE(Host.Questions.empty());
    EXPECT_TRUE(History.isEmpty());
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("ERROR")});
}

TEST_F(PcrRebuilderTest, ShiftedClocksStayOnTheClock)
{
    const int64_t m = PcrModulus;
    // The sum is taken modulo m: 1000 - 1500 = -500 becomes m - 500, and (m - 1) + (m + 2) = 2m +
    // 1 becomes 1.
    const std::tuple<int64_t, int64_t, int64_t> cases[] = {
        {1000, 500, 1500}, {1000, -1500, m - 500}, {m - 1, 1, 0}, {m - 1, m + 2, 1}, {0, -m, 0}, {5, 0, 5}};
    for (const auto& [pcr, offset, shifted] : cases)
        EXPECT_EQ(TPcrRebuilder::ShiftedPcr(pcr, offset), shifted) << pcr << " + " << offset;
    // The proposed extension is .ts whatever the source has, even none.
    EXPECT_EQ(TPcrRebuilder::ProposedName(QStringLiteral("/r/rec.m2ts")), QStringLiteral("/r/rec_PCRFixed.ts"));
    EXPECT_EQ(TPcrRebuilder::ProposedName(QStringLiteral("/r/rec")), QStringLiteral("/r/rec_PCRFixed.ts"));
}

} // namespace

/*
 * Runs a packet filter over transport stream files in a scratch folder and compares what it writes
 * with what went in, by packets per PID or byte for byte. A scan fills the PID list in the shared
 * State, and a run then copies the source to a second file without the chosen PIDs. Refusals are
 * read from the return value, from the errors the host collects and from the folder, which must
 * hold nothing new.
 */
#include "tools/PacketFilter.h"

#include "tools/ToolFixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

// The PID is 13 bits wide: the low five bits of byte 1 and all of byte 2, so 0x50 0x01 gives
// 0x1001. Packets are taken to start at byte 0 and to lie 188 bytes apart; the sync byte is not
// looked at.
std::map<int, int64_t> PacketsPerPid(const Bytes& File)
{
    std::map<int, int64_t> counts;
    // Adding on the left keeps the unsigned size from wrapping for a file under 188 bytes. A
    // partial last packet is not counted.
    for (size_t i = 0; i + 188 <= File.size(); i += 188)
        ++counts[((File[i + 1] & 0x1F) << 8) | File[i + 2]];
    return counts;
}

// "codec_type=packets" of each stream ffprobe reads, one per line.
std::string FfprobePacketCounts(const fs::path& File, const fs::path& Scratch)
{
    // With p=0 the section name is dropped, so a line reads like video,250. The failure text below
    // holds no such line and so fails the video check, which prints it.
    if (!testsupport::RunProgramToFile({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                        "stream=codec_type,nb_read_packets", "-of", "csv=p=0", File.string()},
                                       Scratch))
        return "ffprobe failed";
    std::ifstream in(Scratch);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PacketFilterTest : public ToolFixture {
protected:
    TPacketFilter Filter{State, {}};
    void SetUp() override { Wire(Filter); }
};

TEST_F(PacketFilterTest, AFilteredPidIsGoneAndTheRestStillPlays)
{
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    ASSERT_TRUE(Filter.ScanSource(source));
    const QStringList entries = Filter.FilterEntries();
    ASSERT_EQ(entries.size(), State.FoundPids.Count());
    EXPECT_TRUE(entries.contains(QStringLiteral("$1001 ") + State.FoundPids[State.FoundPidIndex(0x1001)].TypeName.Text()))
        << entries.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(Filter.RunFilter(source, {0x1001}, false));
    Filter.Finish();
    EXPECT_EQ(Filter.OutputFileName(), Path("rec_filtered.ts"));
    std::map<int, int64_t> in = PacketsPerPid(testsupport::ReadFileBytes(Dir / "rec.ts"));
    const std::map<int, int64_t> out = PacketsPerPid(testsupport::ReadFileBytes(Dir / "rec_filtered.ts"));
    // Without packets of this PID in the source, erasing it from the map would prove nothing.
    ASSERT_GT(in[0x1001], 0);
    in.erase(0x1001);
    // Equal maps mean the same PIDs with the same counts, so a leftover 0x1001 fails just as a
    // lost packet of another PID does.
    EXPECT_EQ(out, in);
    EXPECT_TRUE(State.FoundPids.IsEmpty());
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    const std::string streams = FfprobePacketCounts(Dir / "rec_filtered.ts", Dir / "probe.txt");
    EXPECT_NE(streams.find("video,"), std::string::npos) << streams;
    // A count starts with 0 only when it is 0, so this rules out a video stream without packets.
    EXPECT_EQ(streams.find("video,0"), std::string::npos) << streams;
    // The PMT still lists the audio stream; ffprobe finds no packet of it.
    EXPECT_FALSE(std::regex_search(streams, std::regex("audio,[1-9]"))) << streams;
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("DONE")});
}

TEST_F(PacketFilterTest, NothingChosenCopiesEveryPacket)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    ASSERT_TRUE(Filter.ScanSource(source));
    ASSERT_TRUE(Filter.RunFilter(source, {}, false));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec_filtered.ts"), testsupport::ReadFileBytes(Dir / "rec.ts"));
}

TEST_F(PacketFilterTest, UnitsOf192BytesBecome188BytePackets)
{
    const Bytes capture = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts"));
    Bytes units;
    for (size_t i = 0; i + 188 <= capture.size(); i += 188) {
        // Four bytes in front of each packet make a unit of 4 + 188 = 192 bytes.
        units.insert(units.end(), {0x00, 0x00, 0x10, 0x00});
        units.insert(units.end(), capture.begin() + static_cast<long>(i), capture.begin() + static_cast<long>(i) + 188);
    }
    const QString source = WriteFile("rec.m2ts", units);
    ASSERT_TRUE(Filter.ScanSource(source));
    ASSERT_TRUE(Filter.RunFilter(source, {}, false));
    // Dividing and multiplying rounds down to whole packets, as the loop above does: 1000 bytes
    // would give 5 * 188 = 940.
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec_filtered.m2ts"), Bytes(capture.begin(), capture.begin() + capture.size() / 188 * 188));
}

TEST_F(PacketFilterTest, InvalidPacketsGoOnlyWhenAskedTo)
{
    std::vector<Bytes> packets;
    // Packet 7 alone carries the error flag. The counter has four bits, so packet 16 starts again
    // at 0 and continuity holds throughout.
    for (int i = 0; i < 20; ++i)
        packets.push_back(testsupport::MakePacket({.pid = 0x100, .transportError = i == 7, .cc = i & 15}));
    Bytes file;
    for (const Bytes& p : packets)
        file.insert(file.end(), p.begin(), p.end());
    const QString source = WriteFile("rec.ts", file);
    ASSERT_TRUE(Filter.RunFilter(source, {}, true));
    EXPECT_EQ(fs::file_size(Dir / "rec_filtered.ts"), 19u * 188u);
    EXPECT_TRUE(LogText().contains(QStringLiteral("invalid paket $00000007, skipped! Error: transport_error_indicator")))
        << LogText().toStdString();
    // Writes the same target again, this time with packet 7 in it.
    ASSERT_TRUE(Filter.RunFilter(source, {}, false));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec_filtered.ts"), file);
}

TEST_F(PacketFilterTest, RefusedRunsWriteNothing)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    std::vector<int> many;
    // Collects the 256 PIDs 0x20 to 0x11F, a number the filter refuses.
    for (int pid = 0x20; many.size() < 256; ++pid)
        many.push_back(pid);
    EXPECT_FALSE(Filter.RunFilter(source, many, false));
    // The source as its own target.
    Wire(Filter, source);
    EXPECT_FALSE(Filter.RunFilter(source, {}, false));
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_TRUE(Host.Errors[0].contains(QStringLiteral("source")));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec.ts"), testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts")));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
    EXPECT_FALSE(Filter.ScanSource(Path("missing.ts")));
}

// What holds no packets is refused before the dialog: a text, and bytes with a 0x47 now and then.
TEST_F(PacketFilterTest, WhatIsNoTransportStreamIsRefused)
{
    std::string text;
    while (text.size() < 40'000)
        text += "Goodbye, Grid. Gone are the Good old days of 188-byte packets.\n";
    Bytes scattered(40'000, 0x00);
    // Neither 188 nor 192 is a multiple of 97, so no 0x47 here is followed by another one packet
    // length later.
    for (size_t i = 0; i < scattered.size(); i += 97)
        scattered[i] = 0x47;
    const std::pair<const char*, Bytes> cases[] = {{"notes.txt", Bytes(text.begin(), text.end())}, {"noise.ts", scattered}};
    for (const auto& [name, bytes] : cases) {
        Host.Errors.clear();
        const QString source = WriteFile(name, bytes);
        EXPECT_FALSE(Filter.ScanSource(source)) << name;
        ASSERT_EQ(Host.Errors.size(), 1u) << name;
        EXPECT_EQ(Host.Errors[0], QStringLiteral("No PIDs found.\rThis is not a valid transport stream!")) << name;
        EXPECT_TRUE(State.FoundPids.IsEmpty()) << name;
        // Removed in each round, so that the empty folder at the end shows the scans left nothing
        // behind.
        fs::remove(Dir / name);
    }
    EXPECT_TRUE(FolderNames().empty());
}

} // namespace

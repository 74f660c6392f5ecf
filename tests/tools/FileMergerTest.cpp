#include "tools/FileMerger.h"

#include "platform/NativeFileName.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"
#include "tools/ToolFixture.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <fstream>

using testsupport::Bytes;

namespace {

constexpr const char* Capture = "mpeg2-mp2-576i.ts";

Bytes Slice(const Bytes& All, size_t From, size_t To)
{
    return Bytes(All.begin() + static_cast<std::ptrdiff_t>(From), All.begin() + static_cast<std::ptrdiff_t>(To));
}

// A receiver information file: 32,768 bytes, the title as little-endian two-byte characters at Offset.
Bytes InfoFile(const std::string& Title, int Offset)
{
    Bytes b(32'768, 0);
    for (size_t i = 0; i < Title.size() && i < 17; ++i)
        b[static_cast<size_t>(Offset) + 2 * i] = static_cast<uint8_t>(Title[i]);
    return b;
}

// The PCRs of a file of 188-byte packets, with the byte of their packet.
std::vector<std::pair<size_t, int64_t>> Pcrs(const Bytes& File)
{
    std::vector<std::pair<size_t, int64_t>> pcrs;
    for (size_t at = 0; at + 188 <= File.size(); at += 188)
        if (const int64_t pcr = testsupport::PacketPcr(File.data() + at); pcr >= 0)
            pcrs.emplace_back(at, pcr);
    return pcrs;
}

class FileMergerTest : public ToolFixture {
protected:
    TFileMerger Merger{State, TToolTexts()};
    Bytes Original = testsupport::ReadFileBytes(testsupport::CorpusFile(Capture));

    void SetUp() override
    {
        Merger.OnPlaySound = [this](TStreamTool&, const QString& Name) { Sounds.push_back(Name); };
    }
    std::vector<std::string> MergeLogLines(const QString& Destination) const
    {
        std::ifstream in(Fs(TOutputGroup::LogNameFor(Destination)), std::ios::binary);
        return Lines(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    static std::string S(const QString& Text) { return Text.toStdString(); }
    // The last two lines of a merge log carry the measured speed and duration.
    static void ExpectSpeedAndDuration(std::vector<std::string>& Lines)
    {
        ASSERT_GE(Lines.size(), 2u);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Speed   : \\d+\\.\\d MBytes/sec$")).match(QString::fromStdString(Lines[Lines.size() - 2])).hasMatch())
            << Lines[Lines.size() - 2];
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Duration: \\d\\d:\\d\\d:\\d\\d$")).match(QString::fromStdString(Lines.back())).hasMatch())
            << Lines.back();
        Lines.resize(Lines.size() - 2);
    }
};

} // namespace

// A capture split inside a packet joins again byte for byte: the part packets at the junction make one.
TEST_F(FileMergerTest, ASplitCaptureMergesBackInSimpleMode)
{
    const QString a = WriteFile("rec.ts.001", Slice(Original, 0, 1'000'001));
    const QString b = WriteFile("rec.ts.002", Slice(Original, 1'000'001, Original.size()));
    Merger.AddSourceFiles({b, a});
    ASSERT_EQ(Merger.Sources(), QStringList({a, b}));
    EXPECT_EQ(Merger.DestinationFileName, Path("rec.ts_merged.ts"));
    EXPECT_TRUE(Host.Questions.empty());
    EXPECT_TRUE(Merger.CanMergeSimple());
    EXPECT_EQ(Merger.ChooseMode(), TFileMerger::mmSimple);

    ASSERT_TRUE(Merger.Merge());
    EXPECT_EQ(testsupport::ReadFileBytes(Fs(Merger.DestinationFileName)), Original);
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("FILEMERGINGSUCCESSFULLYCOMPLETED")});
    ASSERT_EQ(Host.Questions.size(), 1u);
    EXPECT_TRUE(Host.Questions[0].startsWith(QStringLiteral("Merging successfully compleated!\rSpeed : ")));
    // Shown as the success it is, not as a warning.
    EXPECT_EQ(Host.Informations, std::vector<QString>{Host.Questions[0]});

    std::vector<std::string> log = MergeLogLines(Merger.DestinationFileName);
    ExpectSpeedAndDuration(log);
    const std::vector<std::string> expected{S(Merger.DestinationFileName),
                                            "Calculated size: 1833188 bytes",
                                            "Merging mode   : Simple",
                                            "",
                                            "Merging file        : " + S(a),
                                            "       File start   : 0",
                                            "       File size    : 1000001",
                                            "       File end     : 1000000",
                                            "",
                                            "Merging file        : " + S(b),
                                            "       File start   : 1000001",
                                            "       File size    : 833187",
                                            "       File end     : 1833187",
                                            ""};
    EXPECT_EQ(log, expected);
}

// Halves that overlap by 20 packets, the second cut inside a packet: the overlap goes once into the
// output, which is the capture again.
TEST_F(FileMergerTest, OverlappingHalvesLoseTheirOverlap)
{
    const size_t k = 5'000;
    const size_t secondStart = 188 * (k - 20) - 50;
    const QString a = WriteFile("part1.ts", Slice(Original, 0, 188 * k));
    const QString b = WriteFile("part2.ts", Slice(Original, secondStart, Original.size()));
    Host.Answers = {TModalResult::mrYes};
    Merger.AddSourceFiles({a, b});
    ASSERT_EQ(Host.Questions.size(), 1u);
    EXPECT_EQ(Host.Questions[0], QStringLiteral("part2.ts\rFile is not starting with valid TS data!\rCutting file to valid TS packet size?"));
    EXPECT_TRUE(Merger.CutToPacketSize);
    EXPECT_EQ(Merger.Record(1).LeadingBytes, 50);
    EXPECT_FALSE(Merger.CanMergeSimple());
    Merger.DestinationFileName = Path("joined.ts");

    ASSERT_TRUE(Merger.Merge());
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "joined.ts"), Original);
    EXPECT_FALSE(Merger.CutToPacketSize);

    std::vector<std::string> log = MergeLogLines(Path("joined.ts"));
    ExpectSpeedAndDuration(log);
    const std::vector<std::string> expected{S(Path("joined.ts")),
                                            "Calculated size: " + std::to_string(188 * (k + 9751 - (k - 20))) + " bytes",
                                            "Merging mode   : Junction checking",
                                            "",
                                            "Merging file        : " + S(a),
                                            "       Byte offset  : 0",
                                            "       Packet size  : 188",
                                            "       Packet start : $00000000",
                                            "       Packet end   : $00001387",
                                            "",
                                            "Merging file        : " + S(b),
                                            "       Overlapping  : 20 packets",
                                            "       Byte offset  : 3810",
                                            "       Packet size  : 188",
                                            "       Packet start : $00001388",
                                            "       Packet end   : $00002616",
                                            ""};
    EXPECT_EQ(log, expected);
}

// Only a whole, packet-aligned overlap that equals the end of the output counts.
TEST(FileMergerOverlap, OnlyWholeEqualPacketsOverlap)
{
    Bytes real;
    for (int i = 0; i < 40; ++i) {
        Bytes p = testsupport::MakePacket({.pid = 0x100, .cc = i & 15, .fill = static_cast<uint8_t>(i)});
        real.insert(real.end(), p.begin(), p.end());
    }
    Bytes nulls;
    for (int i = 0; i < 10; ++i) {
        Bytes p = testsupport::MakePacket({.pid = 0x1FFF});
        nulls.insert(nulls.end(), p.begin(), p.end());
    }
    const auto q = [](const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())); };
    const auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct TCase {
        const char* Name;
        Bytes Tail, Head;
        int64_t Overlap;
    } cases[] = {
        {"twenty packets", real, Slice(real, 188 * 20, real.size()), 188 * 20},
        // Null packets inside the output match the head's first ones, but not what follows them.
        {"null run in the middle", cat(cat(Slice(real, 0, 188 * 10), nulls), Slice(real, 188 * 10, 188 * 30)),
         cat(nulls, Slice(real, 188 * 30, real.size())), 0},
        {"five packets are too few", real, Slice(real, 188 * 35, real.size()), 0},
        {"a match off the packet grid", real, Slice(real, 188 * 20 + 4, real.size()), 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TFileMerger::FindOverlap(q(c.Tail), q(c.Head), 188), c.Overlap) << c.Name;
}

// A second half ten minutes later: the gap is found, and with the timers fixed its clocks follow the
// first half's one second later, so that the timestamps run on without a jump.
TEST_F(FileMergerTest, FixTimersClosesATimeGap)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const size_t half = Original.size() / 188 / 2 * 188;
    const QString a = WriteFile("show_1.ts", Slice(Original, 0, half));
    WriteFile("raw_2.ts", Slice(Original, half, Original.size()));
    ASSERT_TRUE(testsupport::RunFfmpeg({"-i", (Dir / "raw_2.ts").string(), "-map", "0", "-c", "copy", "-streamid", "0:0x1000", "-streamid", "1:0x1001",
                                        "-mpegts_pmt_start_pid", "0x810", "-mpegts_service_id", "2064", "-output_ts_offset", "600",
                                        "-f", "mpegts", (Dir / "show_2.ts").string()}));
    const QString b = Path("show_2.ts");
    Merger.AddSourceFiles({a, b});
    ASSERT_EQ(Merger.CheckJunctionTimeGaps(), 1);
    Merger.FixTimers = true;
    Merger.DestinationFileName = Path("show.ts");
    ASSERT_TRUE(Merger.Merge());

    const Bytes merged = testsupport::ReadFileBytes(Dir / "show.ts");
    const Bytes first = Slice(Original, 0, half);
    ASSERT_GT(merged.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), merged.begin())) << "the first part keeps its clocks";
    const auto firstPcrs = Pcrs(first);
    const auto mergedPcrs = Pcrs(merged);
    ASSERT_FALSE(firstPcrs.empty());
    const auto junction = std::find_if(mergedPcrs.begin(), mergedPcrs.end(), [&](const auto& p) { return p.first >= half; });
    ASSERT_NE(junction, mergedPcrs.end());
    EXPECT_EQ(junction->second, firstPcrs.back().second + 27'000'000);

    const auto probe = Dir / "dts.txt";
    ASSERT_TRUE(testsupport::RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=dts",
                                               "-of", "csv=p=0", (Dir / "show.ts").string()},
                                              probe));
    std::ifstream in(probe);
    std::string line;
    int64_t previous = -1;
    int64_t largestStep = 0;
    int count = 0;
    while (std::getline(in, line)) {
        // "dts," per packet; packets without one say "N/A".
        line = line.substr(0, line.find(','));
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int64_t dts = std::stoll(line);
        EXPECT_GT(dts, previous) << "packet " << count;
        if (previous >= 0)
            largestStep = std::max(largestStep, dts - previous);
        previous = dts;
        ++count;
    }
    EXPECT_GT(count, 50);
    // The ten minutes became the one second the merge puts between the parts.
    EXPECT_LT(largestStep, 2 * 90'000);
    const std::vector<std::string> log = MergeLogLines(Path("show.ts"));
    EXPECT_NE(std::find(log.begin(), log.end(), "Merging mode   : TS packet mode"), log.end());
}

// The junctions' clocks: a distance of up to 40,000,000 ticks is no gap, in either direction and across
// the wrap of the clock; a part without PCR is no gap either.
TEST_F(FileMergerTest, TimeGapsAreMeasuredAcrossTheClockWrap)
{
    struct TCase {
        const char* Name;
        int64_t Last, First;
        bool LastFound, FirstFound;
        int Result;
    } cases[] = {
        {"exactly the limit", 1'000'000'000, 1'040'000'000, true, true, 0},
        {"one tick more", 1'000'000'000, 1'040'000'001, true, true, 1},
        {"backwards", 1'040'000'001, 1'000'000'000, true, true, 1},
        {"across the wrap", PcrModulus - 1'000, 5'000, true, true, 0},
        {"second part without PCR", 1'000'000'000, 0, true, false, 0},
        {"first part without PCR", 0, 900'000'000'000, false, true, 0},
    };
    for (const TCase& c : cases) {
        Merger.InitDialog();
        TMergeFileList a, b;
        a.FileName = Path("a.ts");
        a.LastPCR = c.Last;
        a.LastPCRFound = c.LastFound;
        b.FileName = Path("b.ts");
        b.FirstPCR = c.First;
        b.FirstPCRFound = c.FirstFound;
        Merger.AddSourceEntry(a);
        Merger.AddSourceEntry(b);
        EXPECT_EQ(Merger.CheckJunctionTimeGaps(), c.Result) << c.Name;
    }
}

// A receiver's numbered parts beside its information file: the import lists them in order, proposes
// the recording's title as destination, and the merge joins them.
TEST_F(FileMergerTest, ReceiverPartFoldersAreImported)
{
    struct TCase {
        const char* Info;
        int TitleOffset;
        const char* Extension;
    } cases[] = {{"info.dvr", 0, ".dvr"}, {"info3.dvr", 11'174, ".ts"}};
    for (const TCase& c : cases) {
        const std::filesystem::path folder = Dir / (std::string("rec_") + c.Extension + "_folder");
        std::filesystem::create_directory(folder);
        const size_t cuts[] = {0, 700'000, 1'400'003, Original.size()};
        for (int i = 0; i < 3; ++i)
            testsupport::WriteFileBytes(folder / ("00" + std::to_string(i) + c.Extension), Slice(Original, cuts[i], cuts[i + 1]));
        testsupport::WriteFileBytes(folder / "0001.ts", Bytes(1000, 0x47));
        testsupport::WriteFileBytes(folder / c.Info, InfoFile("Film", c.TitleOffset));
        const QString f = QString::fromStdString(folder.string());

        Merger.InitDialog();
        Merger.AddSourceFiles({QString::fromStdString((folder / c.Info).string())});
        const QString ext = QString::fromLatin1(c.Extension);
        ASSERT_EQ(Merger.Sources(), QStringList({f + "/000" + ext, f + "/001" + ext, f + "/002" + ext})) << c.Info;
        EXPECT_EQ(Merger.DestinationFileName, f + QStringLiteral("/Film_____________.ts"));
        ASSERT_TRUE(Merger.Merge()) << c.Info;
        EXPECT_EQ(testsupport::ReadFileBytes(Fs(Merger.DestinationFileName)), Original) << c.Info;
    }
}

// Several names: sorted, and with mixed extensions numbered extensions go by their number.
TEST(FileMergerOrder, NumberedExtensionsGoByTheirNumber)
{
    struct TCase {
        QStringList Sorted, Ordered;
    } cases[] = {
        {{"rec.001", "rec.002", "rec.010", "rec.ts"}, {"rec.ts", "rec.001", "rec.002", "rec.010"}},
        {{"a.ts1", "a.ts10", "a.ts2"}, {"a.ts1", "a.ts2", "a.ts10"}},
        {{"b.10", "b.9", "b.txt", "b.zip"}, {"b.txt", "b.zip", "b.9", "b.10"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TFileMerger::OrderByExtensionNumber(c.Sorted), c.Ordered) << c.Sorted.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(TFileMerger::ExtensionNumber(QStringLiteral("x.ts4")), 4);
    EXPECT_EQ(TFileMerger::ExtensionNumber(QStringLiteral("x.")), -1);
    EXPECT_EQ(TFileMerger::ExtensionNumber(QStringLiteral("x")), -1);
}

// A file without packets is added only when the person says so; a tiny one not at all.
TEST_F(FileMergerTest, FilesWithoutPacketsNeedAYes)
{
    const QString text = WriteFile("notes.txt", Bytes(5'000, 'x'));
    const QString tiny = WriteFile("tiny.ts", Bytes(187, 0x47));
    const QString ts = CopyCapture(Capture, "film.ts");
    Merger.AddSourceFiles({text, tiny, ts});
    ASSERT_EQ(Host.Questions.size(), 1u);
    EXPECT_EQ(Host.Questions[0], QStringLiteral("The File notes.txt seems not to have a valid TS structure!\rAdd the file nevertheless?"));
    EXPECT_EQ(Merger.Sources(), QStringList({ts}));

    Host.Answers = {TModalResult::mrYes};
    Merger.AddSourceFiles({text});
    EXPECT_EQ(Merger.Sources(), QStringList({ts, text}));
    EXPECT_EQ(Merger.Record(1).PacketSize, 0);

    // Removing the first keeps the other's record with its own file.
    const TMergeFileList kept = Merger.Record(1);
    Merger.RemoveSource(0);
    ASSERT_EQ(Merger.RecordCount(), 1);
    EXPECT_EQ(Merger.Record(0).FileName, kept.FileName);
    EXPECT_EQ(Merger.Record(0).FileSize, 5'000);
}

// A merge that cannot write its destination fails, reports it, and leaves no destination behind and
// every source as it was.
TEST_F(FileMergerTest, AFailedMergeLeavesNothingAndSaysSo)
{
    struct TCase {
        const char* Name;
        std::string Destination;  // empty: the first source
        bool RemoveSecond;
        const char* Message;
    } cases[] = {
        {"destination is a source", "", false, "is the source file"},
        {"device full", "/dev/full", false, "Cannot write"},
        {"source gone", "out.ts", true, nullptr},
    };
    for (const TCase& c : cases) {
        if (c.Destination == "/dev/full" && !std::filesystem::exists("/dev/full"))
            continue;
        Host.Errors.clear();
        Sounds.clear();
        const QString a = WriteFile("f_1.ts", Slice(Original, 0, 500'000));
        const QString b = WriteFile("f_2.ts", Slice(Original, 500'000, Original.size()));
        Merger.InitDialog();
        Merger.AddSourceFiles({a, b});
        if (c.RemoveSecond)
            std::filesystem::remove(Fs(b));
        Merger.DestinationFileName = c.Destination.empty() ? a : c.Destination[0] == '/' ? QString::fromStdString(c.Destination) : Path(c.Destination);
        EXPECT_FALSE(Merger.Merge()) << c.Name;
        EXPECT_EQ(testsupport::ReadFileBytes(Fs(a)), Slice(Original, 0, 500'000)) << c.Name;
        EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("FILEMERGINGFAILED")}) << c.Name;
        ASSERT_FALSE(Host.Errors.empty()) << c.Name;
        EXPECT_TRUE(Host.Errors.back().startsWith(QStringLiteral("Merging failed!"))) << c.Name;
        if (c.Message) {
            EXPECT_TRUE(Host.Errors.back().contains(QString::fromLatin1(c.Message))) << c.Name << ": " << Host.Errors.back().toStdString();
        }
        if (c.Destination == "/dev/full") {
            EXPECT_FALSE(std::filesystem::exists("/dev/full.log")) << c.Name;
        }
        if (c.RemoveSecond) {
            EXPECT_EQ(Host.Errors.front(), QStringLiteral("File %1 not found!").arg(b)) << c.Name;
            EXPECT_FALSE(std::filesystem::exists(Dir / "out.ts")) << c.Name;
        }
        for (const std::string& name : FolderNames())
            EXPECT_EQ(name.find(".part"), std::string::npos) << c.Name << ": " << name;
    }
}

// The TS packet mode writes 188-byte packets, also from 192-byte units.
TEST_F(FileMergerTest, UnitsOf192BytesBecomePackets)
{
    Bytes units;
    for (size_t at = 0; at + 188 <= Original.size(); at += 188) {
        const uint8_t prefix[4] = {0x12, 0x34, 0x56, 0x78};
        units.insert(units.end(), prefix, prefix + 4);
        units.insert(units.end(), Original.begin() + static_cast<std::ptrdiff_t>(at), Original.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    const QString m2ts = WriteFile("film.m2ts", units);
    Merger.AddSourceFiles({m2ts});
    ASSERT_EQ(Merger.Record(0).PacketSize, 192);
    Merger.DestinationFileName = Path("film.ts");
    ASSERT_TRUE(Merger.MergeTsPacketMode());
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "film.ts"), Original);
    const std::vector<std::string> log = MergeLogLines(Path("film.ts"));
    EXPECT_NE(std::find(log.begin(), log.end(), "M2TS-Mode"), log.end());
}

// Timestamps move with their wrap; a scrambled packet's payload is left alone.
TEST(FileMergerPes, TimestampsMoveOnlyInClearPackets)
{
    struct TCase {
        const char* Name;
        int Scrambling;
        int64_t Pts, Dts, Offset;
        bool Patched;
        int64_t NewPts, NewDts;
    } cases[] = {
        {"plain", 0, 1'000, 500, 200, true, 1'200, 700},
        {"wraps forward", 0, PtsModulus - 100, PtsModulus - 150, 200, true, 100, 50},
        {"stays non-negative", 0, 100, 50, -200, true, PtsModulus - 100, PtsModulus - 150},
        {"scrambled", 2, 1'000, 500, 200, false, 1'000, 500},
    };
    for (const TCase& c : cases) {
        testsupport::TempDir dir;
        const Bytes packet = testsupport::MakePacket(
            {.pid = 0x100, .payloadStart = true, .scrambling = c.Scrambling, .payload = testsupport::PesHeaderWithTimestamps(c.Pts, c.Dts)});
        testsupport::WriteFileBytes(dir / "p.ts", Bytes(packet.begin(), packet.end()));
        Bytes three;
        for (int i = 0; i < 3; ++i)
            three.insert(three.end(), packet.begin(), packet.end());
        testsupport::WriteFileBytes(dir / "p.ts", three);
        TTSPacketReader reader;
        reader.SetFileName((dir / "p.ts").string());
        reader.SetActive(true);
        ASSERT_TRUE(reader.Active());
        reader.GotoFirstPacket();
        EXPECT_EQ(TFileMerger::PatchPesTimestamps(reader, c.Offset), c.Patched) << c.Name;
        if (!c.Patched) {
            EXPECT_TRUE(std::equal(packet.begin(), packet.end(), reader.CurrentPacket.Data)) << c.Name;
            continue;
        }
        bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
        int64_t escr = 0, dts = 0, pts = 0;
        ASSERT_TRUE(TTSPacketReader::ReadPESTimestamps(reader.CurrentPacket, reader.TSPacketHeader(), scrambled, escrValid, dtsValid,
                                                       ptsValid, escr, dts, pts));
        EXPECT_EQ(pts, c.NewPts) << c.Name;
        EXPECT_EQ(dts, c.NewDts) << c.Name;
    }
}

// Parts named in Latin-1 bytes merge in both copying modes (the names reach the files byte for byte).
TEST_F(FileMergerTest, PartsWithLatin1NamesMergeInEveryCopyingMode)
{
    for (const bool junction : {false, true}) {
        SCOPED_TRACE(junction ? "junction" : "simple");
        const std::string folder = Dir.Path().string() + "/";
        const std::string first = std::string(junction ? "j" : "s") + "caf\xe9.ts.001";
        const std::string second = std::string(junction ? "j" : "s") + "caf\xe9.ts.002";
        testsupport::WriteFileBytes(Dir / first, Slice(Original, 0, 188 * 5'000));
        testsupport::WriteFileBytes(Dir / second, Slice(Original, 188 * 5'000, Original.size()));
        TFileMerger merger{State, TToolTexts()};
        merger.AddSourceFiles({FileNameFromBytes(QByteArray::fromStdString(folder + first)),
                               FileNameFromBytes(QByteArray::fromStdString(folder + second))});
        ASSERT_EQ(merger.Sources().size(), 2);
        merger.CutToPacketSize = junction;
        const std::string output = std::string(junction ? "j" : "s") + "joined-\xe9.ts";
        merger.DestinationFileName = FileNameFromBytes(QByteArray::fromStdString(folder + output));
        ASSERT_TRUE(junction ? merger.MergeWithJunctionCheck() : merger.MergeSimple())
            << (Host.Errors.empty() ? std::string() : Host.Errors.back().toStdString());
        EXPECT_EQ(testsupport::ReadFileBytes(Dir / output), Original);
    }
}

// A part that ends in a partial packet before a part that starts on a packet: the merge asks whether to cut
// to whole packets, also when the list was put in that order only after the parts were added, and it never
// calls a result done whose packets leave the grid; parts of 192-byte units beside 188-byte packets are
// joined as packets.
TEST_F(FileMergerTest, AJunctionThatBreaksThePacketGridIsAskedAboutAndNeverDoneSilently)
{
    const size_t k = 5'000;
    const size_t partial = 77;
    // Packet k is lost but for its first 77 bytes, which end the first part.
    const Bytes first = Slice(Original, 0, 188 * k + partial);
    const Bytes second = Slice(Original, 188 * (k + 1), Original.size());
    Bytes withoutK = Slice(Original, 0, 188 * k);
    withoutK.insert(withoutK.end(), second.begin(), second.end());
    Bytes units;
    for (size_t at = 0; at < 188 * k; at += 188) {
        const uint8_t prefix[4] = {0x00, 0x00, 0x12, 0x34};
        units.insert(units.end(), prefix, prefix + 4);
        units.insert(units.end(), Original.begin() + static_cast<std::ptrdiff_t>(at), Original.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    struct TCase {
        const char* Name;
        const Bytes* First;
        bool AddedReversed;    // the second part added first, the list reordered afterwards
        TModalResult Answer;   // to the question whether to cut
        bool Asked, Done;
        const Bytes* Result;   // the destination when it was written as a clean recording
    } cases[] = {
        {"cut", &first, false, TModalResult::mrYes, true, true, &withoutK},
        {"not cut", &first, false, TModalResult::mrNo, true, false, nullptr},
        {"reordered, cut", &first, true, TModalResult::mrYes, true, true, &withoutK},
        {"units and packets", &units, false, TModalResult::mrNo, false, true, &withoutK},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Host.Questions.clear();
        Host.Errors.clear();
        Sounds.clear();
        const std::string folder = std::string("case_") + std::to_string(&c - cases);
        std::filesystem::create_directory(Dir / folder);
        const QString a = WriteFile(folder + "/part1.ts", *c.First);
        const QString b = WriteFile(folder + "/part2.ts", second);
        const Bytes sourceA = *c.First;
        TFileMerger merger{State, TToolTexts()};
        merger.OnPlaySound = [this](TStreamTool&, const QString& Name) { Sounds.push_back(Name); };
        merger.FreeSpaceOf = [](const QString&) { return int64_t(1) << 40; };
        merger.FileSystemOf = [](const QString&) { return QStringLiteral("ext4"); };
        Host.Answers = {c.Answer};
        if (c.AddedReversed) {
            merger.AddSourceFiles({b});
            merger.AddSourceFiles({a});
            EXPECT_TRUE(Host.Questions.empty());
            merger.MoveSource(1, 0);
        } else {
            merger.AddSourceFiles({a, b});
        }
        ASSERT_EQ(merger.Sources(), QStringList({a, b}));
        merger.DestinationFileName = Path(folder + "/joined.ts");
        const TFileMerger::TStartResult result = merger.StartMerge();

        const QString cutQuestion = QStringLiteral("part2.ts\rFile is not starting with valid TS data!\rCutting file to valid TS packet size?");
        EXPECT_EQ(std::count(Host.Questions.begin(), Host.Questions.end(), cutQuestion), c.Asked ? 1 : 0);
        EXPECT_EQ(std::count_if(Host.Questions.begin(), Host.Questions.end(),
                                [](const QString& q) { return q.startsWith(QStringLiteral("Merging successfully compleated!")); }),
                  c.Done ? 1 : 0);
        EXPECT_EQ(result == TFileMerger::srMerged, c.Done);
        EXPECT_EQ(testsupport::ReadFileBytes(Fs(a)), sourceA);
        EXPECT_EQ(testsupport::ReadFileBytes(Fs(b)), second);
        const Bytes merged = testsupport::ReadFileBytes(Dir / folder / "joined.ts");
        size_t offGrid = 0;
        for (size_t at = 0; at < merged.size(); at += 188)
            offGrid += merged[at] != 0x47;
        if (c.Done) {
            EXPECT_EQ(offGrid, 0u);
            EXPECT_EQ(merged, *c.Result);
            EXPECT_EQ(merger.GridBreakByte(), -1);
            EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("FILEMERGINGSUCCESSFULLYCOMPLETED")});
            continue;
        }
        // Copied as the person chose, and said to be broken where the second part begins.
        const int64_t at = static_cast<int64_t>(first.size());
        EXPECT_GT(offGrid, 4'000u);
        EXPECT_EQ(merger.GridBreakByte(), at);
        ASSERT_EQ(Host.Errors.size(), 1u);
        EXPECT_EQ(Host.Errors[0], QStringLiteral("Merging finished, but the packet grid is broken at byte %1!\r"
                                                 "part2.ts does not continue the packets of the file before it.")
                                      .arg(at));
        EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("FILEMERGINGFAILED")});
        const std::vector<std::string> log = MergeLogLines(Path(folder + "/joined.ts"));
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "Packet grid broken at byte " + std::to_string(at) + ": " + S(b) +
                                " does not continue the packets of the file before it"),
                  log.end());
    }
}

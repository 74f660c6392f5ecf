/*
 * Runs TFormatConverter on corpus captures and checks what it leaves on disk. Each test builds its
 * own ConverterFixture and mostly follows the same path: OpenSource reads the capture, ChooseAudio
 * picks a track, Convert writes the target, and then WrittenFolder or Failure tells what came of
 * it. The ALI results are checked byte by byte and, in one test, read back through the receiver
 * classes on a second recording state. The tsMuxeR targets run a shell script in place of the real
 * program, so its exit code can be chosen. The last two tests open no source and set the
 * converter's fields by hand.
 */
#include "media/FormatConverter.h"

#include "analysis/PidScanner.h"
#include "analysis/ReceiverRecording.h"
#include "analysis/RecordingState.h"
#include "platform/FailureText.h"
#include "shell/HeadlessHost.h"
#include "media/DvrTestSupport.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"
#include "toolkit/TSPacketReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using namespace testsupport;
using namespace dvrtest;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a missing output
// shows up only in the size checks of the caller.
QByteArray ReadAll(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The order of the members matters: state takes host and converter takes state, so each must be
// constructed before the next one and destroyed after it.
struct ConverterFixture {
    THeadlessHost host{nullptr};
    TRecordingState state{host, [](const QString&) -> std::optional<int> { return std::nullopt; }};
    TFormatConverter converter{state};
};

} // namespace

struct AliCase {
    const char* Capture;
    int Target;
    const char* PacketFile;
    // Bytes in PacketFile before the first packet: 65,536 where the packets follow the header in
    // the same file, 0 where they have a file of their own. The second test also takes a value
    // above 0 to mean the old format.
    int64_t Lead;
    const char* InfoFile;
};

// Carries only the parameter. Each test body builds its own directory and converter, so the cases
// share nothing.
class FormatConverterAli : public ::testing::TestWithParam<AliCase> {};

// A capture converted into a receiver recording: the header of 65,536 bytes (with the packets behind it in
// the old format), the 32,768-byte information file with both sums right, and the recording opens again as
// a receiver recording with the same video and audio PIDs.
TEST_P(FormatConverterAli, WritesARecordingTheReceiverPathOpens)
{
    const AliCase& c = GetParam();
    TempDir dir;
    // The base name with its space must come back in the name of the written folder, as "-Evening
    // news-".
    const fs::path source = dir / "Evening news.ts";
    fs::copy_file(CorpusFile(c.Capture), source);
    const int64_t size = int64_t(fs::file_size(source));
    ConverterFixture f;
    // Starts as true, so the assertion below holds only if OpenSource itself clears it.
    bool fatal = true;
    const QString message = f.converter.OpenSource(Q(source), fatal);
    ASSERT_FALSE(fatal) << message.toStdString();
    ASSERT_GT(f.converter.AudioPid, 0);
    ASSERT_TRUE(f.converter.ChooseAudio(f.converter.AudioList.value(0)));
    ASSERT_TRUE(f.converter.Convert(c.Target, Q(dir / "out"))) << FailureText(f.converter.Failure()).toStdString();

    const QString folder = f.converter.WrittenFolder();
    EXPECT_TRUE(folder.startsWith(Q(dir / "out" / "ALIDVRS2") + "/")) << folder.toStdString();
    // The folder name ends in a slash, which leaves fileName() empty. The file names below are
    // appended to it without a separator and rely on this.
    EXPECT_TRUE(QFileInfo(folder).fileName().isEmpty());
    EXPECT_TRUE(QDir(folder).dirName().contains(QLatin1String("-Evening news-")));
    const QByteArray header = ReadAll(folder + QStringLiteral("000.dvr"));
    ASSERT_GE(header.size(), 65'536);
    // The sum sits in bytes 1,024 to 1,027 and covers the 64,508 bytes from 1,028 to the end of
    // the header, so it never covers itself.
    EXPECT_EQ(BE32(header, 1024), ZlibAdler(header, 1028, 65'536 - 1028));
    // Skipping Lead bytes leaves the packets alone in both formats, so what remains must be
    // exactly as long as the source.
    const QByteArray packets = ReadAll(folder + QString::fromLatin1(c.PacketFile)).mid(int(c.Lead));
    EXPECT_EQ(packets.size(), size);
    EXPECT_EQ(uint8_t(packets[0]), 0x47);
    // A transport stream packet is 188 bytes long and starts with 0x47. A second sync byte at 188
    // shows that the packets really start at Lead and are not shifted.
    EXPECT_EQ(uint8_t(packets[188]), 0x47);
    const QString infoName = folder + QString::fromLatin1(c.InfoFile);
    const QByteArray info = ReadAll(infoName);
    ASSERT_EQ(info.size(), 32'768);
    // Here the sum is the last four bytes, 32,764 to 32,767, and covers everything before them.
    EXPECT_EQ(BE32(info, 32'764), ZlibAdler(info, 0, 32'764));

    // Opened again the way the window opens a receiver recording.
    ConverterFixture back;
    // The receiver, the scanner and back.converter all work on back.state, apart from the state
    // the conversion used. The PIDs compared at the end therefore come from the written files and
    // not from the first converter.
    TReceiverRecording receiver(back.state);
    ASSERT_TRUE(receiver.OpenAliRecording(infoName)) << back.host.Log().Text().toStdString();
    ASSERT_GE(back.state.MultiFiles.Count(), 1);
    TTSPacketReader reader;
    const TMultiFile& part = back.state.MultiFiles[0];
    // A StartByte below zero is taken as the beginning of the file.
    reader.AddListFile(QFile::encodeName(part.FileName).toStdString(), std::max<int64_t>(part.StartByte, 0), part.EndByte);
    // The reader needs its file before it is made active, and the first valid packet must be found
    // before the scanner is given its position. Stream types are identified only after the PIDs
    // have been scanned.
    reader.SetActive(true);
    ASSERT_TRUE(reader.Active());
    TPidScanner scanner(back.state, reader);
    reader.GotoFirstValidPacket();
    scanner.ScanPids(reader.FirstValidPacket(), reader.PacketCount());
    scanner.IdentifyStreamTypes(reader.FirstValidPacket());
    // Either a true result or a video PID that was found is enough here; the two comparisons that
    // follow decide whether the streams are the right ones.
    EXPECT_TRUE(back.converter.CollectStreams() || back.converter.VideoPid > 0);
    EXPECT_EQ(back.converter.VideoPid, f.converter.VideoPid);
    EXPECT_EQ(back.converter.AudioPid, f.converter.AudioPid);
}

// Both formats write the header to 000.dvr. The old one puts the packets behind it in that file,
// the new one puts them in 000.ts. GoogleTest expands the suite when it starts, so the TEST_P
// further down runs with these two cases as well.
INSTANTIATE_TEST_SUITE_P(Formats, FormatConverterAli,
                         ::testing::Values(AliCase{"h264-ac3-dvbsub-1080i.ts", TFormatConverter::tcAliH264, "000.dvr", 65'536, "info.dvr"},
                                           AliCase{"mpeg2-mp2-576i.ts", TFormatConverter::tcNewAli, "000.ts", 0, "info3.dvr"}));

namespace {

// The packet numbers of the header's index entries (bytes 1-3 of each 8-byte entry from byte 1,240), as
// many as the old format's count says, or up to the first empty entry.
std::vector<int64_t> IndexPackets(const QByteArray& Header, bool OldFormat)
{
    // The old format stores the count less one, low byte first: bytes 0x05 0x01 give 5 + 256 + 1 =
    // 262 entries. For the new format 8,036 is only an upper limit; the last such entry ends at
    // 1,240 + 8 * 8,036 = 65,528, still inside the header.
    const int stored = OldFormat ? int(uint8_t(Header[1038]) | uint8_t(Header[1039]) << 8) + 1 : 8'036;
    std::vector<int64_t> packets;
    for (int i = 0; i < stored; ++i) {
        const int at = 1240 + 8 * i;
        // Only the new format ends at an empty entry. In the old one the count rules, and an entry
        // of zeros is returned as packet 0.
        if (!OldFormat && Header.mid(at, 8) == QByteArray(8, '\0'))
            break;
        // Three bytes, lowest first: 0x40 0x0D 0x03 is 0x030D40, packet 200,000. Without the
        // uint8_t casts a byte of 0x80 or more could turn negative and spoil the upper bits.
        packets.push_back(int64_t(uint8_t(Header[at + 1])) | int64_t(uint8_t(Header[at + 2])) << 8 |
                          int64_t(uint8_t(Header[at + 3])) << 16);
    }
    return packets;
}

} // namespace

// A recording of more packets than the packet writer holds at once (200,000, 37.6 MB) is copied whole, byte
// for byte (its counters run on, so the correction changes nothing), and its index reaches to its end.
TEST_P(FormatConverterAli, ARecordingLargerThanTheWritersBufferIsCopiedWholeWithItsIndexToTheEnd)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const AliCase& c = GetParam();
    TempDir dir;
    const fs::path source = dir / "long.ts";
    // The division rounds down and the one added lifts the total above 40,000,000 bytes: a capture
    // of 3,000,000 bytes gives 13 + 1 = 14 loops, or 42,000,000. The assertion on the real size
    // follows because the looped file need not be an exact multiple.
    const int loops = int(40'000'000 / fs::file_size(CorpusFile(c.Capture))) + 1;
    ASSERT_TRUE(MakeLoopedRecording(CorpusFile(c.Capture), loops, source));
    const Bytes original = ReadFileBytes(source);
    ASSERT_GT(original.size(), size_t(200'000 * 188));
    ConverterFixture f;
    bool fatal = true;
    f.converter.OpenSource(Q(source), fatal);
    ASSERT_FALSE(fatal);
    ASSERT_TRUE(f.converter.ChooseAudio(f.converter.AudioList.value(0)));
    int lastPercent = -1;
    f.converter.OnProgress = [&lastPercent](TFormatConverter&, int Percent) { lastPercent = Percent; };
    ASSERT_TRUE(f.converter.Convert(c.Target, Q(dir / "out"))) << FailureText(f.converter.Failure()).toStdString();
    EXPECT_EQ(lastPercent, 100);

    const QString folder = f.converter.WrittenFolder();
    const Bytes packets = ReadFileBytes(fs::path(folder.toStdString()) / c.PacketFile);
    // This has to be an assertion: std::equal below is given no end for the second range and would
    // read past a shorter file.
    ASSERT_EQ(packets.size(), original.size() + size_t(c.Lead));
    EXPECT_TRUE(std::equal(original.begin(), original.end(), packets.begin() + c.Lead));
    // In the old format 000.dvr also holds the packets, so only the header part is kept for
    // reading the index.
    const QByteArray header = ReadAll(folder + QStringLiteral("000.dvr")).left(65'536);
    const std::vector<int64_t> index = IndexPackets(header, c.Lead > 0);
    ASSERT_GE(index.size(), 2u);
    EXPECT_TRUE(std::is_sorted(index.begin(), index.end()));
    // The entries come every few thousand packets at the most, up to the last group of pictures.
    const int64_t count = int64_t(original.size() / 188);
    // Packets are numbered from 0. With 212,766 packets the last entry must lie between 207,390
    // and 212,765.
    EXPECT_GE(index.back(), count - 5'376) << index.back() << " of " << count;
    EXPECT_LT(index.back(), count);
}

// A conversion stopped on the way fails and takes away every folder it made.
TEST(FormatConverter, AStoppedConversionLeavesNoFolder)
{
    TempDir dir;
    ConverterFixture f;
    bool fatal = true;
    f.converter.OpenSource(Q(CorpusFile("mpeg2-mp2-576i.ts")), fatal);
    ASSERT_FALSE(fatal);
    // A true result asks Convert to stop. The second target runs on the same converter without
    // opening the source again, so a stopped run must leave the source usable.
    f.converter.OnIdle = [](TFormatConverter&) { return true; };
    for (const int target : {TFormatConverter::tcAli, TFormatConverter::tcNewAli}) {
        EXPECT_FALSE(f.converter.Convert(target, Q(dir / "out")));
        EXPECT_EQ(FailureText(f.converter.Failure()), QStringLiteral("Conversion aborted"));
        // The directory "out" did not exist before Convert, so removing only the folders below it
        // would not be enough.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// A folder that cannot be made leaves nothing and says so.
TEST(FormatConverter, AFolderThatCannotBeMadeIsReported)
{
    TempDir dir;
    // A plain file stands where a parent directory is needed, so creating the folder fails
    // whatever rights the test runs with, even as root.
    WriteFileBytes(dir / "file", Bytes(1, 0));
    ConverterFixture f;
    bool fatal = true;
    f.converter.OpenSource(Q(CorpusFile("mpeg2-mp2-576i.ts")), fatal);
    ASSERT_FALSE(fatal);
    EXPECT_FALSE(f.converter.Convert(TFormatConverter::tcAli, Q(dir / "file" / "ALIDVRS2")));
    EXPECT_EQ(FailureText(f.converter.Failure()), QStringLiteral("Directory could not be created!"));
}

// tsMuxeR writes the M2TS file or the Blu-ray and AVCHD folders under names of the run's own; only a run
// that ended well leaves them under the target's name, and a failed one leaves what was there before.
TEST(FormatConverter, TsMuxerTargetsTakeTheirNamesOnlyWhenTsMuxerSucceeded)
{
    struct Case {
        int Target;
        const char* Destination;
        const char* Written;  // the file tsMuxeR wrote, within the destination for folders
        int ExitCode;
    };
    // Each target runs once with exit code 0 and once with 1. The script writes its output before
    // it exits, so the failing run also has new data that must not reach the target.
    const Case cases[] = {
        {TFormatConverter::tcM2TS, "out.m2ts", "", 0},          {TFormatConverter::tcM2TS, "out.m2ts", "", 1},
        {TFormatConverter::tcBluray, "disc", "BDMV/index.bdmv", 0}, {TFormatConverter::tcBluray, "disc", "BDMV/index.bdmv", 1},
        {TFormatConverter::tcAVCHD, "avchd", "BDMV/index.bdmv", 0},  {TFormatConverter::tcAVCHD, "avchd", "BDMV/index.bdmv", 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path bin = dir / "tsMuxeR";
        {
            // The inner block closes the stream before the script is run; an open one could leave
            // the text unwritten or keep the system from executing the file.
            std::ofstream script(bin);
            // With one argument the script answers as a track listing, with video on 256 and audio
            // on 257. Otherwise the second argument is the output, and its ending decides between
            // a file and a BDMV folder, so the run's own name for an M2TS file must still end in
            // .m2ts.
            script << "#!/bin/sh\n"
                      "if [ $# -eq 1 ]; then\n"
                      "  echo 'Track ID:    256'; echo 'Stream ID:   V_MPEG-2'; echo 'Stream info: Frame rate: 25'\n"
                      "  echo 'Track ID:    257'; echo 'Stream ID:   A_MP3'; exit 0\n"
                      "fi\n"
                      "echo '100.0% complete'\n"
                      "case \"$2\" in\n"
                      "  *.m2ts) printf new > \"$2\" ;;\n"
                      "  *) mkdir -p \"$2/BDMV/STREAM\" && printf new > \"$2/BDMV/index.bdmv\" ;;\n"
                      "esac\n"
                      "exit "
                   << c.ExitCode << "\n";
        }
        fs::permissions(bin, fs::perms::owner_all);
        const fs::path source = dir / "rec.ts";
        fs::copy_file(CorpusFile("mpeg2-mp2-576i.ts"), source);
        const fs::path target = dir / c.Destination;
        // With an empty Written the target itself is the file to look at; otherwise it is a file
        // inside the target folder.
        const fs::path written = *c.Written ? target / c.Written : target;
        // What a user had there before.
        fs::create_directories(written.parent_path());
        WriteFileBytes(written, {'o', 'l', 'd'});
        // A file that tsMuxeR does not write. It must survive a successful run too, so the new
        // folders may not simply replace the whole target.
        if (*c.Written)
            WriteFileBytes(target / "notes.txt", {'n'});

        ConverterFixture f;
        // Set by hand so that Convert starts the script and not an installed tsMuxeR.
        f.converter.Muxers.TsMuxerFound = true;
        f.converter.Muxers.TsMuxerPath = Q(bin);
        f.converter.MetaFileName = Q(dir / "tsMuxeR.meta");
        bool fatal = true;
        f.converter.OpenSource(Q(source), fatal);
        ASSERT_FALSE(fatal);
        const std::string label = std::string(c.Destination) + " exit " + std::to_string(c.ExitCode);
        EXPECT_EQ(f.converter.Convert(c.Target, Q(target)), c.ExitCode == 0) << label;
        EXPECT_EQ(ReadFileBytes(written), (c.ExitCode == 0 ? Bytes{'n', 'e', 'w'} : Bytes{'o', 'l', 'd'})) << label;
        if (c.ExitCode != 0) {
            EXPECT_EQ(FailureText(f.converter.Failure()), QStringLiteral("tsMuxeR failed with exit code 1")) << label;
        }
        if (*c.Written) {
            EXPECT_EQ(ReadFileBytes(target / "notes.txt"), Bytes{'n'}) << label;
        }
        // Looks through the whole tree after good and failed runs alike, since a leftover could
        // lie beside the target or inside it.
        for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
            EXPECT_FALSE(e.path().filename().string().find(".tevaro-") != std::string::npos) << label << ": " << e.path();
    }
}

TEST(FormatConverter, TargetsNamesAndAudioChoice)
{
    ConverterFixture f;
    TFormatConverter& c = f.converter;
    // Without any muxer only the two ALI formats are offered; with both found the list grows to
    // seven.
    EXPECT_EQ(c.TargetEntries({}, true), (QStringList{QStringLiteral("ALI digital format (*.dvr)"),
                                                     QStringLiteral("New ALI digital format (*.ts)")}));
    c.Muxers.HaaliMuxerFound = true;
    c.Muxers.TsMuxerFound = true;
    const QStringList all = c.TargetEntries({}, true);
    ASSERT_EQ(all.size(), 7);
    c.VideoKind = QStringLiteral("H264");
    // One code for each list position. The same entry can stand for different codes: the first is
    // 3 for H264 but 0 for MPEG2, so VideoKind must be set before TargetCode is asked.
    const std::vector<int> h264Codes = {3, 2, 4, 5, 7, 8, 6};
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(c.TargetCode(all[i]), h264Codes[size_t(i)]) << all[i].toStdString();
    c.VideoKind = QStringLiteral("MPEG2");
    EXPECT_EQ(c.TargetCode(all[0]), 0);
    EXPECT_EQ(c.TargetCode(all[1]), 1);
    EXPECT_TRUE(TFormatConverter::TargetUsesFolder(all[0]));
    EXPECT_TRUE(TFormatConverter::TargetUsesFolder(all[4]));
    EXPECT_FALSE(TFormatConverter::TargetUsesFolder(all[2]));
    // Only the last extension is replaced, so the dot inside "a.b" stays.
    EXPECT_EQ(TFormatConverter::DestinationFileName(QStringLiteral("/r/a.b.ts"), all[3]), QStringLiteral("/r/a.b_new.mp4"));
    EXPECT_EQ(TFormatConverter::DestinationFileName(QStringLiteral("/r/a.ts"), all[6]), QStringLiteral("/r/a_new.m2ts"));
    // The digits after the dollar sign are hexadecimal, 0x0101 = 257, and the rest becomes the
    // description with its leading space.
    EXPECT_TRUE(c.ChooseAudio(QStringLiteral("$0101 (AC3 Audio)")));
    EXPECT_EQ(c.AudioPid, 257);
    EXPECT_EQ(c.AudioDescription, QStringLiteral(" (AC3 Audio)"));
    // G is no hexadecimal digit. The refused entry must leave the earlier choice of 257 in place.
    EXPECT_FALSE(c.ChooseAudio(QStringLiteral("$01G1 (AC3 Audio)")));
    EXPECT_EQ(c.AudioPid, 257);
}

TEST(FormatConverter, DefaultAndEnabledTracks)
{
    ConverterFixture f;
    TFormatConverter& c = f.converter;
    c.AudioPid = 0x101;
    const auto flags = [&c](int Target, bool Video, int Pid) {
        // SetTitle answers through these two variables. They are set anew for each call, so no
        // answer carries over into the next check.
        bool isDefault = false, isEnabled = true;
        c.SetTitle(Target, Video, Pid, isDefault, isEnabled);
        return std::make_pair(isDefault, isEnabled);
    };
    EXPECT_EQ(flags(TFormatConverter::tcMKV, false, 0x101), std::make_pair(true, true));
    EXPECT_EQ(flags(TFormatConverter::tcMKV, false, 0x102), std::make_pair(false, true));
    // The video track is the default one to show.
    EXPECT_EQ(flags(TFormatConverter::tcMKV, true, 0x100), std::make_pair(true, true));
    // MP4 switches off audio tracks other than the chosen one, while MKV above keeps them enabled.
    EXPECT_EQ(flags(TFormatConverter::tcMP4, false, 0x102), std::make_pair(false, false));
    EXPECT_EQ(flags(TFormatConverter::tcMP4, true, 0x100), std::make_pair(true, true));
    // This changes only whether track 0x102 is enabled; the default stays with the chosen track
    // 0x101.
    c.ExportAllAudioForMP4 = true;
    EXPECT_EQ(flags(TFormatConverter::tcMP4, false, 0x102), std::make_pair(false, true));
    EXPECT_EQ(flags(TFormatConverter::tcMP4, false, 0x101), std::make_pair(true, true));
}

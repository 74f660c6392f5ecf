/*
 * Runs TLowLevelFix on captures put into the test's folder and checks the files, log text, sounds
 * and dialogs that come out. Most tests build an input, attach the tool's callbacks with Wire,
 * call RunLowLevelFix with a name suffix and a sync byte, then compare the folder's content. A
 * test's own save dialog handler is assigned after Wire, so that Wire can't overwrite it. The test
 * of ParseSyncByte stands apart, as it calls a static function and needs no files.
 */
#include "tools/LowLevelFix.h"

#include "tools/ToolFixture.h"

#include <filesystem>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

class LowLevelFixTest : public ToolFixture {
protected:
    // A copy of a capture with the first byte of every packet set to Sync.
    QString MinervaCopy(const char* Capture, const std::string& Name, uint8_t Sync, const Bytes& Prefix = {})
    {
        Bytes bytes = testsupport::ReadFileBytes(testsupport::CorpusFile(Capture));
        // Transport stream packets are 188 bytes long, so bytes 0, 188, 376 and so on change. This
        // relies on the capture starting at a packet boundary.
        for (size_t i = 0; i < bytes.size(); i += 188)
            bytes[i] = Sync;
        // The prefix goes in after the marking. With 100 bytes in front first, packets would start
        // at 100 and 288, and the loop would overwrite payload.
        bytes.insert(bytes.begin(), Prefix.begin(), Prefix.end());
        return WriteFile(Name, bytes);
    }
};

TEST_F(LowLevelFixTest, AMinervaRecordingComesBackAsTheOriginal)
{
    const QString source = MinervaCopy("mpeg2-mp2-576i.ts", "rec.ts", TLowLevelFix::MinervaSyncByte);
    TLowLevelFix fix(State, {});
    QString proposed;
    Wire(fix);
    fix.OnSelectOutputFile = [&](TStreamTool&, QString& Name) {
        // Name arrives with the tool's proposal already in it; leaving it unchanged and returning
        // true accepts it.
        proposed = Name;
        return true;
    };
    ASSERT_TRUE(fix.RunLowLevelFix(source, QStringLiteral("_MinervaFixed"), 0x47));
    EXPECT_EQ(proposed, Path("rec_MinervaFixed.ts"));
    EXPECT_EQ(fix.OutputFileName(), proposed);
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec_MinervaFixed.ts"),
              testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts")));
    const int64_t packets = static_cast<int64_t>(fs::file_size(Dir / "rec.ts") / 188);
    EXPECT_TRUE(LogText().contains(QStringLiteral("0 packets skipped")));
    // Every packet read had the wrong sync byte.
    EXPECT_TRUE(LogText().contains(QStringLiteral("%1 packets written incl. %1 invalid packets").arg(packets))) << LogText().toStdString();
    // The log beside the copy, as UTF-16 with its byte-order mark.
    const std::string log = Utf16File(Dir / "rec_MinervaFixed.log");
    // FF FE is the little-endian mark. The helper has to keep these two bytes raw while the text
    // after them can be searched as narrow characters.
    EXPECT_EQ(log.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(log.find("packets written incl."), std::string::npos);
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("DONE")});
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"rec.ts", "rec_MinervaFixed.log", "rec_MinervaFixed.ts"}));
}

TEST_F(LowLevelFixTest, BytesBeforeTheFirstPacketAreCutAndSaidSo)
{
    // The zero bytes contain no 0x47, so the first possible packet start is offset 100, which is
    // the number expected in the log.
    const QString source = MinervaCopy("h264-mp2-1080p.ts", "rec.ts", 0x47, Bytes(100, 0x00));
    TLowLevelFix fix(State, {});
    Wire(fix);
    ASSERT_TRUE(fix.RunLowLevelFix(source, QStringLiteral("_lowLevelFixed"), 0x47));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Cutting 100 bytes at the start"))) << LogText().toStdString();
    // Packets that were valid as read count as valid.
    EXPECT_TRUE(LogText().contains(QStringLiteral("packets written incl. 0 invalid packets"))) << LogText().toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec_lowLevelFixed.ts"),
              testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts")));
}

TEST_F(LowLevelFixTest, TheInputBoxTakesAByteAndNothingElse)
{
    // Taken is the return value, while Number says whether the text was a number at all. That
    // separates "256", a number out of range, from "abc".
    struct Case {
        const char* Text;
        bool Taken;
        bool Number;
        int Value;
    };
    // A "$" marks hexadecimal, so "71" and "$47" (4 * 16 + 7) give the same byte. Outer spaces and
    // lower-case digits are accepted, and $1FF is 511, above the limit of 255.
    const Case cases[] = {{"71", true, true, 0x47}, {"$47", true, true, 0x47}, {" $ff ", true, true, 255},
                          {"0", true, true, 0},     {"256", false, true, 0},   {"$1FF", false, true, 0},
                          {"-1", false, true, 0},   {"abc", false, false, 0},  {"", false, false, 0}};
    for (const Case& c : cases) {
        uint8_t value = 0;
        bool number = false;
        EXPECT_EQ(TLowLevelFix::ParseSyncByte(QString::fromLatin1(c.Text), value, &number), c.Taken) << c.Text;
        EXPECT_EQ(number, c.Number) << c.Text;
        if (c.Taken) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST_F(LowLevelFixTest, ACancelledSaveDialogWritesNothing)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    TLowLevelFix fix(State, {});
    Wire(fix);
    // Returning false stands for the cancelled dialog. The run then has to stop before it creates
    // an output or a log.
    fix.OnSelectOutputFile = [](TStreamTool&, QString&) { return false; };
    EXPECT_FALSE(fix.RunLowLevelFix(source, QStringLiteral("_lowLevelFixed"), 0x47));
    EXPECT_TRUE(fix.OutputFileName().isEmpty());
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
}

TEST_F(LowLevelFixTest, AnOutputNamedLikeALogKeepsItsOwnLog)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    TLowLevelFix fix(State, {});
    // Swapping the extension for .log would give copy.log again, and the log would overwrite the
    // stream. The suffix is therefore appended, giving copy.log.log.
    Wire(fix, Path("copy.log"));
    ASSERT_TRUE(fix.RunLowLevelFix(source, QStringLiteral("_lowLevelFixed"), 0x47));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "copy.log"), testsupport::ReadFileBytes(Dir / "rec.ts"));
    EXPECT_NE(Utf16File(Dir / "copy.log.log").find("packets written"), std::string::npos);
}

TEST_F(LowLevelFixTest, TheSourceIsNeverItsTarget)
{
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    const Bytes before = testsupport::ReadFileBytes(Dir / "rec.ts");
    TLowLevelFix fix(State, {});
    Wire(fix, source);
    // 0x74 differs from the sync byte in the source, so writing into the source would change its
    // bytes. With 0x47 an overwrite could go unnoticed in the comparison below.
    EXPECT_FALSE(fix.RunLowLevelFix(source, QStringLiteral("_lowLevelFixed"), 0x74));
    EXPECT_EQ(testsupport::ReadFileBytes(Dir / "rec.ts"), before);
    // This has to be an ASSERT, because indexing an empty vector in the next line would be
    // undefined.
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_TRUE(Host.Errors[0].contains(QStringLiteral("source"))) << Host.Errors[0].toStdString();
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("ERROR")});
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
}

TEST_F(LowLevelFixTest, AFullDiskEndsWithAMessageAndNoLog)
{
    // On Linux this device opens normally, but writes to it fail with "no space left". Systems
    // without it skip the test.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const QString source = CopyCapture("h264-mp2-1080p.ts", "rec.ts");
    TLowLevelFix fix(State, {});
    Wire(fix, QStringLiteral("/dev/full"));
    EXPECT_FALSE(fix.RunLowLevelFix(source, QStringLiteral("_lowLevelFixed"), 0x47));
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_TRUE(Host.Errors[0].contains(QStringLiteral("/dev/full"))) << Host.Errors[0].toStdString();
    EXPECT_EQ(Sounds, std::vector<QString>{QStringLiteral("ERROR")});
    EXPECT_FALSE(fs::exists("/dev/full.log"));
    // Putting a finished file in place under this name would turn the device into a regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
}

TEST_F(LowLevelFixTest, ACancelledRunLeavesNothing)
{
    const QString source = CopyCapture("mpeg2-mp2-576i.ts", "rec.ts");
    TLowLevelFix fix(State, {});
    Wire(fix);
    Host.CancelAfter = 0;
    // The answer is set before the run because the question is asked and answered inside
    // RunLowLevelFix; mrYes confirms the abort.
    Host.Answers = {TModalResult::mrYes};
    EXPECT_FALSE(fix.RunLowLevelFix(source, QStringLiteral("_lowLevelFixed"), 0x47));
    ASSERT_EQ(Host.Questions.size(), 1u);
    EXPECT_EQ(Host.Questions[0], QStringLiteral("Do you want to abort the process?"));
    // An abort by the user counts neither as success nor as an error, so neither DONE nor ERROR is
    // played.
    EXPECT_TRUE(Sounds.empty());
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"rec.ts"});
}

} // namespace

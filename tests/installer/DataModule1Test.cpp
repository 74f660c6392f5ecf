#include "installer/DataModule1.h"
#include "installer/PayloadFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace payload;
using setuptest::MakeBuilder;
using setuptest::Step;
using setuptest::TagScript;
using setuptest::Text;
using setuptest::TSetupRun;

namespace {

const QString Crc = QStringLiteral("CRC32 error! File corrupted!");

// Two tag scripts, each run by a step with the tag file as its argument.
TPayloadBuilder TwoStepBuilder(const QString& tags = {})
{
    TPayloadBuilder builder = MakeBuilder();
    builder.Files = {TagScript(QStringLiteral("one.sh"), QStringLiteral("r1")),
                     TagScript(QStringLiteral("two.sh"), QStringLiteral("r2"))};
    builder.Records = {Step(QStringLiteral("one.sh"), StepStartProgram, tags),
                       Step(QStringLiteral("two.sh"), StepStartProgram, tags)};
    builder.Splash = QByteArrayLiteral("a picture");  // unattended runs pass it over
    return builder;
}

// Damage to the payload and what reading it says: nothing at all when the marker is not found.
TEST(DataModule1, ReadPayloadChecksEveryPart)
{
    const struct Case {
        const char* what;
        QString damage;
        bool read;
        QString message;  // a part of the one message shown; empty: none
    } cases[] = {
        {"intact", {}, true, {}},
        {"byte 511 is outside the checksum", QStringLiteral("flip=511"), true, {}},
        {"byte 512", QStringLiteral("flip=512"), false, Crc},
        {"inside the directory block", QStringLiteral("flip=-20"), false, Crc},
        {"first byte of the size field", QStringLiteral("flip=-16"), false, Crc},
        {"last byte of the size field", QStringLiteral("flip=-13"), false, Crc},
        {"checksum field", QStringLiteral("flip=-12"), false, Crc},
        {"marker", QStringLiteral("flip=-8"), false, {}},
        {"wrong key", QStringLiteral("wrong-key"), false, QStringLiteral("File decryption failed!")},
        {"truncated directory stream", QStringLiteral("truncate-directory"), false, QStringLiteral("cannot be unpacked")},
        {"count past the directory", QStringLiteral("count=50"), false, QStringLiteral("file table of 50 entries")},
        {"negative count", QStringLiteral("count=-1"), false, QStringLiteral("negative")},
        {"huge count", QStringLiteral("count=0x7fffffff"), false, QStringLiteral("file table")},
        {"record bytes not count x 1292", QStringLiteral("setup-record-bytes=1292"), false, QStringLiteral("not 2 x 1292")},
        {"file table before the directory", QStringLiteral("file-table-position=0"), false, QStringLiteral("file table")},
        {"records outside", QStringLiteral("setup-record-position=5"), false, QStringLiteral("setup records lie outside")},
        {"splash outside", QStringLiteral("splash-position=0x7ffffff0"), false, QStringLiteral("splash picture lies outside")},
        {"negative splash size is no splash", QStringLiteral("splash-size=-4"), true, {}},
        {"negative file offset", QStringLiteral("file-offset=-1"), false, QStringLiteral("outside the carried files")},
        {"file past the directory", QStringLiteral("file-size=0x40000000"), false, QStringLiteral("outside the carried files")},
        {"signature block behind the trailer", QStringLiteral("trailing=100"), true, {}},
        {"trailer at the edge of the search window", QStringLiteral("trailing=5992"), true, {}},
        {"trailer before the search window", QStringLiteral("trailing=5993"), false, {}},
    };
    for (const Case& c : cases) {
        TPayloadBuilder builder = TwoStepBuilder();
        QString error;
        if (!c.damage.isEmpty()) {
            ASSERT_TRUE(builder.AddDamage(c.damage, error)) << error.toStdString();
        }
        TSetupRun run;
        run.Write(builder);
        EXPECT_EQ(run.Module.ReadPayload(), c.read) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(run.Messages.isEmpty()) << c.what << ": " << Text(run.Messages);
        } else {
            ASSERT_EQ(run.Messages.size(), 1) << c.what << ": " << Text(run.Messages);
            EXPECT_TRUE(run.Messages[0].contains(c.message)) << c.what << ": " << Text(run.Messages);
        }
        if (c.read) {
            EXPECT_EQ(run.Module.Files().size(), 2u) << c.what;
            EXPECT_EQ(run.Module.SetupRecords()[1].FileName(), QStringLiteral("two.sh")) << c.what;
            EXPECT_EQ(run.Module.SplashPicture().isEmpty(), c.damage.startsWith(QLatin1String("splash-size"))) << c.what;
        }
    }
}

TEST(DataModule1, ProgramWithoutPayloadEndsSilently)
{
    TSetupRun run;
    run.Write(QByteArray(9000, 'x'));
    EXPECT_FALSE(run.Module.RunSetup());
    EXPECT_TRUE(run.Messages.isEmpty());
}

// A damaged payload writes nothing and runs nothing.
TEST(DataModule1, CrcErrorWritesNothing)
{
    TSetupRun run;
    TPayloadBuilder builder = TwoStepBuilder(run.TagFile());
    builder.Damage.FlipOffset = 700;
    run.Write(builder);
    EXPECT_FALSE(run.Module.RunSetup());
    EXPECT_EQ(run.Messages, QStringList{Crc});
    EXPECT_EQ(run.TempEntries(), 0);
    EXPECT_TRUE(run.Tags().isEmpty());
}

TEST(DataModule1, UnsafeOrRepeatedNamesAreRefusedBeforeAnythingIsWritten)
{
    const QString names[] = {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("."),
                             QStringLiteral("sub/x"), QStringLiteral("sub\\x"), QString(),
                             QString::fromLatin1("a\0b", 3), QStringLiteral("line\nbreak"), QStringLiteral("one.sh")};
    for (const QString& name : names) {
        TSetupRun run;
        TPayloadBuilder builder = TwoStepBuilder(run.TagFile());
        builder.Files[1].Name = name;  // "one.sh" a second time: a duplicate
        run.Write(builder);
        EXPECT_FALSE(run.Module.RunSetup()) << name.toStdString();
        ASSERT_EQ(run.Messages.size(), 1) << name.toStdString();
        EXPECT_TRUE(run.Messages[0].contains(name == QLatin1String("one.sh") ? QStringLiteral("carried twice")
                                                                             : QStringLiteral("not a plain file name")))
            << Text(run.Messages);
        EXPECT_EQ(run.TempEntries(), 0) << name.toStdString();
        EXPECT_FALSE(std::filesystem::exists(run.Dir / "x"));
        EXPECT_TRUE(run.Tags().isEmpty());
    }
}

// Steps run by ascending order, records of equal order by their index; the files are written in a private
// folder of their own and are gone afterwards.
TEST(DataModule1, StepsRunInOrderFromAPrivateFolder)
{
    const struct Case {
        std::vector<int32_t> orders;
        QStringList expected;
        int compression;
    } cases[] = {
        {{2, 0, 1, 0}, {"r2", "r4", "r3", "r1"}, 1},
        {{2, 0, 1, 0}, {"r2", "r4", "r3", "r1"}, 0},
        {{INT32_MAX, 0}, {"r2", "r1"}, 1},
        {{5, 5, 5}, {"r1", "r2", "r3"}, 1},
        {{-1, 0}, {"r2"}, 1},  // orders count from 0
    };
    for (const Case& c : cases) {
        TSetupRun run;
        TPayloadBuilder builder = MakeBuilder();
        builder.Header.CompressionMode = c.compression;
        for (size_t i = 0; i < c.orders.size(); ++i) {
            const QString name = QStringLiteral("s%1.sh").arg(i + 1);
            builder.Files.push_back(TagScript(name, QStringLiteral("r%1").arg(i + 1)));
            builder.Records.push_back(Step(name, StepStartProgram, run.TagFile(), c.orders[i]));
        }
        // The last step reports the mode of the folder it runs from.
        builder.Files.push_back({QStringLiteral("where.sh"),
                                 "#!/bin/sh\necho mode $(stat -c %a \"$(dirname \"$0\")\") >> \"$1\"\n"});
        builder.Records.push_back(Step(QStringLiteral("where.sh"), StepStartProgram, run.TagFile(), INT32_MAX));
        run.Write(builder);
        EXPECT_TRUE(run.Module.RunSetup()) << Text(run.Messages);
        QStringList expected = c.expected;
        expected << QStringLiteral("mode 700");
        EXPECT_EQ(run.Tags(), expected) << Text(run.Tags());
        EXPECT_EQ(run.Messages, QStringList{QStringLiteral("Setup done.")});
        EXPECT_EQ(run.TempEntries(), 0);
        EXPECT_TRUE(run.Module.ExtractFolder().isEmpty());
    }
}

} // namespace

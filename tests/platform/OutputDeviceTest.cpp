#include "platform/OutputDevice.h"

#include "platform/FailureText.h"
#include "platform/NativeFileName.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QTextStream>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

size_t EntriesIn(const fs::path& Folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()));
}

// Qt's writers write through the device, names that are not UTF-8 included, and nothing is left beside.
TEST(OutputDevice, QtWritersWriteThroughItUnderAnyName)
{
    testsupport::TempDir dir;
    const QByteArray folder = QByteArray::fromStdString(dir.Path().string());
    const QString name = FileNameFromBytes(folder + "/caf\xe9.log");
    ASSERT_TRUE(TOutputDevice::SaveBytes(name, "first").Ok());
    {
        TOutputDevice file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&file);
        out << "second " << 2;
        out.flush();
        EXPECT_EQ(testsupport::ReadFileBytes(fs::path((folder + "/caf\xe9.log").toStdString())),
                  (Bytes{'f', 'i', 'r', 's', 't'}));
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(fs::path((folder + "/caf\xe9.log").toStdString())),
              (Bytes{'s', 'e', 'c', 'o', 'n', 'd', ' ', '2'}));
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);

    const TOutcome<> saved = TOutputDevice::SaveBytes(FileNameFromBytes(folder + "/no-such-\xe9/x.log"), "x");
    EXPECT_FALSE(saved.Ok());
    // The message names the folder as it was given, also where its name is not UTF-8.
    const QString error = FailureText(saved.Failure());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create ") + FileNameFromBytes(folder + "/no-such-\xe9/x.log")))
        << error.toStdString();
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(OutputDevice, ACopyIsNeverItsOwnSourceAndIsWholeOrNothing)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.eit", Bytes(3 << 20, 7));
    const QString from = QString::fromStdString((dir / "a.eit").string());
    ASSERT_TRUE(TOutputDevice::CopyFile(from, QString::fromStdString((dir / "b.eit").string())).Ok());
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "b.eit"), Bytes(3 << 20, 7));
    fs::create_hard_link(dir / "a.eit", dir / "link.eit");
    TOutcome<> copied = TOutputDevice::CopyFile(from, QString::fromStdString((dir / "link.eit").string()));
    EXPECT_FALSE(copied.Ok());
    QString error = FailureText(copied.Failure());
    EXPECT_TRUE(error.contains(QStringLiteral("is the source file"))) << error.toStdString();
    copied = TOutputDevice::CopyFile(QString::fromStdString((dir / "gone").string()),
                                     QString::fromStdString((dir / "c.eit").string()));
    EXPECT_FALSE(copied.Ok());
    error = FailureText(copied.Failure());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open "))) << error.toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.eit"), Bytes(3 << 20, 7));
    EXPECT_EQ(EntriesIn(dir.Path()), 3u);
}

} // namespace

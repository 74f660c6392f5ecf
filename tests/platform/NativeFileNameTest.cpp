#include "platform/NativeFileName.h"
#include "toolkit/OutputFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Names as a disk holds them: each goes into a QString and comes back as the same bytes; a UTF-8 name reads
// as Qt reads it, and a byte that is no UTF-8 is kept apart from the characters around it.
TEST(NativeFileName, EveryByteSequenceComesBackUnchanged)
{
    struct TCase {
        const char* What;
        QByteArray Bytes;
        bool Utf8;
    } cases[] = {
        {"plain", "/rec/news.ts", true},
        {"UTF-8 letters and a four-byte character", "/rec/caf\xc3\xa9 \xf0\x9f\x93\xba.ts", true},
        {"Latin-1 letters", "/rec/caf\xe9 d\xe9j\xe0 vu.ts", false},
        {"a Latin-1 byte before a UTF-8 letter", "\xe9\xc3\xa9", false},
        {"an overlong slash", "a\xc0\xafz", false},
        {"an encoded surrogate", "a\xed\xa0\x80z", false},
        {"a sequence cut short at the end", "a\xe2\x82", false},
        {"a continuation byte alone", "\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString name = FileNameFromBytes(c.Bytes);
        EXPECT_EQ(FileNameBytes(name), c.Bytes);
        if (c.Utf8)
            EXPECT_EQ(name, QFile::decodeName(c.Bytes));
        else
            EXPECT_FALSE(name.contains(QChar(0xFFFD)));
    }
    // Names made in the program (a suffix added to a read name) keep the read bytes.
    EXPECT_EQ(FileNameBytes(FileNameFromBytes("caf\xe9") + QStringLiteral("_fixed.ts")), QByteArray("caf\xe9_fixed.ts"));
    // A character outside the first plane written in the program is UTF-8, never an escape.
    EXPECT_EQ(FileNameBytes(QString::fromUtf8("\xf0\x9f\x93\xba")), QByteArray("\xf0\x9f\x93\xba"));
}

TEST(NativeFileName, AFileWithALatin1NameIsFoundSizedSavedAndRemoved)
{
    testsupport::TempDir dir;
    const QByteArray folder = QByteArray::fromStdString(dir.Path().string());
    const QByteArray bytes = folder + "/caf\xe9.ts";
    testsupport::WriteFileBytes(fs::path(bytes.toStdString()), testsupport::Bytes(376, 0x47));
    const QString name = FileNameFromBytes(bytes);
    EXPECT_FALSE(QFile::exists(name)) << "Qt alone cannot reach the file";
    EXPECT_TRUE(NativeIsFile(name));
    EXPECT_TRUE(NativeExists(name));
    EXPECT_FALSE(NativeIsDir(name));
    EXPECT_TRUE(NativeIsDir(FileNameFromBytes(folder)));
    EXPECT_EQ(NativeFileSize(name), 376);
    const QByteArray link = folder + "/lien-\xe9";
    fs::create_symlink(fs::path(bytes.toStdString()), fs::path(link.toStdString()));
    EXPECT_TRUE(NativeIsSymLink(FileNameFromBytes(link)));
    EXPECT_TRUE(NativeIsFile(FileNameFromBytes(link)));
    EXPECT_FALSE(NativeIsSymLink(name));

    EXPECT_TRUE(NativeRemove(name));
    EXPECT_FALSE(NativeExists(name));
    EXPECT_FALSE(NativeExists(FileNameFromBytes(link))) << "a link that leads nowhere names nothing";
    EXPECT_TRUE(NativeIsSymLink(FileNameFromBytes(link)));
    EXPECT_EQ(NativeFileSize(name), -1);
}

// A pattern lists recordings, hidden ones and names that are not UTF-8 included, but never the temporary of
// an output that a run is writing beside them.
TEST(NativeFileName, APatternListsEveryRecordingButNoHalfWrittenOutput)
{
    testsupport::TempDir dir;
    const QByteArray folder = QByteArray::fromStdString(dir.Path().string());
    for (const char* name : {"a.ts", ".hidden.ts", "caf\xe9.TS", "notes.txt"})
        testsupport::WriteFileBytes(fs::path((folder + "/" + name).toStdString()), {0x47});
    TOutputFile output;
    ASSERT_TRUE(output.Create((folder + "/b.ts").toStdString()));
    EXPECT_EQ(NativeListFiles(FileNameFromBytes(folder), QStringLiteral("*.ts")),
              (QStringList{FileNameFromBytes(folder + "/.hidden.ts"), FileNameFromBytes(folder + "/a.ts"),
                           FileNameFromBytes(folder + "/caf\xe9.TS")}));
}

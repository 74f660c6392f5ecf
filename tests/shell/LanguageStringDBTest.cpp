/*
 * Pins down the behaviour of TLanguageStringDB: the IDs computed from texts, translation and
 * collecting, the entry table, the language names and codes, the compressed binary file and the
 * quoted text export. Most file tests write into a temporary folder and then load the result into
 * a second database or compare it byte by byte. PlainFile builds binary files by hand, so a single
 * field can be wrong while the rest stays valid. The tests also fix what a failed load leaves
 * behind, which depends on how far the loader got.
 */
#include "shell/LanguageStringDB.h"
#include "platform/FailureText.h"
#include "shell/LzhStreamCompress.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

QString Path(const TempDir& dir, const char* name) { return QString::fromStdString((dir / name).string()); }

// A file that cannot be opened reads as an empty array, so a missing file shows up as a failed
// comparison in the caller.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    // The file is closed when f goes out of scope, so the bytes are on disk before the caller
    // loads them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The plain layout of a language file, written field by field so that tests can damage it.
struct PlainFile {
    QString magic = QStringLiteral("QvLng");
    quint8 id = 12;
    // Written as it stands and not taken from entries, so a test can announce more entries than
    // follow, or a negative number.
    qint32 count = 1;
    QList<TLanguageEntry> entries{{TLanguageStringDB::TextID(QStringLiteral("Datei")), QStringLiteral("Fichier")}};
    int cutBytes = 0;   // bytes dropped from the end

    // Writes the fields in the order the loader reads them: magic, two fixed bytes, language ID,
    // three strings, two dates, the entry count, then an ID and a text for each entry. A change of
    // the file layout has to be repeated here.
    QByteArray Bytes() const
    {
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        TLanguageStringDB::WriteString(b, magic);
        b.write(QByteArray::fromHex("0200"));
        b.write(reinterpret_cast<const char*>(&id), 1);
        TLanguageStringDB::WriteString(b, QStringLiteral("Tevaro"));
        TLanguageStringDB::WriteString(b, QStringLiteral("1.0"));
        TLanguageStringDB::WriteString(b, QStringLiteral("Jean"));
        TLanguageStringDB::WriteDateTime(b, 0);
        TLanguageStringDB::WriteDateTime(b, 45000.5);
        char le[8];
        // Numbers are stored low byte first whatever the machine, so a count of 1 becomes 01 00 00
        // 00.
        qToLittleEndian<qint32>(count, le);
        b.write(le, 4);
        for (const auto& e : entries) {
            qToLittleEndian<qint64>(e.ID, le);
            b.write(le, 8);
            TLanguageStringDB::WriteString(b, e.Text);
        }
        QByteArray data = b.data();
        // The cut is made before compression. The packed stream stays whole, and it is the
        // unpacked layout that ends too early.
        data.chop(cutBytes);
        return LzhCompress(data);
    }
};

TEST(LanguageStringDB, TextIDs)
{
    EXPECT_EQ(TLanguageStringDB::TextID(QString()), 0);
    // The exact values matter because IDs are stored in language files: a changed hash would leave
    // the entries of existing files without a match. The cast is for the comparison with unsigned
    // constants; the ID of "Öffnen" has its top bit set and is negative as a qint64.
    EXPECT_EQ(static_cast<quint64>(TLanguageStringDB::TextID(QStringLiteral("Datei"))), 0x00A88613A194D200ull);
    EXPECT_EQ(static_cast<quint64>(TLanguageStringDB::TextID(QStringLiteral("Öffnen"))), 0xB58CC6637194DC01ull);
    // Case and trailing blanks count, so a text that differs only in these needs its own entry.
    EXPECT_NE(TLanguageStringDB::TextID(QStringLiteral("Datei")), TLanguageStringDB::TextID(QStringLiteral("datei")));
    EXPECT_NE(TLanguageStringDB::TextID(QStringLiteral("Datei")), TLanguageStringDB::TextID(QStringLiteral("Datei ")));
}

TEST(LanguageStringDB, ConstructorDefaults)
{
    TLanguageStringDB db;
    EXPECT_FALSE(db.Active());
    EXPECT_FALSE(db.AutoAppend());
    EXPECT_EQ(db.PrimaryLanguageID(), 7);
    EXPECT_EQ(db.Language(), QStringLiteral("German"));
    EXPECT_EQ(db.LanguageShort(), QStringLiteral("GER"));
    EXPECT_EQ(db.ApplicationVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(db.Count(), 0);
}

TEST(LanguageStringDB, TranslateRules)
{
    TLanguageStringDB db;
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Datei")), QStringLiteral("File")});
    EXPECT_EQ(db.Translate(QStringLiteral("Datei")), QStringLiteral("Datei")) << "inactive";
    db.SetActive(true);
    EXPECT_EQ(db.Translate(QStringLiteral("Datei")), QStringLiteral("File"));
    // A text without an entry comes back unchanged, here because of the lower-case d.
    EXPECT_EQ(db.Translate(QStringLiteral("datei")), QStringLiteral("datei"));
    EXPECT_EQ(db.Count(), 1) << "not collecting";

    // With collecting on, an unknown text is added as its own translation. The second "Hilfe"
    // finds the first and the empty text is skipped, so the count goes from 1 to 2.
    db.SetAutoAppend(true);
    db.Translate(QStringLiteral("Hilfe"));
    db.Translate(QStringLiteral("Hilfe"));
    db.Translate(QString());
    ASSERT_EQ(db.Count(), 2);
    EXPECT_EQ(db.Entries()[1].Text, QStringLiteral("Hilfe"));
}

TEST(LanguageStringDB, TableOperations)
{
    TLanguageStringDB db;
    // An entry with an empty text is refused with -1; otherwise the result is the index of the
    // entry.
    EXPECT_EQ(db.AddOrReplace({5, QString()}), -1);
    EXPECT_EQ(db.AddOrReplace({5, QStringLiteral("five")}), 0);
    EXPECT_EQ(db.AddOrReplace({6, QStringLiteral("six")}), 1);
    // Replacing keeps the place in the table: ID 5 stays at index 0 and only its text changes.
    EXPECT_EQ(db.AddOrReplace({5, QStringLiteral("FIVE")}), 0);
    EXPECT_EQ(db.GetText(5), QStringLiteral("FIVE"));
    EXPECT_TRUE(db.SetText(QStringLiteral("sechs"), 6));
    // SetText changes existing entries only. ID 7 is not added, as the -1 from IndexOfID below
    // confirms.
    EXPECT_FALSE(db.SetText(QStringLiteral("x"), 7));
    // The search by text ignores case, unlike TextID: "SECHS" finds the stored "sechs".
    EXPECT_EQ(db.IDFromText(QStringLiteral("SECHS")), 6);
    EXPECT_EQ(db.IDFromText(QStringLiteral("sieben")), 0);
    EXPECT_EQ(db.IndexOfID(7), -1);
    db.Clear();
    EXPECT_EQ(db.Count(), 0);
    EXPECT_EQ(db.PrimaryLanguageID(), 7);
}

TEST(LanguageStringDB, LanguageTable)
{
    EXPECT_EQ(TLanguageStringDB::LanguageIDFromName(QStringLiteral("german")), 7);
    // An empty name gives 0 and an unknown one -1, so a caller can tell the two apart.
    EXPECT_EQ(TLanguageStringDB::LanguageIDFromName(QString()), 0);
    EXPECT_EQ(TLanguageStringDB::LanguageIDFromName(QStringLiteral("Klingon")), -1);
    EXPECT_EQ(TLanguageStringDB::LanguageCode(26), QStringLiteral("SER"));
    // The ID appears in the name as two upper-case hexadecimal digits: 10 becomes 0A.
    EXPECT_EQ(TLanguageStringDB::LanguageFileName(10), QStringLiteral("Vro0A.lng"));
    EXPECT_EQ(TLanguageStringDB::LanguageFileName(9), QStringLiteral("Vro09.lng"));

    TLanguageStringDB db;
    // An ID without a language is ignored and the former one stays, here the default 7.
    db.SetPrimaryLanguageID(23);
    EXPECT_EQ(db.PrimaryLanguageID(), 7);
    db.SetPrimaryLanguageID(12);
    EXPECT_EQ(db.Language(), QStringLiteral("French"));
    EXPECT_EQ(db.LanguageShort(), QStringLiteral("FRE"));
}

TEST(LanguageStringDB, SavedFileLoadsBack)
{
    TempDir dir;
    TLanguageStringDB db;
    db.SetPrimaryLanguageID(12);
    db.SetApplication(QStringLiteral("Tevaro"));
    db.SetCredits(QStringLiteral("Jean «traducteur»"));
    // The 89 milliseconds check that the time survives the conversion to a day count and back
    // without being rounded to seconds.
    db.SetCreated(TLanguageStringDB::DateTimeFromQDateTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 89))));
    // Dates are days with the time as a fraction, so .25 is six in the morning.
    db.SetChanged(45123.25);
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Datei")), QStringLiteral("Fichier")});
    db.AddOrReplace({-2, QStringLiteral("ligne 1\r\nligne 2")});
    // 300 characters need both bytes of the length field, and the é is outside ASCII.
    db.AddOrReplace({42, QString(300, u'é')});
    ASSERT_TRUE(db.SaveToFile(Path(dir, "Vro0C.lng")));

    const QByteArray file = ReadAll(Path(dir, "Vro0C.lng"));
    const QByteArray plain = LzhDecompress(file);
    EXPECT_LT(file.size(), plain.size());
    // A string is a two-byte length in characters followed by UTF-16, low byte first: 05 00 and
    // then ten bytes for "QvLng". After it come the bytes 02 00 and the language ID 0C, which is
    // 12.
    EXPECT_TRUE(plain.startsWith(QByteArray::fromHex("0500") + QByteArray("Q\0v\0L\0n\0g\0", 10) +
                                 QByteArray::fromHex("02000C")));

    TLanguageStringDB back;
    ASSERT_TRUE(back.LoadFromFile(Path(dir, "Vro0C.lng"))) << FailureText(back.Failure()).toStdString();
    EXPECT_EQ(back.PrimaryLanguageID(), 12);
    EXPECT_EQ(back.Language(), QStringLiteral("French"));
    EXPECT_EQ(back.Application(), db.Application());
    EXPECT_EQ(back.Credits(), db.Credits());
    EXPECT_EQ(TLanguageStringDB::QDateTimeFromDateTime(back.Created()),
              QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 89)));
    EXPECT_DOUBLE_EQ(back.Changed(), 45123.25);
    // Has to be an ASSERT, because the loop below indexes the entries without a check of its own.
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Entries()[i].ID, db.Entries()[i].ID);
        EXPECT_EQ(back.Entries()[i].Text, db.Entries()[i].Text);
    }
}

TEST(LanguageStringDB, ZeroDateAndEmptyTable)
{
    TempDir dir;
    TLanguageStringDB db;
    ASSERT_TRUE(db.SaveToFile(Path(dir, "e.lng")));
    const QByteArray plain = LzhDecompress(ReadAll(Path(dir, "e.lng")));
    // Date 0 is written as 1899-12-30 00:00:00.000.
    const QByteArray zeroDate = QByteArray::fromHex("6B070C001E0000000000000000000000");
    // Seven 16-bit values, low byte first: 6B 07 is 1899, 0C 00 is month 12, 1E 00 is day 30, and
    // the four time values are zero. That makes the 14 bytes compared.
    EXPECT_TRUE(plain.contains(zeroDate.left(14)));
    TLanguageStringDB back;
    // This entry must be gone after the load, which shows that loading replaces the table and does
    // not add to it.
    back.AddOrReplace({1, QStringLiteral("x")});
    ASSERT_TRUE(back.LoadFromFile(Path(dir, "e.lng")));
    EXPECT_EQ(back.Count(), 0);
    EXPECT_EQ(back.Created(), 0);
}

TEST(LanguageStringDB, RejectedFiles)
{
    struct Case {
        const char* name;
        PlainFile file;
        bool tableKept;   // wrong magic or unknown language: table and properties unchanged
    };
    PlainFile upperMagic;
    upperMagic.magic = QStringLiteral("QVLNG");
    PlainFile unknownLanguage;
    unknownLanguage.id = 23;
    PlainFile hugeCount;
    hugeCount.count = 100000000;
    PlainFile negativeCount;
    negativeCount.count = -1;
    PlainFile countBeyondData;
    // One entry follows, so the loader runs out of data at the second. The first, although
    // complete, must not stay in the table.
    countBeyondData.count = 2;
    PlainFile cutText;
    cutText.cutBytes = 3;
    PlainFile cutHeader;
    cutHeader.entries.clear();
    // Without entries the count is the last field, so 20 bytes take away its four and reach back
    // into the dates.
    cutHeader.cutBytes = 20;
    PlainFile longString;
    longString.entries = {{1, QString(10, u'x')}};
    // The length says 10 characters, but after the cut only 18 of the 20 bytes are left.
    longString.cutBytes = 2;
    const Case cases[] = {
        {"magic in upper case", upperMagic, true},
        {"language 23", unknownLanguage, true},
        {"count of 100 million", hugeCount, false},
        {"negative count", negativeCount, false},
        {"count beyond the entries", countBeyondData, false},
        {"text cut short", cutText, false},
        {"header cut short", cutHeader, false},
        {"string length beyond the data", longString, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteAll(Path(dir, "bad.lng"), c.file.Bytes());
        TLanguageStringDB db;
        // One entry before the load makes the outcome visible: a count of 1 means the table was
        // kept, 0 that it was emptied.
        db.AddOrReplace({1, QStringLiteral("keep")});
        EXPECT_FALSE(db.LoadFromFile(Path(dir, "bad.lng"))) << c.name;
        EXPECT_FALSE(FailureText(db.Failure()).isEmpty()) << c.name;
        EXPECT_EQ(db.Count(), c.tableKept ? 1 : 0) << c.name;
        if (c.tableKept) {
            EXPECT_EQ(db.PrimaryLanguageID(), 7) << c.name;
        }
    }
}

TEST(LanguageStringDB, SerbianFileLoadsAndMissingFileEmpties)
{
    TempDir dir;
    PlainFile serbian;
    // 26 is 1A in hexadecimal, which matches the file name below.
    serbian.id = 26;
    WriteAll(Path(dir, "Vro1A.lng"), serbian.Bytes());
    TLanguageStringDB db;
    ASSERT_TRUE(db.LoadFromFile(Path(dir, "Vro1A.lng")));
    EXPECT_EQ(db.Language(), QStringLiteral("Serbian"));
    EXPECT_EQ(db.LanguageShort(), QStringLiteral("SER"));
    db.SetActive(true);
    EXPECT_EQ(db.Translate(QStringLiteral("Datei")), QStringLiteral("Fichier"));

    // A missing file empties the table, whereas a wrong magic or an unknown language leaves it
    // alone.
    EXPECT_FALSE(db.LoadFromFile(Path(dir, "none.lng")));
    EXPECT_EQ(db.Count(), 0);
}

TEST(LanguageStringDB, OverlongTextIsNotSaved)
{
    TempDir dir;
    WriteAll(Path(dir, "old.lng"), PlainFile().Bytes());
    TLanguageStringDB db;
    // 70000 characters do not fit the two-byte length, which ends at 65535. The save must fail
    // before it touches the existing file.
    db.AddOrReplace({1, QString(70000, u'a')});
    EXPECT_FALSE(db.SaveToFile(Path(dir, "old.lng")));
    EXPECT_EQ(ReadAll(Path(dir, "old.lng")), PlainFile().Bytes()) << "the old file stays";
}

TEST(LanguageStringDB, ExportFormat)
{
    TempDir dir;
    TLanguageStringDB db;
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Datei")), QStringLiteral("It's\r\nok")});
    db.AddOrReplace({-1, QStringLiteral("x")});
    ASSERT_TRUE(db.ExportText(Path(dir, "t.txt")));
    // Each line holds the ID as 16 hexadecimal digits and the text, both in single quotes and
    // parted by a semicolon. The line break within the text becomes #13#10, the apostrophe is not
    // doubled, and ID -1 is written as sixteen F.
    const QString expected = QStringLiteral("'00A88613A194D200';'It's#13#10ok'\r\n'FFFFFFFFFFFFFFFF';'x'\r\n");
    // The file is UTF-16 with the byte-order mark FF FE, and the loop adds the low byte of each
    // character first.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : expected)
        bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    EXPECT_EQ(ReadAll(Path(dir, "t.txt")), bytes);
}

TEST(LanguageStringDB, ExportImportRoundTrip)
{
    // These texts contain the format's own signs: quotes, the separator between quotes, and "#13"
    // as plain characters, which must not come back as a line break.
    const QString texts[] = {
        QStringLiteral("Zeile 1\r\nZeile 2"),  QStringLiteral("it's ';' inside"), QStringLiteral("\"quoted\""),
        QStringLiteral("'leading and trailing'"), QStringLiteral("a \"\" b '\" c"), QStringLiteral("literal #13 and #10"),
        QStringLiteral("  blanks  "),           QStringLiteral("Übergröße ñ €"),    QStringLiteral("#"),
    };
    TempDir dir;
    TLanguageStringDB db;
    // Close to the largest qint64. The nine texts use the IDs ending in F0 to F8; more than
    // fifteen would make id++ overflow.
    qint64 id = 0x7FFFFFFFFFFFFFF0;
    for (const auto& t : texts)
        db.AddOrReplace({id++, t});
    db.AddOrReplace({-5, QStringLiteral("negative")});
    ASSERT_TRUE(db.ExportText(Path(dir, "t.txt")));

    TLanguageStringDB back;
    back.ImportText(Path(dir, "t.txt"));
    ASSERT_EQ(back.Count(), db.Count());
    for (int i = 0; i < db.Count(); ++i) {
        EXPECT_EQ(back.Entries()[i].ID, db.Entries()[i].ID);
        EXPECT_EQ(back.Entries()[i].Text, db.Entries()[i].Text) << db.Entries()[i].Text.toStdString();
    }
}

TEST(LanguageStringDB, ImportOfOtherForms)
{
    TempDir dir;
    // UTF-8 with BOM: a spreadsheet line, a line without quotes, a bad ID, an empty translation.
    const QByteArray text = "\xEF\xBB\xBF"
                            "\"0000000000000001\";\"say \"\"hi\"\" öö\"\r\n"
                            "0000000000000002;plain\r\n"
                            "'XYZ';'bad id'\r\n"
                            "\r\n"
                            "'0000000000000003';''\n"
                            "'0000000000000004';'four'";
    WriteAll(Path(dir, "i.txt"), text);
    TLanguageStringDB db;
    db.AddOrReplace({3, QStringLiteral("kept")});
    db.ImportText(Path(dir, "i.txt"));
    // IDs 1 and 4 join the existing 3. The line without quotes, the bad ID and the blank line are
    // skipped, and the empty translation leaves "kept" in place. The last line counts although it
    // has no line break.
    ASSERT_EQ(db.Count(), 3);
    EXPECT_EQ(db.GetText(1), QStringLiteral("say \"hi\" öö"));
    EXPECT_FALSE(db.HasID(2));
    EXPECT_EQ(db.GetText(3), QStringLiteral("kept"));
    EXPECT_EQ(db.GetText(4), QStringLiteral("four"));

    // Without a byte-order mark the file is Windows-1252.
    WriteAll(Path(dir, "ansi.txt"), "'0000000000000005';'\x80 \xE4'\r\n");
    db.ImportText(Path(dir, "ansi.txt"));
    // In Windows-1252 the byte 80 is the euro sign and E4 is ä.
    EXPECT_EQ(db.GetText(5), QStringLiteral("€ ä"));

    // Importing a missing file changes nothing, whereas loading one empties the table.
    db.ImportText(Path(dir, "missing.txt"));
    EXPECT_EQ(db.Count(), 4);
}

} // namespace

namespace {

TEST(LanguageStringDB, FileFarBeyondALanguageFileIsNotRead)
{
    TempDir dir;
    // One byte more than 4 MiB.
    WriteAll(Path(dir, "big.lng"), QByteArray(4 * 1024 * 1024 + 1, '\0'));
    TLanguageStringDB db;
    db.AddOrReplace({1, QStringLiteral("x")});
    EXPECT_FALSE(db.LoadFromFile(Path(dir, "big.lng")));
    EXPECT_TRUE(FailureText(db.Failure()).contains(QStringLiteral("too large")));
    EXPECT_EQ(db.Count(), 0);
}

} // namespace

// The language files offered are those the loader opens: exactly "Vro", two upper-case hexadecimal digits
// and ".lng"; names that differ only in case would be listed and then not found.
TEST(LanguageStringDB, LanguageFileIDsMatchTheLoadedNamesExactly)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    // Vro0A.lng comes before its lower-case variants. On a file system that ignores case, those
    // then open the same file and its name keeps the upper-case A.
    for (const char* name : {"Vro07.lng", "Vro0A.lng", "Vro15.lng", "vro0a.lng", "Vro0a.lng", "VRO16.lng", "Vro7.lng",
                             "VroZZ.lng", "Vro+1.lng", "Vro17.LNG", "Vro150.lng"})
        WriteAll(folder + QLatin1Char('/') + QLatin1String(name), "x");
    QDir().mkpath(folder + QStringLiteral("/Vro18.lng"));  // a folder of that name is no file
    // The result is in ascending order, with the digits read as hexadecimal: 0A is 10 and 15 is
    // 21. The files hold only an "x", so the listing goes by name and not by content.
    EXPECT_EQ(TLanguageStringDB::LanguageFileIDs(folder), (std::vector<int>{7, 10, 21}));
    EXPECT_TRUE(TLanguageStringDB::LanguageFileIDs(folder + QStringLiteral("/missing")).empty());
    EXPECT_TRUE(TLanguageStringDB::LanguageFileIDs(QString()).empty());
}

#include "platform/RegFile.h"

#include <gtest/gtest.h>

namespace {

const QString Tevaro = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro");
const QString Settings = Tevaro + QStringLiteral("\\Settings");

QByteArray Utf16Le(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

TEST(RegFile, ReadsEveryValueFormOfARegistryEditorExport)
{
    const QString text = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings]\r\n"
        "\"Language\"=\"GER\"\r\n"
        "\"TempFolder\"=\"C:\\\\Temp \\\"x\\\"\"\r\n"
        "\"NoTeletext\"=dword:00000001\r\n"
        "\"TimerPatchMode\"=dword:FFFFFFFF\r\n"
        "\"LastUpdateMessage_Date\"=hex:00,00,00,00,00,00,f0,3f\r\n"
        "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
        "  17,18,19\r\n"
        "\"Expand\"=hex(2):41,00,00,00\r\n"
        "@=\"default\"\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Positions]\r\n");
    TRegFile file;
    QStringList errors;
    ASSERT_TRUE(file.Parse(Utf16Le(text), &errors)) << errors.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("Language"))->AsString(), QStringLiteral("GER"));
    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("TempFolder"))->AsString(), QStringLiteral("C:\\Temp \"x\""));
    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("NoTeletext"))->AsDword(), 1u);
    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("TimerPatchMode"))->AsDword(), 0xFFFFFFFFu);
    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("LastUpdateMessage_Date"))->Data,
              QByteArray("\0\0\0\0\0\0\xF0\x3F", 8));
    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("Long"))->Data.size(), 26);
    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("Expand"))->AsString(), QStringLiteral("A"));
    EXPECT_EQ(file.FindValue(Settings, QString())->AsString(), QStringLiteral("default"));
    EXPECT_TRUE(file.KeyExists(Tevaro + QStringLiteral("\\Positions")));
    EXPECT_EQ(file.FindValue(Tevaro + QStringLiteral("\\Positions"), QStringLiteral("x")), nullptr);
}

TEST(RegFile, NamesCompareWithoutCaseAndKeepTheirFirstCase)
{
    TRegFile file;
    file.SetValue(Settings, QStringLiteral("NoTeletext"), TRegValue::Dword(1));
    file.SetValue(QStringLiteral("hkcu\\software\\QUORVIN\\tevaro\\settings"), QStringLiteral("NOTELETEXT"),
                  TRegValue::Sz(QStringLiteral("x")));
    ASSERT_NE(file.FindValue(Settings, QStringLiteral("noteletext")), nullptr);
    EXPECT_EQ(file.FindValue(Settings, QStringLiteral("noteletext"))->AsString(), QStringLiteral("x"));
    const QByteArray text = file.ToStoreText();
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings]"));
    EXPECT_TRUE(text.contains("\"NoTeletext\"=\"x\""));
    EXPECT_EQ(file.Keys().size(), 4);  // Software, Quorvin, Tevaro, Settings
}

TEST(RegFile, KeyOfAFileMakesItsParentsExist)
{
    TRegFile file;
    ASSERT_TRUE(file.Parse("REGEDIT4\n\n[HKEY_CURRENT_USER\\A\\B\\C]\n"));
    EXPECT_TRUE(file.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\A\\B")));
    EXPECT_TRUE(file.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\a")));
    EXPECT_FALSE(file.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\A\\BC")));
    EXPECT_FALSE(file.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\A\\B\\C\\D")));
}

TEST(RegFile, StoreTextReadsBackToTheSameValues)
{
    TRegFile file;
    file.SetValue(Settings, QStringLiteral("History"), TRegValue::Sz(QStringLiteral("a.ts\r\nb \"x\".ts\r\n")));
    file.SetValue(Settings, QStringLiteral("Plain"), TRegValue::Sz(QStringLiteral("C:\\Temp\\ äöü €")));
    file.SetValue(Settings, QStringLiteral("Number"), TRegValue::Dword(0x80000001u));
    file.SetValue(Settings, QStringLiteral("Blob"), TRegValue::Binary(QByteArray(200, '\x5A')));
    file.SetValue(Settings, QStringLiteral("Empty"), TRegValue::Binary(QByteArray()));
    file.SetValue(Settings, QStringLiteral("Name with \"quotes\" and \\"), TRegValue::Dword(7));
    TRegValue odd;
    odd.Type = static_cast<uint32_t>(TRegType::Dword);
    odd.Data = QByteArray("\x01\x02", 2);  // a DWORD of the wrong size keeps its bytes
    file.SetValue(Settings, QStringLiteral("Odd"), odd);
    file.CreateKey(Tevaro + QStringLiteral("\\Positions"));

    TRegFile back;
    QStringList errors;
    ASSERT_TRUE(back.Parse(file.ToStoreText(), &errors)) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(back.Keys().size(), file.Keys().size());
    for (qsizetype k = 0; k < file.Keys().size(); ++k) {
        EXPECT_EQ(back.Keys()[k].Path, file.Keys()[k].Path);
        ASSERT_EQ(back.Keys()[k].Values.size(), file.Keys()[k].Values.size());
        for (qsizetype v = 0; v < file.Keys()[k].Values.size(); ++v) {
            EXPECT_EQ(back.Keys()[k].Values[v].Name, file.Keys()[k].Values[v].Name);
            EXPECT_EQ(back.Keys()[k].Values[v].Value, file.Keys()[k].Values[v].Value)
                << file.Keys()[k].Values[v].Name.toStdString();
        }
    }
    // Line ends inside a text would break the line-based format: such texts go out as hex(1).
    EXPECT_TRUE(file.ToStoreText().contains("\"History\"=hex(1):"));
}

TEST(RegFile, ExportHoldsTheKeyAndItsSubkeysInTheEditorsFormat)
{
    TRegFile file;
    file.SetValue(Settings, QStringLiteral("Language"), TRegValue::Sz(QStringLiteral("GER")));
    file.SetValue(Tevaro + QStringLiteral("\\Last"), QStringLiteral("Last_BootStage"), TRegValue::Dword(55));
    file.SetValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Other"), QStringLiteral("x"), TRegValue::Dword(1));

    const QByteArray bytes = file.ToExportBytes(Tevaro);
    ASSERT_TRUE(bytes.startsWith(Utf16Le(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n["))));
    EXPECT_TRUE(bytes.contains(Utf16Le(QStringLiteral("\"Language\"=\"GER\"\r\n")).mid(2)));
    EXPECT_FALSE(bytes.contains(Utf16Le(QStringLiteral("Other")).mid(2)));

    TRegFile back;
    ASSERT_TRUE(back.Parse(bytes));
    EXPECT_EQ(back.FindValue(Settings, QStringLiteral("Language"))->AsString(), QStringLiteral("GER"));
    EXPECT_EQ(back.FindValue(Tevaro + QStringLiteral("\\Last"), QStringLiteral("Last_BootStage"))->AsDword(), 55u);
    EXPECT_FALSE(back.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\Software\\Other")));
    EXPECT_TRUE(file.ToExportBytes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Missing")).isEmpty());
}

TEST(RegFile, BadLinesAreReportedAndTheRestIsKept)
{
    struct Case {
        const char* line;
    };
    const Case cases[] = {
        {"\"A\"=dword:123456789"},  // nine digits
        {"\"A\"=dword:xyz"},
        {"\"A\"=hex:0g"},
        {"\"A\"=hex:100"},
        {"\"A\"=\"unterminated"},
        {"\"A\"=\"text\" trailing"},
        {"\"A\"=unknown:1"},
        {"\"A\" 1"},
        {"garbage"},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"Good\"=dword:2\n")
                                + c.line + "\n\"After\"=\"ok\"\n";
        TRegFile file;
        QStringList errors;
        EXPECT_FALSE(file.Parse(text, &errors)) << c.line;
        EXPECT_EQ(errors.size(), 1) << c.line;
        const TRegValue* good = file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("Good"));
        const TRegValue* after = file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("After"));
        ASSERT_TRUE(good && after) << c.line;
        EXPECT_EQ(good->AsDword(), 2u) << c.line;
        EXPECT_EQ(after->AsString(), QStringLiteral("ok")) << c.line;
    }
    // Values under a key name that cannot be read belong to no key.
    TRegFile badKey;
    EXPECT_FALSE(badKey.Parse("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"A\"=dword:1\n[]\n\"B\"=dword:1\n"));
    EXPECT_NE(badKey.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("A")), nullptr);
    EXPECT_EQ(badKey.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("B")), nullptr);
    TRegFile noHeader;
    EXPECT_FALSE(noHeader.Parse("[HKEY_CURRENT_USER\\K]\n\"A\"=dword:1\n"));
    TRegFile empty;
    EXPECT_TRUE(empty.Parse(QByteArray()));
    EXPECT_TRUE(empty.Keys().isEmpty());
}

// UTF-16 may hold half a surrogate pair alone, the store's UTF-8 cannot: such a line would read back as
// another name or text after the next write, so it is refused, and with a key line the key's values too.
TEST(RegFile, LinesWithHalfASurrogatePairAreRefused)
{
    const QString lone(QChar(0xDC48));
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n\"Good\"=\"a\U0001F600b\"\r\n"
                                        "\"Bad\"=\"x") + lone + QStringLiteral("y\"\r\n[HKEY_CURRENT_USER\\") + lone +
                         QStringLiteral("]\r\n\"Lost\"=dword:1\r\n[HKEY_CURRENT_USER\\L]\r\n\"After\"=dword:2\r\n");
    TRegFile file;
    QStringList errors;
    EXPECT_FALSE(file.Parse(Utf16Le(text), &errors));
    EXPECT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    const TRegValue* good = file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("Good"));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->AsString(), QStringLiteral("a\U0001F600b"));
    EXPECT_EQ(file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("Bad")), nullptr);
    EXPECT_EQ(file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\L"), QStringLiteral("After"))->AsDword(), 2u);
    ASSERT_EQ(file.Keys().size(), 2);  // K and L
    TRegFile stored;
    EXPECT_TRUE(stored.Parse(file.ToStoreText()));
    EXPECT_EQ(stored.ToStoreText(), file.ToStoreText());
}

TEST(RegFile, DeletionLinesAndOldFormatTexts)
{
    TRegFile file;
    ASSERT_TRUE(file.Parse("REGEDIT4\n"
                           "[HKEY_CURRENT_USER\\K\\Sub]\n\"A\"=dword:1\n"
                           "[HKEY_CURRENT_USER\\K]\n\"B\"=hex(1):e4,00\n\"C\"=\"x\"\n\"C\"=-\n"
                           "[-HKEY_CURRENT_USER\\K\\Sub]\n\"Ignored\"=dword:1\n"));
    EXPECT_FALSE(file.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\K\\Sub")));
    EXPECT_EQ(file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("B"))->AsString(), QStringLiteral("ä"));
    EXPECT_EQ(file.FindValue(QStringLiteral("HKEY_CURRENT_USER\\K"), QStringLiteral("C")), nullptr);
}

} // namespace

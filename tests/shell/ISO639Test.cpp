#include "shell/ISO639.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ISO639, LanguageNames)
{
    const struct {
        const char* code;
        const char* name;
    } cases[] = {
        {"GER", "German"}, {"ger", "German"}, {"deu", "German"}, {"fra", "French"}, {"fre", "French"},
        {"ast", "Asturian; Bable"}, {"dut", "Dutch; Flemish"}, {"xyz", ""}, {"en", ""}, {"", "English-based (Other)"},
        {"afa", "Afro-Asiatic (Other)"}, {"tut", "Altaic (Other)"}, {"crp", "Creoles and pidgins (Other)"},
        {"cpf", "Creoles and pidgin"}, {"qab", "Reserved"},
        // Terminological codes get the names of their languages.
        {"nld", "Dutch"}, {"ces", "Czech"}, {"zho", "Chinese"}, {"CYM", "Welsh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISO639LanguageName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name)) << c.code;
}

TEST(ISO639, GermanLanguageNames)
{
    const struct {
        const char* code;
        const char* name;
    } cases[] = {
        {"FRE", "Französisch"}, {"fra", "Französisch"}, {"ger", "Deutsch"}, {"deu", "Deutsch"}, {"eng", "Englisch"},
        {"nld", "Niederländisch; Flämisch"}, {"scr", "Kroatisch"}, {"qaa", "Reserviert"},
        {"", "Englisch-basiert (andere)"}, {"xyz", ""},
        // The same in both languages: the table's own name.
        {"aar", "Afar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISO639GermanLanguageName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name)) << c.code;
    // Every German row names a code of the table.
    for (const auto& row : ISO639GermanNames())
        EXPECT_GE(ISO639IndexOfCode(QString::fromUtf16(row.Code, 3)), 0) << QString::fromUtf16(row.Code, 3).toStdString();
}

TEST(ISO639, TableShape)
{
    const auto& table = ISO639Languages();
    EXPECT_EQ(QStringView(table[0].Code), u"abk");
    EXPECT_EQ(QStringView(table[ISO639LanguageCount - 2].Code), u"qaa");
    EXPECT_EQ(QStringView(table[ISO639LanguageCount - 1].Code), u"qab");
    EXPECT_EQ(ISO639IndexOfCode(QStringLiteral("fra")), ISO639IndexOfCode(QStringLiteral("fre")) + 1);
    EXPECT_EQ(ISO639IndexOfCode(QStringLiteral("DEU")), ISO639IndexOfCode(QStringLiteral("ger")) + 1);
    const int blank = ISO639IndexOfCode(QString());
    EXPECT_EQ(blank, ISO639IndexOfCode(QStringLiteral("cpe")) + 1);
    EXPECT_EQ(blank + 1, ISO639IndexOfCode(QStringLiteral("cpf")));
    EXPECT_EQ(ISO639IndexOfCode(QStringLiteral("bod")), ISO639IndexOfCode(QStringLiteral("und")) + 1);

    std::multiset<std::u16string> codes;
    for (const auto& row : table) {
        ASSERT_EQ(std::u16string(row.Code).size(), 3u);
        codes.insert(row.Code);
    }
    std::set<std::u16string> repeated;
    for (const auto& c : codes)
        if (codes.count(c) > 1)
            repeated.insert(c);
    EXPECT_EQ(repeated.size(), 18u);
}

} // namespace

#include "shell/ui/sISO639ComboBox.h"

#include "shell/ISO639.h"
#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

namespace {

TEST(sISO639ComboBox, HoldsTheWholeTableAsADropDownList)
{
    TsISO639ComboBox box;
    EXPECT_FALSE(box.isEditable());
    ASSERT_EQ(box.count(), ISO639LanguageCount);
    ASSERT_EQ(box.CodeItems().size(), ISO639LanguageCount);
    EXPECT_EQ(box.itemText(0), QStringLiteral("Abkhazian"));
    EXPECT_EQ(box.CodeItems()[0], QStringLiteral("abk"));
    box.Loaded();   // filling again replaces, not appends
    EXPECT_EQ(box.count(), ISO639LanguageCount);
}

TEST(sISO639ComboBox, CodeSelectsTheFirstRowOfThatCode)
{
    TsISO639ComboBox box;
    box.SetSelectedLanguageCode(QStringLiteral("DEU"));
    EXPECT_EQ(box.currentIndex(), ISO639IndexOfCode(QStringLiteral("deu")));
    EXPECT_EQ(box.SelectedLanguageCode(), QStringLiteral("deu"));
    EXPECT_EQ(box.SelectedLanguage(), QStringLiteral("German"));
    EXPECT_NE(box.currentIndex(), ISO639IndexOfCode(QStringLiteral("ger")));
    box.SetSelectedLanguageCode(QStringLiteral("ast"));
    EXPECT_EQ(box.SelectedLanguage(), QStringLiteral("Asturian; Bable"));
}

TEST(sISO639ComboBox, UnknownOrEmptyCodeKeepsTheChoice)
{
    TsISO639ComboBox box;
    box.SetSelectedLanguageCode(QStringLiteral("fra"));
    for (const char* code : {"xyz", "en", ""})
        box.SetSelectedLanguageCode(QString::fromLatin1(code));
    EXPECT_EQ(box.SelectedLanguageCode(), QStringLiteral("fra"));
    box.SetSelectedLanguage(QStringLiteral("German"));   // ignored
    EXPECT_EQ(box.SelectedLanguage(), QStringLiteral("French"));
}

TEST(sISO639ComboBox, NothingChosenGivesEmptyTexts)
{
    TsISO639ComboBox box;
    box.setCurrentIndex(-1);
    EXPECT_EQ(box.SelectedLanguage(), QString());
    EXPECT_EQ(box.SelectedLanguageCode(), QString());
    box.setCurrentIndex(3);
    box.SetCodeItems({});
    EXPECT_EQ(box.SelectedLanguageCode(), QString());
}

} // namespace

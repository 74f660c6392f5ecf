#include "shell/LogPrefixes.h"

#include <gtest/gtest.h>

// Readers of the run logs (and the golden logs) find a line's layer and severity in a fixed column: the text
// after each prefix starts at the same place, and the prefix is exactly the one the log files have always had.
TEST(LogPrefixes, EachLayerPrefixHasItsTextAndColumn)
{
    const struct {
        QString (*Prefix)(const QString&);
        const char* Expected;
    } cases[] = {
        {TsError, "TS  ERROR  : x"},   {TsWarning, "TS  WARNING: x"}, {PesError, "PES ERROR  : x"},
        {PesWarning, "PES WARNING: x"}, {EsError, "ES  ERROR  : x"},   {EsWarning, "ES  WARNING: x"},
    };
    for (const auto& c : cases) {
        const QString line = c.Prefix(QStringLiteral("x"));
        EXPECT_EQ(line, QString::fromLatin1(c.Expected));
        EXPECT_EQ(line.indexOf(QLatin1Char('x')), 13) << c.Expected;
    }
    EXPECT_EQ(GeneralWarning(QStringLiteral("x")), QStringLiteral("Warning: x"));
    EXPECT_EQ(GeneralError(QStringLiteral("x")), QStringLiteral("Error: x"));
    EXPECT_EQ(TsClockWarning(QStringLiteral("x")), QStringLiteral("TS Warning: x"));
    // The text goes in as it is: placeholders filled before stay filled, and a '%' in it is not read again.
    EXPECT_EQ(TsError(QStringLiteral("%1 at 50%").arg(3)), QStringLiteral("TS  ERROR  : 3 at 50%"));
}

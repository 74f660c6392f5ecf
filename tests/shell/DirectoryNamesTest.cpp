#include "shell/DirectoryNames.h"

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(DirectoryNames, ReceivedFileGivesItsFolderWithTrailingSeparator)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.ts", {1});
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(TDirectoryNames::ReceptFileDir({}, Q(dir / "a.ts"), false), Q(dir.Path()) + "/");
    EXPECT_EQ(TDirectoryNames::ReceptFileDir(QStringLiteral("/old"), Q(dir / "sub"), false), Q(dir / "sub"));
    EXPECT_EQ(TDirectoryNames::ReceptFileDir(QStringLiteral("/old"), Q(dir / "sub"), true),
              QStringLiteral("/old;") + Q(dir / "sub"));
    EXPECT_EQ(TDirectoryNames::ReceptFileDir({}, Q(dir / "sub"), true), Q(dir / "sub"));
}

TEST(DirectoryNames, DialogStartsOnTheTextOrInitialDir)
{
    testsupport::TempDir dir;
    const QString existing = Q(dir.Path());
    EXPECT_EQ(TDirectoryNames::DialogStartFolder({}, existing), existing);
    EXPECT_EQ(TDirectoryNames::DialogStartFolder(existing, QStringLiteral("/nonexistent")), existing);
    EXPECT_EQ(TDirectoryNames::DialogStartFolder(Q(dir / "gone"), existing), QString());
    EXPECT_EQ(TDirectoryNames::DialogStartFolder({}, {}), QString());
}

TEST(DirectoryNames, LongNamesSkipEntriesThatDoNotExist)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "one");
    std::filesystem::create_directory(dir / "two");
    const QString one = Q(std::filesystem::canonical(dir / "one"));
    const QString two = Q(std::filesystem::canonical(dir / "two"));
    EXPECT_EQ(TDirectoryNames::LongNames(Q(dir / "one/../one"), false), one);
    EXPECT_EQ(TDirectoryNames::LongNames(Q(dir / "one") + ";" + Q(dir / "gone") + ";" + Q(dir / "two"), true),
              one + ";" + two);
    EXPECT_EQ(TDirectoryNames::ShortNames(Q(dir / "gone"), false), QString());
}

} // namespace

/*
 * Checks the life of a run's private folder: it is created under a given parent with an owner-only
 * mode and a name of its own, and it is removed together with its contents when the object goes
 * out of scope.
 */
#include "media/RunFolder.h"

#include "platform/FailureText.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(RunFolder, IsPrivateAndGoesWithEverythingInIt)
{
    testsupport::TempDir dir;
    // Declared outside the inner block because the path must still be known after the folder
    // object is destroyed.
    QString path;
    {
        TRunFolder folder;
        ASSERT_TRUE(folder.Create(Q(dir.Path()), QStringLiteral("remux")));
        path = folder.Path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("tevaro-remux-"));
        EXPECT_EQ(fs::status(path.toStdString()).permissions() & fs::perms::all, fs::perms::owner_all);
        testsupport::WriteFileBytes(fs::path(folder.FilePath("x.264").toStdString()), {1});
        TRunFolder second;
        ASSERT_TRUE(second.Create(Q(dir.Path()), QStringLiteral("remux")));
        EXPECT_NE(second.Path(), path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(Q(dir.Path())).isEmpty());
    TRunFolder nowhere;
    EXPECT_FALSE(nowhere.Create(Q(dir / "missing"), QStringLiteral("remux")));
    EXPECT_FALSE(FailureText(nowhere.Failure()).isEmpty());
}

} // namespace

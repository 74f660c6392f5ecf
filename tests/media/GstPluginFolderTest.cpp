/*
 * Tests TGstPluginFolder on real files below a temporary directory. The fixture points the XDG
 * data and cache variables there, so the user's plugin folder and the registry cache both lie
 * inside it. Each test makes its files, calls the folder object and looks at the disk again. The
 * constructor's argument tells whether to act as root, in which case every change is refused.
 */
#include "media/GstPluginFolder.h"

#include "platform/FailureText.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class GstPluginFolderTest : public ::testing::Test {
protected:
    // The variables hold for the whole process and must be set before a folder object is used.
    // GST_REGISTRY is removed because GStreamer lets it override the registry's place in the cache
    // directory.
    void SetUp() override
    {
        root_ = QString::fromStdString(dir_.Path().string());
        ::setenv("XDG_DATA_HOME", (root_ + "/data").toLocal8Bit().constData(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ + "/cache").toLocal8Bit().constData(), 1);
        ::unsetenv("GST_REGISTRY");
    }
    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
    }
    // Parent folders are made first, as QFile does not create them. The file is closed on return,
    // so its content is on disk. An ASSERT cannot be used here because the function returns a
    // value.
    QString Make(const QString& Name, const QByteArray& Content) const
    {
        const QString path = root_ + QLatin1Char('/') + Name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Content);
        return path;
    }
    testsupport::TempDir dir_;
    QString root_;
};

// The literal is split because E is a hexadecimal digit and would otherwise be read as part of
// \x7f. The first four bytes are the ELF magic.
const QByteArray SharedObject = QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(100, 'x');

TEST_F(GstPluginFolderTest, RegisteringCopiesAPluginIntoTheUsersFolder)
{
    const QString plugin = Make(QStringLiteral("downloads/libgstexample.so"), SharedObject);
    TGstPluginFolder folder(false);
    ASSERT_TRUE(folder.RegisterFilterFile(plugin)) << FailureText(folder.Failure()).toStdString();
    const QString copy = root_ + QStringLiteral("/data/gstreamer-1.0/plugins/libgstexample.so");
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), SharedObject);
    EXPECT_TRUE(QFileInfo(plugin).exists()) << "the source stays";
    EXPECT_TRUE(TGstPluginFolder::InUserPluginFolder(copy));
    // Both files have the same name and content, so only the place decides.
    EXPECT_FALSE(TGstPluginFolder::InUserPluginFolder(plugin));
}

TEST_F(GstPluginFolderTest, WhatIsNoSharedObjectIsNotRegistered)
{
    // The name ends in .so, so the refusal must come from the content.
    const QString text = Make(QStringLiteral("notes.so"), "just text");
    TGstPluginFolder folder(false);
    EXPECT_FALSE(folder.RegisterFilterFile(text));
    EXPECT_FALSE(FailureText(folder.Failure()).isEmpty());
    EXPECT_FALSE(folder.RegisterFilterFile(root_ + QStringLiteral("/missing.so")));
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/data/gstreamer-1.0/plugins/notes.so")));
}

TEST_F(GstPluginFolderTest, UnregisteringRemovesOnlyFromTheUsersFolder)
{
    const QString elsewhere = Make(QStringLiteral("system/libgstcore.so"), SharedObject);
    // This also creates the plugins folder. The path below climbs three levels from there, through
    // gstreamer-1.0 and data to the root, and so really reaches system/libgstcore.so.
    const QString own = Make(QStringLiteral("data/gstreamer-1.0/plugins/libgstmine.so"), SharedObject);
    TGstPluginFolder folder(false);
    EXPECT_FALSE(folder.UnregisterFilterFile(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    // A path that only leads out of the folder is not in it.
    EXPECT_FALSE(folder.UnregisterFilterFile(root_ + QStringLiteral("/data/gstreamer-1.0/plugins/../../../system/libgstcore.so")));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(folder.UnregisterFilterFile(own));
    EXPECT_FALSE(QFileInfo::exists(own));
}

TEST_F(GstPluginFolderTest, BruteForceRemovesTheRegistryCache)
{
    // Only the registry file may go; its neighbour in the same folder stays.
    const QString cache = Make(QStringLiteral("cache/gstreamer-1.0/registry.x86_64.bin"), "cache");
    const QString other = Make(QStringLiteral("cache/gstreamer-1.0/other.txt"), "keep");
    TGstPluginFolder folder(false);
    EXPECT_TRUE(folder.RemoveRegistryCache());
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_FALSE(folder.RemoveRegistryCache()) << "nothing left to remove";
}

TEST_F(GstPluginFolderTest, NothingIsDoneAsRoot)
{
    // The same kinds of file are accepted or removed in the tests above, so the refusals here come
    // from the root flag alone.
    const QString plugin = Make(QStringLiteral("libgstexample.so"), SharedObject);
    const QString own = Make(QStringLiteral("data/gstreamer-1.0/plugins/libgstmine.so"), SharedObject);
    const QString cache = Make(QStringLiteral("cache/gstreamer-1.0/registry.x86_64.bin"), "cache");
    TGstPluginFolder folder(true);
    EXPECT_FALSE(folder.RegisterFilterFile(plugin));
    EXPECT_FALSE(folder.UnregisterFilterFile(own));
    EXPECT_FALSE(folder.RemoveRegistryCache());
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/data/gstreamer-1.0/plugins/libgstexample.so")));
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(cache));
}

} // namespace

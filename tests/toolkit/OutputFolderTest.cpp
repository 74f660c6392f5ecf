#include "toolkit/OutputFolder.h"
#include "toolkit/OutputFile.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

std::vector<std::string> Tree(const fs::path& Root)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Root))
        names.push_back(fs::relative(e.path(), Root).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFolder, WhatTheWriterMadeReplacesItsNamesakesOnlyOnCommit)
{
    testsupport::TempDir dir;
    const fs::path disc = dir / "disc";
    fs::create_directories(disc / "BDMV" / "old");
    testsupport::WriteFileBytes(disc / "notes.txt", {'n'});
    TOutputFolder folder;
    ASSERT_TRUE(folder.Create(disc.string() + "/"));
    EXPECT_EQ(fs::path(folder.Path()).parent_path(), dir.Path());
    fs::create_directories(fs::path(folder.Path()) / "BDMV" / "STREAM");
    testsupport::WriteFileBytes(fs::path(folder.Path()) / "BDMV" / "index.bdmv", {'i'});
    fs::create_directories(fs::path(folder.Path()) / "CERTIFICATE");
    // Until then the user's folder is as it was.
    EXPECT_EQ(Tree(disc), (std::vector<std::string>{"BDMV", "BDMV/old", "notes.txt"}));
    ASSERT_TRUE(folder.Commit(true)) << folder.Failure().Why;
    EXPECT_EQ(Tree(disc), (std::vector<std::string>{"BDMV", "BDMV/STREAM", "BDMV/index.bdmv", "CERTIFICATE", "notes.txt"}));
    EXPECT_EQ(Tree(dir.Path()).size(), Tree(disc).size() + 1) << "nothing is left beside the folder";
}

TEST(OutputFolder, AMissingTargetIsTheWholeFolderAndAnEmptyOrDiscardedOneLeavesNothing)
{
    testsupport::TempDir dir;
    {
        TOutputFolder folder;
        ASSERT_TRUE(folder.Create((dir / "new").string()));
        testsupport::WriteFileBytes(fs::path(folder.Path()) / "a", {'a'});
        ASSERT_TRUE(folder.Commit(true));
    }
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"new", "new/a"}));
    {
        TOutputFolder empty;
        ASSERT_TRUE(empty.Create((dir / "empty").string()));
        EXPECT_FALSE(empty.Commit(true));
        EXPECT_EQ(empty.Failure().Why, (dir / "empty").string() + " is empty");
        TOutputFolder dropped;
        ASSERT_TRUE(dropped.Create((dir / "dropped").string()));
        testsupport::WriteFileBytes(fs::path(dropped.Path()) / "a", {'a'});
    }
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"new", "new/a"}));
    testsupport::WriteFileBytes(dir / "file", {'f'});
    TOutputFolder onAFile;
    EXPECT_FALSE(onAFile.Create((dir / "file").string()));
}

TEST(OutputFolder, TheStagingFolderOfAKilledRunGoesWithTheNextOutputBesideIt)
{
    testsupport::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        TOutputFolder folder;
        const bool ok = folder.Create((dir / "disc").string());
        if (ok)
            testsupport::WriteFileBytes(fs::path(folder.Path()) / "half", Bytes(1000, 1));
        const char answer = ok ? '1' : '0';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(answer, '1');
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(Tree(dir.Path()).size(), 2u);
    TOutputFile later;
    ASSERT_TRUE(later.Create((dir / "other.m2ts").string()));
    ASSERT_TRUE(later.Commit());
    EXPECT_EQ(Tree(dir.Path()), std::vector<std::string>{"other.m2ts"});
}

} // namespace

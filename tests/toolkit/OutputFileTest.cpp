/*
 * Checks TOutputFile on real files: bytes go to a hidden temporary beside the target, and the
 * target changes only when Commit succeeds. The usual path through a test is Create or Reserve,
 * then writes, then Commit or Discard, followed by a look at both the target's bytes and the
 * complete list of names in the folder, so that a temporary left behind shows up. Devices and
 * pipes take the other path and are written in place. Failures are provoked with planted links, a
 * full device, a small file system and a killed child process, and the first reason given has to
 * survive what follows it.
 */
#include "toolkit/OutputFile.h"
#include "toolkit/TSPacketWriter.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

// Each test gets a fixture object of its own and with it a new folder. Names() lists the whole
// folder, so an expected list must hold everything the test put there, in alphabetical order.
class OutputFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }
    std::vector<std::string> Names() const { return testsupport::FolderNames(dir_.Path()); }
};

// A source has to be recognised as a file and not by the spelling of its name, since all the
// targets below lead to the same bytes.
TEST_F(OutputFileTest, NoNameOfASourceIsEverWritten)
{
    testsupport::WriteFileBytes(dir_ / "rec.ts", Bytes(1000, 0x47));
    // The folder is needed for the path through "..", which resolves only if "sub" exists.
    fs::create_directory(dir_ / "sub");
    fs::create_hard_link(dir_ / "rec.ts", dir_ / "hardlink.ts");
    fs::create_symlink(dir_ / "rec.ts", dir_ / "symlink.ts");
    struct Case {
        const char* Why;
        std::string Target;
    };
    const Case cases[] = {
        {"its own name", Path("rec.ts")},   {"through ..", Path("sub/../rec.ts")}, {"through .", Path("./rec.ts")},
        {"a hard link", Path("hardlink.ts")}, {"a symbolic link", Path("symlink.ts")},
    };
    for (const Case& c : cases) {
        TOutputFile output;
        // The source is made known before the target is checked; without it the output would have
        // nothing to compare the target with.
        output.AddSource(Path("rec.ts"));
        EXPECT_FALSE(output.CheckTarget(c.Target).empty()) << c.Why;
        EXPECT_FALSE(output.Create(c.Target)) << c.Why;
        EXPECT_NE(output.Failure().Why.find("is the source file"), std::string::npos) << c.Why << ": " << output.Failure().Why;
        // After a refused Create there is nothing to put in place, and Commit has to say so
        // instead of reporting success.
        EXPECT_FALSE(output.Commit()) << c.Why;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "rec.ts"), Bytes(1000, 0x47));
    EXPECT_EQ(Names(), (std::vector<std::string>{"hardlink.ts", "rec.ts", "sub", "symlink.ts"}));
}

TEST_F(OutputFileTest, TheTargetTakesTheNewBytesOnlyWhenCommittedAndKeepsItsMode)
{
    testsupport::WriteFileBytes(dir_ / "out.ts", Bytes(10, 1));
    ::chmod(Path("out.ts").c_str(), 0640);
    TOutputFile output;
    ASSERT_TRUE(output.Create(Path("out.ts")));
    EXPECT_TRUE(output.Write("abc", 3));
    // Meanwhile the former file is untouched and the new bytes stand under a hidden name beside it.
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "out.ts"), Bytes(10, 1));
    // Until the commit FileName() gives the temporary, which stands in the target's own folder and
    // carries the process id that TemporaryOwner reads back.
    EXPECT_EQ(fs::path(output.FileName()).parent_path(), dir_.Path());
    EXPECT_EQ(TOutputFile::TemporaryOwner(output.FileName()), ::getpid()) << output.FileName();
    EXPECT_EQ(output.Size(), 3);
    ASSERT_TRUE(output.Commit());
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "out.ts"), (Bytes{'a', 'b', 'c'}));
    // The 0640 set above must come from the former file: a newly made file would take its mode
    // from the process's defaults.
    EXPECT_EQ(fs::status(dir_ / "out.ts").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.ts"});
    // From the commit on, the same call gives the target's name.
    EXPECT_EQ(output.FileName(), Path("out.ts"));
}

// Covers both ways to give up an output: an explicit Discard, and an object destroyed without a
// commit. The inner block ends before the checks so that both destructors have run by then.
TEST_F(OutputFileTest, AnOutputNeverCommittedLeavesTheFormerFileAlone)
{
    testsupport::WriteFileBytes(dir_ / "out.ts", Bytes(10, 1));
    {
        TOutputFile discarded;
        ASSERT_TRUE(discarded.Create(Path("out.ts")));
        discarded.Write("abc", 3);
        discarded.Discard();
        TOutputFile dropped;
        ASSERT_TRUE(dropped.Create(Path("new.ts")));
        dropped.Write("abc", 3);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"out.ts"});
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "out.ts"), Bytes(10, 1));
}

// A commit puts a regular file in place of the link itself. Writing through the link would change
// "victim", or bring "nowhere" into being in the dangling case, and both are checked at the end.
TEST_F(OutputFileTest, APlantedLinkIsReplacedNeverFollowed)
{
    testsupport::WriteFileBytes(dir_ / "victim", Bytes(5, 7));
    fs::create_symlink(dir_ / "victim", dir_ / "out.ts");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.ts");
    for (const char* name : {"out.ts", "dangling.ts"}) {
        TOutputFile output;
        ASSERT_TRUE(output.Create(Path(name))) << output.Failure().Why;
        output.Write("new", 3);
        ASSERT_TRUE(output.Commit()) << output.Failure().Why;
        EXPECT_FALSE(fs::is_symlink(dir_ / name)) << name;
        EXPECT_EQ(testsupport::ReadFileBytes(dir_ / name), (Bytes{'n', 'e', 'w'})) << name;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "victim"), Bytes(5, 7));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(OutputFileTest, ALinkPlantedAtTheTemporaryNameIsNeverOpened)
{
    // Whoever guesses a temporary name can only make the output take another; a temporary swapped for a
    // link after it was made is refused at the end.
    testsupport::WriteFileBytes(dir_ / "victim", Bytes(5, 7));
    TOutputFile output;
    ASSERT_TRUE(output.Create(Path("out.ts")));
    output.Write("abc", 3);
    // The bytes are flushed first, so the temporary is complete when it is swapped and the commit
    // has no other reason to fail.
    ASSERT_TRUE(output.Flush());
    const std::string temporary = output.FileName();
    // From here on the temporary's name leads to "victim". Commit has to notice that the name no
    // longer stands for the file it made, and must neither put the link in the target's place nor
    // touch what it points to.
    fs::remove(temporary);
    fs::create_symlink(dir_ / "victim", temporary);
    EXPECT_FALSE(output.Commit());
    EXPECT_NE(output.Failure().Why.find("replaced"), std::string::npos) << output.Failure().Why;
    EXPECT_FALSE(fs::exists(dir_ / "out.ts"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "victim"), Bytes(5, 7));
}

TEST_F(OutputFileTest, AFolderAndAMissingFolderAreRefusedWithTheirReason)
{
    fs::create_directory(dir_ / "folder.ts");
    // The reason must be the system's own text for the error, so the expected message is built
    // with strerror and not written out.
    const std::pair<std::string, int> cases[] = {{Path("folder.ts"), EISDIR}, {Path("missing/a.ts"), ENOENT}};
    for (const auto& [target, error] : cases) {
        TOutputFile output;
        EXPECT_FALSE(output.Create(target)) << target;
        EXPECT_EQ(output.Failure().Why, "Cannot create " + target + ": " + std::strerror(error));
    }
    EXPECT_EQ(TOutputFile().CheckTarget(""), "No file name given");
}

// /dev/full accepts being opened and fails writes with ENOSPC, which gives a full device without
// filling one.
TEST_F(OutputFileTest, TheFirstFailureOfAFullDeviceStaysAndTheDeviceIsKept)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TOutputFile output;
    ASSERT_TRUE(output.Create("/dev/full"));
    // A device has no temporary: replacing it at the commit would leave a regular file in its
    // place.
    EXPECT_TRUE(output.InPlace());
    const std::vector<char> block(100'000, 'x');
    EXPECT_FALSE(output.Write(block.data(), block.size()));
    // Neither a failure reported later nor the refused write and commit after it may replace the
    // first reason, which is the one checked below.
    output.SetFailed("a later failure");
    EXPECT_FALSE(output.Write("abc", 3));
    EXPECT_FALSE(output.Commit());
    EXPECT_EQ(output.Failure().Why, std::string("Cannot write /dev/full: ") + std::strerror(ENOSPC));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Runs Body in a child process; its exit status.
template <typename F>
int InChild(F Body)
{
    const pid_t pid = ::fork();
    // _exit ends the child without running destructors or exit handlers, so the copy of the test's
    // objects in the child does not clean up the folder that the parent still uses.
    if (pid == 0)
        ::_exit(Body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status has 8 bits, so Body should return less than 128 to stay apart from a death by
    // signal: SIGKILL, for instance, comes back as 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Makes Folder a tmpfs of 64 KiB that only this process (a child of the test) sees: in a mount namespace of its
// own, which a privileged process makes directly and any other through a user namespace of its own. False when
// the system allows neither.
bool MountSmallFileSystem(const fs::path& Folder)
{
    // Both ids are read before the namespaces change, because in a new user namespace without a
    // mapping they no longer show the real values.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto put = [](const char* File, const std::string& Text) {
            const int fd = ::open(File, O_WRONLY | O_CLOEXEC);
            // A partial write counts as a failure, since the kernel takes a mapping in a single
            // write.
            const bool ok = fd >= 0 && ::write(fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        // The order matters: an unprivileged process may write gid_map only after setgroups has
        // been denied. The mapping "0 1000 1" would make user 1000 outside appear as user 0
        // inside, for one id.
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Nothing of it may reach the test's own namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

TEST_F(OutputFileTest, AFullFileSystemFailsTheOutputAndKeepsTheFormerFile)
{
    // A small file system, filled by the output; a file size limit where no file system can be mounted, which
    // fails the same writes. Written behind, the failure shows at a later write: the writes go on until then.
    const fs::path mount = dir_ / "small";
    fs::create_directory(mount);
    const fs::path target = mount / "out.ts";
    // The result and the way it was reached share one exit status: the low values name the outcome
    // and 0x40 marks a mounted file system. 0x42, for example, means that the writes did not fail
    // on a full tmpfs.
    enum Outcome { Passed, NotMade, NotFailed, WrongReason, FormerFileChanged, TemporaryLeft, Mounted = 0x40 };
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "written behind" : "written in place");
        // All of this runs in a child because the mount namespace, the ignored signal and the size
        // limit would otherwise stay with the test process and its later tests.
        const int status = InChild([&] {
            const bool mounted = MountSmallFileSystem(mount);
            if (!mounted) {
                // By default SIGXFSZ kills a process that exceeds the limit; when it is ignored,
                // the write returns EFBIG instead.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int how = mounted ? Mounted : 0;
            // The former file is made after the mount, as the mount hides whatever the folder held
            // before.
            testsupport::WriteFileBytes(target, Bytes(10, 1));
            TOutputFile output;
            output.SetWriteBehind(behind);
            if (!output.Create(target.string()))
                return how | NotMade;
            const std::vector<char> block(16 * 1024, 'x');
            bool failed = false;
            // 256 blocks of 16 KiB are 4 MiB against a limit of 64 KiB, which leaves a writing
            // thread many further writes at which its failure can be reported.
            for (int i = 0; i < 256 && !failed; ++i)
                failed = !output.Write(block.data(), block.size());
            if (!failed || output.Commit())
                return how | NotFailed;
            const int error = mounted ? ENOSPC : EFBIG;
            if (output.Failure().Why != "Cannot write " + target.string() + ": " + std::strerror(error))
                return how | WrongReason;
            if (testsupport::ReadFileBytes(target) != Bytes(10, 1))
                return how | FormerFileChanged;
            // The output object still exists here, so the temporary must have gone with the
            // failure or the refused commit and not with the destructor.
            return how | (testsupport::FolderNames(mount) == std::vector<std::string>{"out.ts"} ? Passed : TemporaryLeft);
        });
        static const char* const Outcomes[] = {"passed", "not made", "not failed", "failed for another reason",
                                               "former file changed", "temporary left"};
        // A child killed by a signal keeps its 128 when the flag is removed, so it falls outside
        // the six texts and is reported as having ended otherwise.
        const int outcome = status & ~Mounted;
        EXPECT_EQ(outcome, Passed) << (outcome < 6 ? Outcomes[outcome] : "child ended otherwise") << " with "
                                   << ((status & Mounted) ? "a full tmpfs" : "a file size limit");
        if (!(status & Mounted) && behind)
            std::cout << "[ NOTE     ] no file system could be mounted: a file size limit stood in for a full one\n";
    }
}

TEST_F(OutputFileTest, WrittenBehindTheFileHoldsTheBytesOfEveryWriteInTheirOrder)
{
    // Writes of every size around the blocks the writing thread takes, some larger than a block, with sizes
    // and read-backs asked for in between, as the demultiplexer asks for them.
    TOutputFile output;
    // The mode is chosen before Create, as in the test above.
    output.SetWriteBehind(true);
    ASSERT_TRUE(output.Create(Path("out.264")));
    std::vector<uint8_t> expected;
    // A fixed seed makes the bytes the same in each run. The top byte of each step is used because
    // the low bits of such a generator repeat after short periods.
    uint32_t seed = 71;
    const size_t sizes[] = {1, 188, 65'536, 300'000, 1'048'575, 1'048'576, 1'048'577, 2'500'000, 7, 700'000};
    // One round adds up to 6,711,460 bytes, no multiple of 1 MiB, so the later rounds meet the
    // same sizes at other offsets within a block.
    for (int round = 0; round < 3; ++round)
        for (const size_t size : sizes) {
            std::vector<uint8_t> chunk(size);
            for (uint8_t& b : chunk)
                b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
            ASSERT_TRUE(output.Write(chunk.data(), chunk.size()));
            expected.insert(expected.end(), chunk.begin(), chunk.end());
            // The size has to include bytes that the writing thread has not yet put into the file.
            ASSERT_EQ(output.Size(), static_cast<int64_t>(expected.size()));
            if (size == 7) {
                // The frame before the last one, read back as a damaged AC-3 frame repeats it.
                uint8_t back[188];
                // 195 is 188 + 7: the read skips the 7 bytes just written and returns the last 188
                // of the 2,500,000 before them. They may still be waiting to be written, so ReadAt
                // has to deliver them all the same.
                ASSERT_TRUE(output.ReadAt(static_cast<int64_t>(expected.size()) - 195, back, sizeof back));
                EXPECT_TRUE(std::equal(back, back + sizeof back, expected.end() - 195));
            }
        }
    ASSERT_TRUE(output.Commit(true)) << output.Failure().Why;
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "out.264"), expected);
}

TEST_F(OutputFileTest, APipeIsWrittenAsItIsAndOneNobodyReadsIsRefused)
{
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        TOutputFile output;
        // Create has to return with a reason here; an ordinary blocking open would wait for a
        // reader that does not come.
        EXPECT_FALSE(output.Create(fifo));
        EXPECT_EQ(output.Failure().Why, "Cannot create " + fifo + ": no process reads the pipe");
    }
    std::string received;
    std::thread reader([&] {
        // Opening the pipe blocks until a writer appears, and the loop ends when the last writer
        // closes it and read returns 0.
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[64];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    });
    // The reader may not be there yet.
    auto output = std::make_unique<TOutputFile>();
    // Tries for up to 500 * 10 ms = 5 s. Each try takes a new object, because a failed one keeps
    // its first failure.
    for (int i = 0; i < 500 && !output->Create(fifo); ++i) {
        output = std::make_unique<TOutputFile>();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(output->InPlace()) << output->Failure().Why;
    EXPECT_TRUE(output->Write("through", 7));
    // The output object outlives the join below, so the pipe must be closed by the end of the
    // commit; otherwise the reader would wait for more data and the join would not return.
    EXPECT_TRUE(output->Commit());
    reader.join();
    EXPECT_EQ(received, "through");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

TEST_F(OutputFileTest, TheHalfFileOfAKilledRunGoesWithTheNextOutputInItsFolder)
{
    // The pipe tells the parent when the child's half file is really there, so no waiting time has
    // to be guessed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        TOutputFile output;
        const std::vector<char> block(100'000, 'x');
        // Without the flush the child could report success while its bytes are still in its own
        // memory.
        const bool ok = output.Create(Path("killed.ts")) && output.Write(block.data(), block.size()) && output.Flush();
        const char answer = ok ? '1' : '0';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent closed its writing end first, so a child that dies early ends this read with 0
    // bytes instead of leaving it waiting.
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, '1');
    // A live writer's temporary is nobody else's to remove.
    TOutputFile alive;
    ASSERT_TRUE(alive.Create(Path("other.ts")));
    // Two names, the child's temporary and this output's own: Create looked through the folder and
    // left the one whose process is still running.
    ASSERT_EQ(Names().size(), 2u);
    alive.Discard();

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for, so its process id is free; before that it would still exist
    // as a zombie. A kill runs no destructor, and the temporary is left behind.
    const std::vector<std::string> left = Names();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(TOutputFile::TemporaryOwner(left[0]), child) << left[0];
    EXPECT_FALSE(fs::exists(dir_ / "killed.ts"));

    // The target has another name than the killed one, so the clean-up goes by the owner in the
    // temporary's name and covers the whole folder.
    TOutputFile later;
    ASSERT_TRUE(later.Create(Path("other.ts")));
    later.Write("x", 1);
    ASSERT_TRUE(later.Commit());
    EXPECT_EQ(Names(), std::vector<std::string>{"other.ts"});
}

TEST_F(OutputFileTest, TemporaryNamesKeepTheExtensionLastAndStayWithinOneNameOfTheFileSystem)
{
    // 300 characters exceed the 255 bytes that common file systems allow for one name, so the stem
    // has to be shortened.
    const std::string longName(300, 'a');
    // Four two-byte characters stand right before the extension, where a shortened stem could end
    // inside one. The check below counts lead bytes and all non-ASCII bytes: uncut, 4 * 2 = 8
    // agree, while a lone first byte would give 2 against 1.
    const std::string umlauts = std::string(120, 'a') + std::string(70, 'b') + "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4" + ".m2ts";
    struct Case {
        std::string Target;
        std::string Extension;
    };
    // Only the last extension counts, and a dot at the start of a name begins none.
    const Case cases[] = {
        {"/r/rec.ts", ".ts"}, {"/r/rec.tar.m2ts", ".m2ts"}, {"/r/noextension", ""}, {"/r/.hidden", ""},
        {"/r/" + longName + ".ts", ".ts"}, {"/r/" + umlauts, ".m2ts"}, {"rel.mkv", ".mkv"},
    };
    for (const Case& c : cases) {
        const std::string name = TOutputFile::TemporaryNameFor(c.Target);
        const std::string last = fs::path(name).filename().string();
        EXPECT_EQ(fs::path(name).parent_path(), fs::path(c.Target).parent_path()) << name;
        EXPECT_LE(last.size(), 255u) << name;
        EXPECT_EQ(last[0], '.') << name;
        EXPECT_TRUE(last.ends_with(c.Extension)) << name;
        EXPECT_EQ(TOutputFile::TemporaryOwner(name), ::getpid()) << name;
        // No UTF-8 sequence is cut.
        EXPECT_EQ(std::count_if(last.begin(), last.end(), [](char ch) { return (ch & 0xC0) == 0xC0; }) * 2,
                  std::count_if(last.begin(), last.end(), [](char ch) { return (ch & 0x80) != 0; }))
            << name;
    }
    // A name has an owner only if it starts with a dot and carries the tag, a decimal process id
    // and six characters in lower case, followed by the end or an extension. The third name meets
    // this and gives 12; five characters, capitals, a letter as id or a bare dot at the end give
    // 0, so files of others are not taken for temporaries.
    for (const char* other : {"rec.ts", ".rec.ts.part", ".rec.tevaro-12-abcdef", "rec.tevaro-12-abcdef.ts",
                              ".rec.tevaro-x-abcdef.ts", ".rec.tevaro-12-abcde.ts", ".rec.tevaro-12-ABCDEF.ts",
                              ".rec.tevaro-12-abcdef.", "._PID_.tevaro-abc123.264"})
        EXPECT_EQ(TOutputFile::TemporaryOwner(other), other == std::string(".rec.tevaro-12-abcdef") ? 12 : 0) << other;
}

TEST_F(OutputFileTest, APacketWriterWritesExactlyTheFileThroughItsPath)
{
    // Runs with the packet buffer off and with one of 3 packets. The second run also replaces the
    // file committed by the first.
    for (const int ring : {0, 3}) {
        TOutputFile output;
        ASSERT_TRUE(output.Create(Path("packets.ts")));
        TTSPacketWriter writer;
        writer.SetPacketBufferSize(ring);
        // The writer opens the file itself through this path, so these bytes do not pass through
        // output.Write.
        writer.SetFileName(output.WritePath());
        writer.SetActive(true);
        ASSERT_TRUE(writer.Active());
        TRawPacketBuffer packet{};
        packet.Length = 188;
        for (int i = 0; i < 10; ++i) {
            packet.Data[0] = 0x47;
            packet.Data[4] = static_cast<uint8_t>(i);
            writer.WritePacket(packet, i);
        }
        // Closing comes before Size and Commit, because packets may still be held in the buffer
        // until then.
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(output.Size(), 1880);
        ASSERT_TRUE(output.Commit());
        const Bytes written = testsupport::ReadFileBytes(dir_ / "packets.ts");
        ASSERT_EQ(written.size(), 1880u) << ring;
        // Byte 4 of the tenth packet, at 188 * 9 + 4 = 1696, holds its number; a lost or reordered
        // last packet would show here.
        EXPECT_EQ(written[188 * 9 + 4], 9);
        EXPECT_EQ(Names(), std::vector<std::string>{"packets.ts"});
    }
}

// Reserve serves a writer that makes the file on its own and needs just a name for it.
TEST_F(OutputFileTest, AReservedFileMayBeMadeAnewByItsWriterAndAnEmptyOneIsRefusedWhenContentIsRequired)
{
    TOutputFile empty;
    ASSERT_TRUE(empty.Reserve(Path("empty.mkv")));
    // With true, an output without content is a failure, so a writer that produced nothing does
    // not leave an empty target behind.
    EXPECT_FALSE(empty.Commit(true));
    EXPECT_EQ(empty.Failure().Why, Path("empty.mkv") + " is empty");

    TOutputFile made;
    ASSERT_TRUE(made.Reserve(Path("made.mkv")));
    EXPECT_TRUE(made.FileName().ends_with(".mkv"));
    // The writer may delete the reserved file and make a new one under its name. Commit accepts
    // that after Reserve, while the swap for a link after Create is refused in an earlier test.
    fs::remove(made.FileName());
    testsupport::WriteFileBytes(made.FileName(), Bytes(4, 9));
    // Nothing was written through the object, so the size has to come from the file that now has
    // the name.
    EXPECT_EQ(made.Size(), 4);
    ASSERT_TRUE(made.Commit(true)) << made.Failure().Why;
    EXPECT_EQ(Names(), std::vector<std::string>{"made.mkv"});
}

TEST_F(OutputFileTest, WhatWasWrittenCanBeReadBack)
{
    TOutputFile output;
    ASSERT_TRUE(output.Create(Path("out.ac3")));
    output.Write("0123456789", 10);
    char back[4] = {};
    ASSERT_TRUE(output.ReadAt(6, back, 4));
    EXPECT_EQ(std::string(back, 4), "6789");
    // Only 2 of the 4 bytes asked for exist from position 8 on, and a short read counts as a
    // failure of the read.
    EXPECT_FALSE(output.ReadAt(8, back, 4));
    // Reading back must not move the place of the next write, and the refused read must not mark
    // the output as failed: "ab" has to follow the 9 and the commit has to succeed.
    output.Write("ab", 2);
    ASSERT_TRUE(output.Commit());
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "out.ac3"), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b'}));
}

} // namespace

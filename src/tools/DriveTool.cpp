/*
 * Finds the mounted drives that could hold recordings, tells how full they are and times writing
 * and reading on them. ListDrives works on mount text passed in; FillDriveList feeds it the
 * system's own and drops mount points that are not folders. DriveSpeedTest runs TestFile for the
 * entries of TestSizes until one gives a status of 2 or more, and deletes the files afterwards.
 * TestFile goes past the page cache where the file system takes O_DIRECT; otherwise it sets
 * Buffered, which decides how the file is reopened and when its cached pages are dropped.
 */
#include "tools/DriveTool.h"

#include "platform/NativeFileName.h"
#include "platform/SystemHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool IsRemoteType(const QString& Type)
{
    // The whole name must match, so nfs4 needs its own entry, and a FUSE type not listed here does
    // not count as remote.
    static const QStringList remote{"nfs", "nfs4", "cifs", "smb3", "smbfs", "afs", "ceph", "9p", "glusterfs",
                                    "fuse.sshfs", "fuse.davfs2", "fuse.rclone", "fuse.glusterfs"};
    return remote.contains(Type);
}

// File systems of block devices that cannot take recordings: optical discs and read-only images.
bool IsOpticalOrImageType(const QString& Type)
{
    return Type == QLatin1String("iso9660") || Type == QLatin1String("udf") || Type == QLatin1String("squashfs");
}

// "/dev/sdb1" -> "sdb": the whole disk whose removable flag counts.
QString DiskOf(const QString& Source, const QString& SysBlock)
{
    // Characters are cut from the end until a name exists under SysBlock: "sdb1" is not there,
    // "sdb" is. "nvme0n1p2" becomes "nvme0n1p", loses its "p" as well and is found as "nvme0n1".
    // If nothing matches, the result is empty and IsRemovable says false.
    QString device = QFileInfo(Source).fileName();
    while (!device.isEmpty()) {
        if (QFileInfo::exists(SysBlock + QLatin1Char('/') + device))
            return device;
        device.chop(1);
        // nvme0n1p2 and mmcblk0p1 name their partitions with a "p".
        if (device.endsWith(QLatin1Char('p')) && device.size() > 1 && device.at(device.size() - 2).isDigit())
            device.chop(1);
    }
    return {};
}

bool IsRemovable(const QString& Source, const QString& SysBlock)
{
    const QString disk = DiskOf(Source, SysBlock);
    if (disk.isEmpty())
        return false;
    QFile flag(SysBlock + QLatin1Char('/') + disk + QStringLiteral("/removable"));
    return flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1";
}

double MiBPerSecond(int64_t Bytes, int64_t Nanoseconds)
{
    // Guards the division when the clock shows no time. For example, 10,485,760 bytes in
    // 500,000,000 ns are 10 MiB in 0.5 s, which gives 20.
    if (Bytes <= 0 || Nanoseconds <= 0)
        return 0.0;
    return static_cast<double>(Bytes) / 1'048'576.0 / (static_cast<double>(Nanoseconds) / 1e9);
}

// Memory from posix_memalign has to go back through free, not delete.
struct TFreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Reads or writes all Count bytes, going on after short transfers; the bytes moved.
template <typename TTransfer>
int64_t TransferAll(int Fd, uint8_t* Buffer, int64_t Count, TTransfer Transfer)
{
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = Transfer(Fd, Buffer + done, static_cast<size_t>(Count - done));
        // A signal came before anything was moved, so the same transfer is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Both an error and the end of the file end the loop. After an error errno is still that
        // of the transfer, which TestFile checks for EINVAL.
        if (n <= 0)
            break;
        done += n;
        // Unbuffered transfers must stay aligned: an odd short one ends the test of this file.
        if (done % TDriveTool::Alignment != 0 && done < Count)
            break;
    }
    return done;
}

} // namespace

std::vector<TDriveEntry> TDriveTool::ListDrives(const QString& MountInfoText, const QString& SysBlock)
{
    std::vector<TDriveEntry> drives;
    for (const TMountEntry& m : MountEntries(MountInfoText)) {
        const bool remote = IsRemoteType(m.FileSystemType);
        const bool local = m.Source.startsWith(QLatin1String("/dev/")) && !IsOpticalOrImageType(m.FileSystemType);
        // Drops mounts without a device behind them, such as proc or tmpfs.
        if (!remote && !local)
            continue;
        TDriveEntry entry;
        entry.Root = m.MountPoint;
        entry.FileSystem = VolumeFileSystemName(m.FileSystemType);
        entry.Remote = remote;
        entry.Removable = local && IsRemovable(m.Source, SysBlock);
        // A remote mount has no volume label, so its source (server and path) takes that place in
        // the name.
        const QString label = remote ? m.Source : VolumeLabelOfSource(m.Source, QStringLiteral("/dev/disk/by-label"));
        entry.DisplayName = label.isEmpty() ? m.MountPoint : label + QStringLiteral(" (") + m.MountPoint + QLatin1Char(')');
        // A later mount at the same place covers the earlier one.
        std::erase_if(drives, [&](const TDriveEntry& d) { return d.Root == entry.Root; });
        drives.push_back(entry);
    }
    return drives;
}

std::vector<TDriveEntry> TDriveTool::FillDriveList()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<TDriveEntry> drives = ListDrives(QString::fromLocal8Bit(file.readAll()), QStringLiteral("/sys/block"));
    // Single files bound into place (a container's /etc/hosts) are no drives.
    std::erase_if(drives, [](const TDriveEntry& d) { return !QFileInfo(d.Root).isDir(); });
    return drives;
}

bool TDriveTool::DriveSpace(const QString& Root, int64_t& Free, int64_t& Size)
{
    struct statvfs v {};
    // Both are cleared first, so that a failed query leaves 0 and 0, for which UsedPercent gives
    // 0.
    Free = Size = 0;
    if (::statvfs(FileNameBytes(Root).constData(), &v) != 0)
        return false;
    // f_bavail leaves out blocks reserved for the superuser, so these count as used in
    // UsedPercent.
    Free = static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
    Size = static_cast<int64_t>(v.f_blocks) * static_cast<int64_t>(v.f_frsize);
    return true;
}

int TDriveTool::UsedPercent(int64_t Free, int64_t Size)
{
    if (Size <= 0)
        return 0;
    // Free 25 of Size 200 is 12.5 percent, which lround takes to 13, so 87 is returned. The clamp
    // holds the result in range if Free is negative or larger than Size.
    const double free = static_cast<double>(Free) * 100.0 / static_cast<double>(Size);
    return std::clamp(100 - static_cast<int>(std::lround(free)), 0, 100);
}

QString TDriveTool::TestFolder(const QString& Root)
{
    return QDir(Root).filePath(QStringLiteral("QvSpeedTest"));
}

QString TDriveTool::TestFileName(const QString& Root, int Index)
{
    return QDir(TestFolder(Root)).filePath(QStringLiteral("speedtest%1.tmp").arg(Index + 1));
}

TSpeedResult TDriveTool::DriveSpeedTest(const QString& Root)
{
    TSpeedResult result;
    const QString folder = TestFolder(Root);
    // Whatever ends the test, its files and the folder it made go again.
    const auto cleanUp = [&] {
        // Goes through all indexes, even those a broken-off test never reached: DeleteTestFile
        // takes a file that is not there as done. The files must go before the folder, since rmdir
        // fails on a folder with content.
        for (int i = 0; i < static_cast<int>(TestSizes.size()); ++i)
            DeleteTestFile(TestFileName(Root, i));
        // Only an empty folder goes: whatever else was put there stays.
        QDir().rmdir(folder);
    };
    if (!QDir().mkpath(folder)) {
        result.Status = TSpeedResult::stNoFolder;
        return result;
    }
    double readSum = 0, writeSum = 0;
    bool allTested = true;
    for (int i = 0; i < static_cast<int>(TestSizes.size()); ++i) {
        const TSpeedResult one = TestFile(TestFileName(Root, i), TestSizes[static_cast<size_t>(i)]);
        readSum += one.ReadSpeed;
        writeSum += one.WriteSpeed;
        result.Buffered = result.Buffered || one.Buffered;
        // Status ends up as that of the last file tested, while Buffered stays true once one file
        // needed it.
        result.Status = one.Status;
        Wait(500);
        if (one.Status >= 2) {
            allTested = false;
            break;
        }
    }
    if (allTested) {
        // A plain mean of the speeds per file, whatever their sizes: with two files, 100 and 50
        // MiB/s give 75. After a broken-off test no average is set.
        result.ReadSpeed = readSum / static_cast<double>(TestSizes.size());
        result.WriteSpeed = writeSum / static_cast<double>(TestSizes.size());
    }
    Wait(1000);
    cleanUp();
    return result;
}

TSpeedResult TDriveTool::TestFile(const QString& FileName, int64_t Size)
{
    TSpeedResult result;
    // Unbuffered transfers take whole sectors from an aligned buffer: the size is rounded up.
    const int64_t size = std::max<int64_t>(Alignment, (Size + Alignment - 1) / Alignment * Alignment);
    void* memory = nullptr;
    if (::posix_memalign(&memory, Alignment, static_cast<size_t>(size)) != 0) {
        result.Status = TSpeedResult::stNothingWritten;
        return result;
    }
    const std::unique_ptr<uint8_t, TFreeDeleter> buffer(static_cast<uint8_t*>(memory));
    // Random bytes hardly compress, so a file system that compresses still has to store about the
    // full size. The buffer is filled before the clock starts.
    for (int64_t i = 0; i < size; ++i)
        buffer.get()[i] = static_cast<uint8_t>(QRandomGenerator::global()->bounded(255));

    // exists() follows links and is false for one whose target is missing, hence the second
    // question.
    if (QFileInfo(FileName).exists() || QFileInfo(FileName).isSymLink()) {
        if (!DeleteTestFile(FileName)) {
            result.Status = TSpeedResult::stNotDeleted;
            return result;
        }
    }
    const QByteArray name = FileNameBytes(FileName);
    // O_NOFOLLOW makes the open fail if the name is a link. O_DSYNC lets each write return only
    // when its data has reached the device, so that the time is not just that of filling memory.
    const int writeFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_DSYNC;
    int fd = ::open(name.constData(), writeFlags | O_DIRECT, 0600);
    if (fd < 0 && errno == EINVAL) {
        result.Buffered = true;
        fd = ::open(name.constData(), writeFlags, 0600);
    }
    if (fd < 0) {
        result.Status = TSpeedResult::stNothingWritten;
        return result;
    }
    QElapsedTimer clock;
    clock.start();
    int64_t written = TransferAll(fd, buffer.get(), size, [](int f, uint8_t* p, size_t n) { return ::write(f, p, n); });
    if (written < size && written == 0 && !result.Buffered && errno == EINVAL) {
        // Some file systems accept O_DIRECT at open and refuse it at the first write.
        result.Buffered = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
        // The refused attempt is kept out of the measured time.
        clock.restart();
        written = TransferAll(fd, buffer.get(), size, [](int f, uint8_t* p, size_t n) { return ::write(f, p, n); });
    }
    ::fdatasync(fd);
    // Taken after fdatasync, so that the flush counts as writing time.
    result.WriteSpeed = MiBPerSecond(written, clock.nsecsElapsed());
    // Pages still in memory would make the later read measure the cache instead of the drive. Only
    // pages already written back can be dropped, so this has to follow fdatasync.
    if (result.Buffered)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    if (written <= 0) {
        result.Status = TSpeedResult::stNothingWritten;
        return result;
    }
    Wait(500);

    int64_t read = 0;
    fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (result.Buffered ? 0 : O_DIRECT));
    if (fd >= 0) {
        if (result.Buffered)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        clock.restart();
        // Asks for what was written, not for size, so a short write can still be followed by a
        // complete read. This also overwrites the random bytes in the buffer.
        read = TransferAll(fd, buffer.get(), written, [](int f, uint8_t* p, size_t n) { return ::read(f, p, n); });
        result.ReadSpeed = MiBPerSecond(read, clock.nsecsElapsed());
        ::close(fd);
    }
    const bool writeComplete = written == size;
    const bool readComplete = read == written;
    // If the file could not be opened for reading, read is still 0 and the read counts as short.
    result.Status = writeComplete && readComplete ? TSpeedResult::stComplete
                  : writeComplete                 ? TSpeedResult::stReadShort
                  : readComplete                  ? TSpeedResult::stWriteShort
                                                  : TSpeedResult::stBothShort;
    return result;
}

void TDriveTool::Wait(int Milliseconds) const
{
    // The pauses are left to the owner's callback; without one the test runs on at once.
    if (OnWait)
        OnWait(Milliseconds);
}

bool TDriveTool::DeleteTestFile(const QString& FileName)
{
    const QByteArray name = FileNameBytes(FileName);
    struct stat st {};
    // lstat looks at the link itself, so a link with a missing target is still found and removed.
    // Failures other than ENOENT give false.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    // unlink removes a link itself, never what it points to.
    return ::unlink(name.constData()) == 0;
}

#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// A drive as the disk tool lists it: a mounted file system that can hold recordings.
struct TDriveEntry {
    QString Root;         // the mount point
    QString DisplayName;  // label and mount point
    QString FileSystem;   // as the volume information names it ("NTFS", "FAT32", "ext4")
    bool Removable = false;
    bool Remote = false;
};

// The outcome of a speed test. Speeds in MB/s (1 MB = 1,048,576 bytes).
struct TSpeedResult {
    enum : int {
        stComplete = 0,
        stNotFinished = 1,
        stNoFolder = 2,
        stNotDeleted = 3,
        stBothShort = 10,
        stReadShort = 11,
        stWriteShort = 12,
        stNothingWritten = 13,
    };
    double ReadSpeed = 0;
    double WriteSpeed = 0;
    int Status = stNotFinished;
    // The file system refused unbuffered access: written with a flush and read after the cache was dropped.
    bool Buffered = false;
};

// The disk tool's engine: the drives (mount points: fixed, removable and network file systems; pseudo,
// memory and optical file systems are left out), their space, and a write and read test that bypasses the
// page cache with four temporary files in a folder "QvSpeedTest" of the drive's root, removed afterwards
// whatever happens.
class TDriveTool {
public:
    static constexpr int Alignment = 4096;

    // The sizes of the four test files, tested in this order.
    std::array<int64_t, 4> TestSizes{32'000'000, 64'000'000, 16'000'000, 48'000'000};
    // Waits between the steps (the host's pause); not set: no wait.
    std::function<void(int Milliseconds)> OnWait;

    // The drives of a mountinfo text; a device's removable flag is read from SysBlock/<device>/removable.
    static std::vector<TDriveEntry> ListDrives(const QString& MountInfoText, const QString& SysBlock);
    // The drives of this system.
    static std::vector<TDriveEntry> FillDriveList();
    // Free and total bytes of the file system at Root; false when they cannot be had.
    static bool DriveSpace(const QString& Root, int64_t& Free, int64_t& Size);
    // The used share in percent; 0 for a size of 0.
    static int UsedPercent(int64_t Free, int64_t Size);
    static QString TestFolder(const QString& Root);
    static QString TestFileName(const QString& Root, int Index);

    TSpeedResult DriveSpeedTest(const QString& Root);
    TSpeedResult TestFile(const QString& FileName, int64_t Size);

private:
    void Wait(int Milliseconds) const;
    static bool DeleteTestFile(const QString& FileName);
};

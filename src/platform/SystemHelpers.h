#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// $XDG_CONFIG_HOME and $XDG_DATA_HOME, or their defaults below $HOME (a relative setting is ignored, as
// the base-directory rules say); empty when neither is known.
QString XdgConfigHome();
QString XdgDataHome();

// The folder the program keeps its data folder in ("<this>/Quorvin/Tevaro"): the user's own data folder,
// so that no other user can change the files the program reads and runs. Empty when it cannot be found.
QString CommonAppDataFolder();
// The running executable and its folder (the folder with a trailing "/").
QString ProgramFile();
QString ProgramFolder();

// The size text of the Windows shell: "532 bytes", "1.30 KB", "22.9 KB", "117 MB", "0.97 MB": three
// significant digits, truncated, units of 1024; the decimal point of the locale.
QString FormatByteSize(int64_t bytes, const QLocale& locale = QLocale());
// The size of PacketCount packets of PacketSize bytes: "940 B" below 1 KiB, else KiB ("1.1 KB"), MiB from
// 1 MiB on and GiB above 1 GiB ("1.0 MB", "2.5 GB"), one decimal with the decimal point of the locale.
QString PacketsToSizeText(int64_t PacketCount, int PacketSize, const QLocale& locale = QLocale());
// The path with a separator at its end; an empty path stays empty.
QString AddTrailingBackslash(const QString& path);
// The path with its links resolved, also for a file that does not exist yet (through its folder), so that
// two names of one file compare equal.
QString CanonicalPath(const QString& Path);
// True for an existing regular file that the user may run.
bool IsExecutableFile(const QString& Path);
// The local time now as day counts since 1899-12-30 with the time of day as fraction, as the settings keep
// dates and times.
double NowAsDays();
// The screen is taken as 96 DPI: the size comes back unchanged.
int ScaleForDpi(int size);

// The volume that holds path, from /proc/self/mountinfo.
struct TMountEntry {
    QString MountPoint;
    QString FileSystemType;  // as the kernel names it ("ext4", "vfat", "ntfs3")
    QString Source;          // the device or other source
};
// Every mount of a mountinfo text, in its order.
std::vector<TMountEntry> MountEntries(const QString& mountInfoText);
std::optional<TMountEntry> MountEntryForPath(const QString& mountInfoText, const QString& path);
// The file system's name as the Windows volume information gives it where there is one ("NTFS",
// "FAT32", "FAT", "exFAT"); the kernel's name otherwise.
QString VolumeFileSystemName(const QString& kernelType);
// File-system name of the volume that holds path; empty when it cannot be had.
QString DriveFileSystemName(const QString& path);
// Bytes free to the caller on the volume that holds path (or, for a path that does not exist yet, its
// folder); -1 when that cannot be had.
int64_t VolumeFreeSpace(const QString& path);
// Label of the volume that holds path (from /dev/disk/by-label); empty when it has none or it cannot be read.
QString DriveVolumeLabel(const QString& path);
QString VolumeLabelOfSource(const QString& source, const QString& byLabelFolder);

// Starts program with an argument vector (never through a shell); a relative name is taken from
// workingFolder when it is there, else from PATH. Without waiting: 0 when it started, -1 otherwise. With
// waiting (the calling thread's events are processed every 100 ms): 0 when it started and ended normally,
// with its exit code in exitCode when given; -1 when it did not start or was killed by a signal.
int RunAndWait(const QString& program, const QStringList& arguments, const QString& workingFolder, bool wait,
               int* exitCode = nullptr);
// Starts the program's own executable again and asks the application to quit; false when it did not start
// (the application then keeps running).
bool RestartProgram();
// True when the process runs with administrator rights (effective user root).
bool IsUserAdmin();
// Asks logind over the system bus to power the machine off. False when there is no system bus or logind
// refuses; force is accepted for the callers and has no further effect (logind applies its own rules).
bool ShutdownWindows(bool force);
// The same over the bus at busAddress ("unix:path=..."); the system bus when it is empty.
bool RequestPowerOff(const QString& busAddress, bool force);

// A teletext programme text without page furniture (top and bottom rule lines, "#####" rows, "VPS",
// the closing page number, runs of empty lines); each line of the result ends with CR LF.
QString TidyTeletextText(const QString& text);

#pragma once

#include "toolkit/Failure.h"
#include "toolkit/WriteBehind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One file the program writes. Every output of every job goes through it (also through its Qt device
// TOutputDevice, its folder form TOutputFolder and the groups built on them, which point here), so that one
// rule, stated here and nowhere else, holds for all:
// - A source is never a target. A target that is the same file as a source, by device and inode (whatever
//   reaches it: a hard link, a symbolic link, a path through ".."), is refused before anything is made.
// - The data go into a temporary file beside the target, made exclusively and without following a link,
//   named ".<name>.tevaro-<process>-<tag>[.<extension>]" (the extension stays last: outside muxers choose
//   their container by it). It takes the target's name only by Commit, in one step that replaces a file or
//   a link standing there; a link is replaced, never followed.
// - A temporary whose process is gone and that nobody holds locked is stale: every Create removes the stale
//   ones of its folder, so the half file of a killed run goes with the next run of any job that writes there.
// - A target that is a device or a pipe (also through a link) is written as it is and is never replaced or
//   removed; a pipe that no process reads is refused instead of waited for.
// - The first failure is kept with the system's reason: every later write is refused and Commit fails,
//   removing the temporary. A file neither committed nor discarded is removed when the object goes.
// - With Sync the data, and the name, reach the disk before Commit returns (for files whose loss costs the
//   user work: settings, lists); media outputs do without, since they can be made again from their source.
//
// Names are the bytes the file system takes. The object belongs to one thread (with SetWriteBehind it keeps
// a writing thread of its own).
class TOutputFile {
public:
    TOutputFile();
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Before Create: a file the job reads, which the output may not be.
    void AddSource(const std::string& FileName);
    // Before Create: see the class comment.
    void SetSync(bool Value) { sync_ = Value; }
    // Before Create: the gathered writes go to the system in large blocks on a thread of their own while the
    // writer fills the next block, for outputs written at full speed for long (the streams of a demux). A
    // failure then shows at the next write, flush or close.
    void SetWriteBehind(bool Value) { writeBehind_ = Value; }

    // Empty when Target may be written (nothing is made); otherwise why not.
    std::string CheckTarget(const std::string& Target) const;
    // Makes the temporary (or opens the device or pipe) for reading and writing; false with Failure when
    // the target is refused or cannot be made.
    bool Create(const std::string& Target);
    // Makes the (empty) temporary for an outside program that writes it by FileName and may make it anew;
    // closes it again.
    bool Reserve(const std::string& Target);

    const std::string& Target() const { return target_; }
    // The name the data have on disk now: the temporary until Commit, the target once committed or for a
    // device.
    const std::string& FileName() const;
    bool IsOpen() const { return fd_ >= 0; }
    // A device or a pipe, written as it is.
    bool InPlace() const { return inPlace_; }
    // A name under which a writer that opens files by name reaches exactly this file and no other (the open
    // descriptor's entry in /proc/self/fd), whatever happens to the folder meanwhile; empty once closed.
    // What Write buffered is handed to the system first, so that both see the same bytes.
    std::string WritePath();

    // Appends Count bytes (a file gathers small writes; a device or pipe gets each at once); false once any
    // write failed.
    bool Write(const void* Data, size_t Count);
    // Hands what Write buffered to the system; false once any write failed.
    bool Flush();
    // Writes Count bytes at Offset (over what stands there, or beyond the end); not for a device. False
    // once any write failed.
    bool WriteAt(int64_t Offset, const void* Data, size_t Count);
    // Reads Count bytes at Offset of what was written; false when they are not all there.
    bool ReadAt(int64_t Offset, void* Data, size_t Count);
    // Bytes in the file, also what a writer wrote through WritePath; for a device, what Write wrote.
    int64_t Size() const;

    bool Failed() const { return failed_; }
    // The first failure: what could not be made or written, and why. Empty while there was none.
    const TFailure& Failure() const { return failure_; }
    // A writer that wrote through WritePath reports its failure here (the whole text); the first one stays.
    void SetFailed(const std::string& Text);

    // Ends the writing (no descriptor stays open); the file keeps its temporary name until Commit. False when
    // it did not close cleanly.
    bool Close();
    // Closes the file and gives it the target's name. False, with the temporary removed, when anything
    // failed, the temporary was swapped meanwhile, or (RequireContent) the file is empty. A second call
    // answers as the first.
    bool Commit(bool RequireContent = false);
    // Closes and removes the temporary (a device is only closed); nothing once committed.
    void Discard();
    bool Committed() const { return committed_; }

    // True when both names reach one existing file (device and inode).
    static bool SameFile(const std::string& A, const std::string& B);
    // A fresh temporary name for Target (see the class comment).
    static std::string TemporaryNameFor(const std::string& Target);
    // The process that made the temporary of that file name (the name's last part); 0 for a name that is
    // none of ours.
    static int TemporaryOwner(const std::string& Name);
    // Removes the stale temporaries in Folder (staging folders of TOutputFolder too); the number removed.
    static int RemoveStaleTemporaries(const std::string& Folder);

private:
    bool Make(const std::string& Target);
    bool Fail(const std::string& Text);
    bool FailWrite(int Error);
    bool WriteOut(const uint8_t* Data, size_t Count);
    // Write behind: the full buffer goes to the writing thread and the spare one becomes the buffer; false
    // (with the failure kept) when a block before failed.
    bool HandOverBuffer();
    // Write behind: waits until the writing thread has written what it was given; false when that failed.
    bool WaitForWriteBehind();
    size_t BufferSize() const;
    bool IsOwnTemporary() const;

    std::vector<std::string> sources_;
    bool sync_ = false;
    std::string target_;
    std::string temporary_;  // empty for a device or pipe, and once committed
    int fd_ = -1;
    bool inPlace_ = false;
    bool reserved_ = false;
    bool made_ = false;
    bool committed_ = false;
    bool failed_ = false;
    TFailure failure_;
    uint64_t dev_ = 0;
    uint64_t ino_ = 0;
    bool external_ = false;  // a writer of its own writes it (WritePath, Reserve): its size is the file's
    int64_t written_ = 0;    // by Write, at the file's position
    int64_t end_ = 0;        // the furthest byte written by WriteAt
    int64_t closedSize_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    bool writeBehind_ = false;
    std::unique_ptr<uint8_t[]> spare_;       // the block the writing thread writes
    std::unique_ptr<TWriteBehind> behind_;   // started with the first full block
};

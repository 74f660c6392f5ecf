/*
 * Writes a set of files that get their final names together at the end. Create checks a target
 * against the sources and the targets already taken, then opens a hidden temporary file beside it,
 * or the device itself. The returned TFile is filled through Write or through the path of its open
 * descriptor. The first failure of a file is passed up to the owner, whose error text decides
 * whether Commit renames or discards. Sources have to be added before Create, because they are
 * compared only there.
 */
#include "tools/SafeOutput.h"

#include "platform/NativeFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Encoded(const QString& Name)
{
    return FileNameBytes(Name);
}

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

// The name as the folder resolves it, the last part kept: two names of one place compare equal, also
// before the file exists.
QString PlaceOf(const QString& Name)
{
    // Only the folder is resolved, because canonicalFilePath is empty for a path that does not
    // exist and the target may still be missing. With /a/link pointing to /b, /a/link/x.ts becomes
    // /b/x.ts. When the folder is missing too, the cleaned absolute path is used with its links
    // unresolved.
    const QFileInfo info(Name);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

// A name beside Target that nobody uses yet; the last part stays within the usual 255 bytes.
QString TemporaryNameFor(const QString& Target)
{
    const QFileInfo info(Target);
    QString base = info.fileName();
    // The length is measured in encoded bytes, not characters. 200 bytes of base, two dots, at
    // most 8 characters of tag (40 bits in base 36) and 5 of ".part" make 215 at most.
    while (Encoded(base).size() > 200)
        base.chop(1);
    const QString tag = QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36);
    return info.dir().filePath(QStringLiteral(".") + base + QStringLiteral(".") + tag + QStringLiteral(".part"));
}

} // namespace

// ---- One file -----------------------------------------------------------------------------------------------

TSafeOutput::TFile::TFile(TSafeOutput& Owner, QString Target, QString Temporary, int Descriptor, bool Device)
    : owner_(Owner), target_(std::move(Target)), temporary_(std::move(Temporary)), fd_(Descriptor), device_(Device)
{
    // Device and inode identify the opened file whatever its name does later; IsOwnTemporary
    // compares them before the name is renamed or removed. If fstat fails they stay 0.
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        dev_ = static_cast<uint64_t>(st.st_dev);
        ino_ = static_cast<uint64_t>(st.st_ino);
    }
}

TSafeOutput::TFile::~TFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString TSafeOutput::TFile::WritePath() const
{
    // The path is good only while the descriptor is open, so it is empty after Close.
    return fd_ < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

bool TSafeOutput::TFile::Write(const void* Data, int64_t Count)
{
    // A count of 0 succeeds on a healthy open file without a system call; after Close every write
    // is refused.
    if (failed_ || fd_ < 0 || Count < 0)
        return false;
    const char* p = static_cast<const char*>(Data);
    while (Count > 0) {
        // One call is given at most 1 GiB and may take less, so the loop advances by what was
        // really taken: 2.5 GiB need at least three calls.
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(std::min<int64_t>(Count, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full device as well.
            SetFailed(QStringLiteral("Cannot write \"%1\": %2").arg(target_, ErrnoText(n < 0 ? errno : ENOSPC)));
            return false;
        }
        p += n;
        Count -= n;
        written_ += n;
    }
    return true;
}

int64_t TSafeOutput::TFile::Size() const
{
    struct stat st {};
    // fstat gives no useful length for a device or pipe, so the bytes counted by Write stand in
    // for it.
    if (device_)
        return written_;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0)
        return static_cast<int64_t>(st.st_size);
    return size_;
}

void TSafeOutput::TFile::SetFailed(const QString& Reason)
{
    // The first reason stays; a later failure is mostly a consequence of it.
    if (failed_)
        return;
    failed_ = true;
    // The text must not be empty, since the owner recognises a failure by its error text alone.
    errorText_ = Reason.isEmpty() ? QStringLiteral("Cannot write \"%1\"").arg(target_) : Reason;
    owner_.Fail(errorText_);
}

bool TSafeOutput::TFile::Close()
{
    if (fd_ < 0)
        return true;
    struct stat st {};
    // The size is noted before the descriptor goes, so that Size still answers after Close.
    if (!device_ && ::fstat(fd_, &st) == 0)
        size_ = static_cast<int64_t>(st.st_size);
    // fd_ is cleared before the call so that neither a second Close nor the destructor closes a
    // number that may by then belong to another file. After EINTR Linux has already released the
    // descriptor, so it counts as closed and is not tried again.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        SetFailed(QStringLiteral("Cannot write \"%1\": %2").arg(target_, ErrnoText(errno)));
        return false;
    }
    return true;
}

// Whether the temporary name still names the file this output made (nobody swapped it meanwhile).
bool TSafeOutput::TFile::IsOwnTemporary() const
{
    // lstat looks at the name itself, so a link put in its place does not pass even when it leads
    // to the same file.
    struct stat st {};
    return !temporary_.isEmpty() && ::lstat(Encoded(temporary_).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_dev) == dev_ && static_cast<uint64_t>(st.st_ino) == ino_;
}

// ---- The output ---------------------------------------------------------------------------------------------

TSafeOutput::TSafeOutput() = default;

TSafeOutput::TSafeOutput(const QStringList& Sources)
{
    for (const QString& s : Sources)
        AddSource(s);
}

TSafeOutput::~TSafeOutput()
{
    if (!committed_)
        Discard();
}

void TSafeOutput::AddSource(const QString& FileName)
{
    if (!FileName.isEmpty())
        sources_ << FileName;
}

bool TSafeOutput::SameFile(const QString& A, const QString& B)
{
    if (A.isEmpty() || B.isEmpty())
        return false;
    // stat follows links and needs both files to exist, so a target not yet created never equals a
    // source here.
    struct stat a {}, b {};
    if (::stat(Encoded(A).constData(), &a) != 0 || ::stat(Encoded(B).constData(), &b) != 0)
        return false;
    return (a.st_dev == b.st_dev && a.st_ino == b.st_ino) || PlaceOf(A) == PlaceOf(B);
}

QString TSafeOutput::LogNameFor(const QString& Output)
{
    // rec.ts gives rec.log, rec gives rec.log, and rec.log gives rec.log.log.
    const QFileInfo info(Output);
    if (info.suffix().compare(QLatin1String("log"), Qt::CaseInsensitive) == 0 || info.suffix().isEmpty())
        return Output + QStringLiteral(".log");
    return Output.left(Output.size() - info.suffix().size()) + QStringLiteral("log");
}

QString TSafeOutput::CheckTarget(const QString& Target) const
{
    if (Target.isEmpty())
        return QStringLiteral("No file name given");
    for (const QString& source : sources_)
        if (SameFile(Target, source))
            return QStringLiteral("\"%1\" is the source file and is not written").arg(Target);
    // The place catches two spellings of a target that does not exist yet; SameFile adds existing
    // targets joined by a hard link or a link.
    const QString place = PlaceOf(Target);
    for (const auto& f : files_)
        if (PlaceOf(f->FileName()) == place || SameFile(f->FileName(), Target))
            return QStringLiteral("\"%1\" is written twice").arg(Target);
    const QFileInfo info(Target);
    if (info.isDir())
        return QStringLiteral("\"%1\" is a folder").arg(Target);
    // A link to a regular file and a link to nothing both pass; Commit replaces the link itself.
    if (info.isSymLink() && info.exists() && !info.isFile())
        return QStringLiteral("\"%1\" is a link to something that is no file").arg(Target);
    return {};
}

TSafeOutput::TFile* TSafeOutput::Create(const QString& Target)
{
    const QString refused = CheckTarget(Target);
    if (!refused.isEmpty()) {
        Fail(refused);
        return nullptr;
    }
    struct stat st {};
    const QByteArray target = Encoded(Target);
    if (::lstat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        // A device or pipe: written as it is. A pipe without a reader is refused rather than waited for.
        const int fd = ::open(target.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            Fail(QStringLiteral("Cannot create \"%1\": %2").arg(Target, ErrnoText(errno)));
            return nullptr;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        files_.push_back(std::unique_ptr<TFile>(new TFile(*this, Target, QString(), fd, true)));
        return files_.back().get();
    }
    // Only a name that is already taken leads to another attempt with a new tag; any other error,
    // such as a missing folder, would come back each time and ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temporary = TemporaryNameFor(Target);
        const int fd = ::open(Encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            files_.push_back(std::unique_ptr<TFile>(new TFile(*this, Target, temporary, fd, false)));
            return files_.back().get();
        }
        if (errno != EEXIST) {
            Fail(QStringLiteral("Cannot create \"%1\": %2").arg(Target, ErrnoText(errno)));
            return nullptr;
        }
    }
    Fail(QStringLiteral("Cannot create \"%1\": no free temporary name").arg(Target));
    return nullptr;
}

bool TSafeOutput::Failed() const
{
    return !errorText_.isEmpty();
}

void TSafeOutput::Fail(const QString& Text)
{
    if (errorText_.isEmpty())
        errorText_ = Text;
}

bool TSafeOutput::Commit()
{
    if (committed_)
        return true;
    // The names are checked before the descriptors are closed, because an inode number cannot be
    // given to a new file while the old one is held open.
    for (const auto& f : files_)
        if (!f->device_ && !f->failed_ && !f->IsOwnTemporary())
            f->SetFailed(QStringLiteral("Cannot write \"%1\": its temporary file was replaced").arg(f->target_));
    // All files are closed before the first rename, since close may be the first call to report a
    // failed write; such a failure still stops the whole commit.
    for (const auto& f : files_)
        f->Close();
    if (Failed()) {
        Discard();
        return false;
    }
    for (const auto& f : files_) {
        if (f->device_)
            continue;
        // rename(2) replaces the name in one step and does not follow a link standing there.
        if (::rename(Encoded(f->temporary_).constData(), Encoded(f->target_).constData()) != 0) {
            Fail(QStringLiteral("Cannot create \"%1\": %2").arg(f->target_, ErrnoText(errno)));
            Discard();
            return false;
        }
        f->temporary_.clear();
    }
    committed_ = true;
    return true;
}

void TSafeOutput::Discard()
{
    // The name is removed while the descriptor is still open, for the same reason as in Commit.
    // After a commit the temporary names are empty, so nothing is unlinked.
    for (const auto& f : files_) {
        if (!f->device_ && f->IsOwnTemporary())
            ::unlink(Encoded(f->temporary_).constData());
        f->Close();
        f->temporary_.clear();
    }
}

/*
 * Installs from a payload appended to a program file, with RunSetup as the path through it.
 * ReadPayload loads that file into file_, verifies and deciphers the directory, and CheckDirectory
 * turns it into header_, files_, records_ and splash_. Extraction then cuts the carried data out
 * of file_ into extractFolder_, and the steps work on those extracted copies, so reading,
 * extracting and running must happen in that order. Reading reports a broken payload on the spot,
 * while extraction and steps leave their reason in error_, which RunSetup shows after the
 * clean-up.
 */
#include "installer/DataModule1.h"

#include "installer/Blowfish.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace payload;

namespace {

// The deciphered directory stays in memory: past this it is no directory of an installer.
constexpr qint64 DirectoryLimit = qint64(256) << 20;

// Shared by the check before a step and by RunCommand, so both failures read alike to the user.
const QString CannotStartPrefix = QStringLiteral("The program cannot be started: ");

// Uses lstat, so a symbolic link counts as present even when its target is gone. The callers need
// that, because they ask whether the name is taken.
bool PathExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Removes a directory entry without following it (a symbolic link goes, not what it points to).
bool RemoveEntry(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) == 0)
        return true;
    // On Linux unlink reports EISDIR for a directory. rmdir then removes it only if it is empty,
    // so a filled directory makes this fail with errno set for the caller's message.
    return errno == EISDIR && ::rmdir(name.constData()) == 0;
}

bool WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// A Debian binary package: an ar archive whose first member is "debian-binary".
bool IsDebianPackage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The ar signature takes 8 bytes and the member name 13. A shorter file gives a shorter head,
    // which fails the comparison.
    const QByteArray head = file.read(8 + 13);
    return head == QByteArrayLiteral("!<arch>\ndebian-binary");
}

bool LooksExecutable(const QByteArray& data)
{
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the E of ELF would become part of the escape.
    return data.startsWith("\x7f" "ELF") || data.startsWith("#!");
}

} // namespace

TDataModule1::TDataModule1() : TempPath(GetTempFolder()) {}

// Cleans up when a caller extracted files without going through RunSetup to its end; after a full
// run extractFolder_ is already empty.
TDataModule1::~TDataModule1()
{
    if (!extractFolder_.isEmpty())
        DeleteExtractedFiles();
}

QString TDataModule1::GetTempFolder() { return QDir::tempPath() + QLatin1Char('/'); }

// Works backwards from the end of the file: marker, then CRC, then directory size, then the
// enciphered directory before them. Each value is checked before the next step relies on it, and
// file_ stays loaded afterwards because extraction reads the carried files from it.
bool TDataModule1::ReadPayload()
{
    QFile own(ProgramFile);
    if (!own.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("the setup program cannot read its own file (%1)").arg(own.errorString()));
    file_ = own.readAll();
    if (own.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("the setup program cannot read its own file (%1)").arg(own.errorString()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(file_.constData());
    const qint64 size = file_.size();

    const auto marker = TrailerMarker();
    qint64 end = -1;
    // Other bytes may follow the marker, so it is searched for in the last TrailerSearchWindow
    // bytes and not expected at the very end. The first match in that window counts.
    for (qint64 at = std::max<qint64>(0, size - TrailerSearchWindow); at + MarkerSize <= size; ++at)
        if (std::memcmp(bytes + at, marker.data(), MarkerSize) == 0) {
            end = at + MarkerSize;
            break;
        }
    if (end < 0)
        return false;
    const qint64 sizeField = end - TrailerSize;
    // The 12 bytes are the 4-byte CRC and the marker behind it. The directory size stands directly
    // before the CRC.
    const qint64 crcField = end - 12;
    if (crcField < ProgramImageUnchecked)
        return Fail(QStringLiteral("the trailer lies inside the program image"));

    // The sum runs from ProgramImageUnchecked up to the CRC field, so it covers the carried files,
    // the directory block and the size field. TPayloadBuilder::AppendSealedDirectory sums the same
    // range; a change to one needs the same change in the other.
    const uint32_t crc = CalcCrc32(bytes + ProgramImageUnchecked, static_cast<size_t>(crcField - ProgramImageUnchecked));
    if (crc != UnscrambleTrailerValue(ReadU32(bytes + crcField))) {
        ShowInfo(QStringLiteral("CRC32 error! File corrupted!"));
        return false;
    }
    const qint64 directorySize = UnscrambleTrailerValue(ReadU32(bytes + sizeField));
    // Keeps directoryStart from going below zero, since it becomes an offset into the file's
    // bytes.
    if (directorySize > sizeField)
        return Fail(QStringLiteral("the directory size %1 runs past the start of the file").arg(directorySize));
    const qint64 directoryStart = sizeField - directorySize;

    QByteArray plain;
    if (!BlowfishDecryptStream(bytes + directoryStart, directorySize, plain, KeyString())) {
        ShowInfo(QStringLiteral("File decryption failed!"));
        return false;
    }
    QByteArray directory;
    QString error;
    // The directory arrives in pieces. A piece that would take it past DirectoryLimit is refused
    // before it is appended, so a small block cannot unpack into unbounded memory.
    const bool unpacked = Bzip2Decompress(plain.constData(), plain.size(), [&](const char* piece, qint64 n) {
        if (directory.size() + n > DirectoryLimit)
            return false;
        directory.append(piece, static_cast<qsizetype>(n));
        return true;
    }, error);
    if (!unpacked)
        return Fail(QStringLiteral("the directory cannot be unpacked (%1)").arg(error));
    return CheckDirectory(directory, directoryStart);
}

// Checks every position and count before the matching bytes are read, then fills files_, records_,
// splash_ and Selected. Later code indexes file_ by the offsets accepted here without testing them
// again. directoryStart is the block's place in the file, from which the header's positions are
// turned into offsets within the unpacked directory.
bool TDataModule1::CheckDirectory(const QByteArray& directory, qint64 directoryStart)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(directory.constData());
    const qint64 partsEnd = directory.size() - HeaderSize;  // the parts lie before the header
    if (partsEnd < 0)
        return Fail(QStringLiteral("the directory is too short for its header"));
    if (!header_.Read(bytes + partsEnd))
        return Fail(QStringLiteral("a text of the header runs past its field"));
    // Held in 64 bits so that the products with the entry sizes below cannot overflow an int.
    const qint64 count = header_.Count;
    if (count < 0)
        return Fail(QStringLiteral("the file count %1 is negative").arg(count));
    // Positions count from the start of the directory block in the file.
    auto inDirectory = [&](qint64 position, qint64 length) -> qint64 {
        // With directoryStart 5000, position 5200 and length 100 the part begins at 200 and is
        // accepted if partsEnd is at least 300. Position 4900 gives -100 and is refused, as -1.
        const qint64 at = position - directoryStart;
        return (at >= 0 && length >= 0 && at + length <= partsEnd) ? at : -1;
    };
    const qint64 table = inDirectory(header_.FileTablePosition, count * FilesEntrySize);
    if (table < 0)
        return Fail(QStringLiteral("the file table of %1 entries lies outside the directory").arg(count));
    // The byte count must match exactly, because the loop below steps through the records by index
    // and relies on one record for each file.
    if (header_.SetupRecordBytes != count * SetupRecordSize)
        return Fail(QStringLiteral("the setup records take %1 bytes, not %2 x %3")
                        .arg(header_.SetupRecordBytes).arg(count).arg(SetupRecordSize));
    const qint64 records = inDirectory(header_.SetupRecordPosition, header_.SetupRecordBytes);
    if (records < 0)
        return Fail(QStringLiteral("the setup records lie outside the directory"));
    qint64 splash = -1;
    // A position or size of zero or less means that there is no splash picture; splash then stays
    // -1 and splash_ becomes empty.
    if (header_.SplashPosition > 0 && header_.SplashSize > 0) {
        splash = inDirectory(header_.SplashPosition, header_.SplashSize);
        if (splash < 0)
            return Fail(QStringLiteral("the splash picture lies outside the directory"));
    }

    files_.assign(static_cast<size_t>(count), {});
    records_.assign(static_cast<size_t>(count), {});
    std::set<QString> names;
    for (qint64 i = 0; i < count; ++i) {
        TFilesEntry& entry = files_[static_cast<size_t>(i)];
        if (!entry.Read(bytes + table + i * FilesEntrySize))
            return Fail(QStringLiteral("the name of file %1 runs past its field").arg(i + 1));
        if (!IsSafeFileName(entry.Name))
            return Fail(QStringLiteral("the file name \"%1\" is not a plain file name").arg(entry.Name));
        // All files go into one folder, so a second file of the same name would replace the first.
        if (!names.insert(entry.Name).second)
            return Fail(QStringLiteral("the file name \"%1\" is carried twice").arg(entry.Name));
        // Carried files lie before the directory block. The sum is made in 64 bits, as two large
        // 32-bit values could wrap and pass the test.
        if (entry.Offset < 0 || entry.Size < 0 || qint64(entry.Offset) + entry.Size > directoryStart)
            return Fail(QStringLiteral("the data of %1 (%2 bytes at %3) lies outside the carried files")
                            .arg(entry.Name).arg(entry.Size).arg(entry.Offset));
        if (!records_[static_cast<size_t>(i)].Read(bytes + records + i * SetupRecordSize))
            return Fail(QStringLiteral("a text of setup record %1 runs past its field").arg(i + 1));
    }
    splash_ = splash < 0 ? QByteArray() : directory.mid(static_cast<qsizetype>(splash), header_.SplashSize);
    // One flag for each setup record, all false until ShowInstallOptions sets the ticked ones.
    Selected.assign(static_cast<size_t>(count), false);
    return true;
}

// Whether or not extraction and steps succeed, the extracted files are deleted before the closing
// message appears. A refused splash or options dialog ends the run before anything is written.
bool TDataModule1::RunSetup()
{
    if (!ReadPayload()) {
        file_.clear();
        return false;
    }
    if (!splash_.isEmpty() && OnShowSplash && !OnShowSplash(*this, splash_, header_.SplashTitle))
        return false;
    if (CountOptionalSteps() > 0 && !ShowInstallOptions()) {
        ShowInfo(header_.FailureMessage);
        return false;
    }
    // A mode of 1 means bzip2 streams; any other value is taken as stored data.
    const bool extracted = header_.CompressionMode == 1 ? ExtractCompressedFiles() : ExtractStoredFiles();
    // Nothing reads the file image after extraction, so its memory is given back before the steps
    // run.
    file_.clear();
    // A file that could not be written fails the run before its first step: no step runs a partial file.
    const bool ok = extracted && RunSetupSteps();
    DeleteExtractedFiles();
    if (!ok) {
        // The payload's own message comes first and the reason in error_ follows on a new line; if
        // that message is empty, the reason stands alone.
        QString text = header_.FailureMessage;
        if (!error_.isEmpty())
            text = text.isEmpty() ? error_ : text + QLatin1Char('\n') + error_;
        ShowInfo(text);
    } else if (!header_.FinalMessage.isEmpty()) {
        ShowInfo(header_.FinalMessage);
    }
    return ok;
}

int TDataModule1::CountOptionalSteps() const
{
    return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                          [](const SetupRecord& record) { return record.Optional; }));
}

// Clears the ticks first, so a cancelled dialog leaves no optional step selected. Without a
// handler the default ticks are taken over unchanged.
bool TDataModule1::ShowInstallOptions()
{
    std::fill(Selected.begin(), Selected.end(), false);
    std::vector<TInstallOption> options;
    for (size_t k = 0; k < records_.size(); ++k)
        if (records_[k].Optional)
            options.push_back({static_cast<int>(k), records_[k].Caption, records_[k].TickedByDefault});
    if (OnShowInstallOptions && !OnShowInstallOptions(*this, options, header_.OptionsCaption, header_.OptionsHeading))
        return false;
    // The handler gets the list by reference and may change it, so ticks are matched by Index and
    // not by place, and an Index out of range is ignored.
    for (const TInstallOption& option : options)
        if (option.Index >= 0 && static_cast<size_t>(option.Index) < Selected.size())
            Selected[static_cast<size_t>(option.Index)] = option.Ticked;
    return true;
}

bool TDataModule1::ExtractStoredFiles() { return ExtractFiles(false); }

bool TDataModule1::ExtractCompressedFiles() { return ExtractFiles(true); }

// Stops at the first file that fails, with the reason in error_. Files already written stay until
// DeleteExtractedFiles. It needs file_ to be still loaded.
bool TDataModule1::ExtractFiles(bool compressed)
{
    if (!MakeExtractFolder())
        return false;
    for (const TFilesEntry& entry : files_)
        if (!WriteCarriedFile(entry, compressed))
            return false;
    return true;
}

bool TDataModule1::MakeExtractFolder()
{
    // An existing folder is used again, so repeated extraction does not leave several folders
    // behind.
    if (!extractFolder_.isEmpty())
        return true;
    QString base = TempPath.isEmpty() ? GetTempFolder() : TempPath;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // mkdtemp replaces the six X in place with a unique ending and makes the folder accessible to
    // its owner only. That is why the pattern is a writable array and is read back into
    // extractFolder_.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("tevaro-setup-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        error_ = QStringLiteral("The temporary folder cannot be made in %1: %2").arg(base, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    extractFolder_ = QFile::decodeName(pattern);
    return true;
}

QString TDataModule1::ExtractedPath(const QString& name) const { return extractFolder_ + QLatin1Char('/') + name; }

bool TDataModule1::WriteCarriedFile(const TFilesEntry& entry, bool compressed)
{
    const QString target = ExtractedPath(entry.Name);
    // Returns false so that a failing branch can record its reason and leave in one statement.
    auto failed = [&](const QString& why) {
        error_ = QStringLiteral("%1 cannot be written: %2").arg(target, why);
        return false;
    };
    if (PathExists(target)) {
        Log(QStringLiteral("Deleting: ") + target);
        if (!RemoveEntry(target))
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // O_EXCL makes the call fail if anything, a link included, has appeared under the name since
    // the removal above. The mode lets the owner execute the file, which start steps need.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0700);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    const char* data = file_.constData() + entry.Offset;
    bool ok = true;
    QString why;
    if (compressed) {
        Log(QStringLiteral("Uncompressing and creating: %1 (%2)").arg(target).arg(entry.Size));
        ok = Bzip2Decompress(data, entry.Size, [fd](const char* piece, qint64 n) { return WriteAll(fd, piece, n); }, why);
    } else {
        Log(QStringLiteral("Creating: %1 (%2)").arg(target).arg(entry.Size));
        ok = WriteAll(fd, data, entry.Size);
        if (!ok)
            why = QString::fromLocal8Bit(std::strerror(errno));
    }
    // A write error may only surface at close, so a failed close spoils the file too. An earlier
    // reason is kept because it is nearer the cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    return ok ? true : failed(why);
}

// Needs the files extracted, since the check of a package reads its extracted copy. Records with a
// negative order are left out: orders 2, -1, 1, 2 for records 0 to 3 run as records 2, 0, 3.
bool TDataModule1::RunSetupSteps()
{
    // Records of equal order keep their index order; one pass over the sorted list whatever the orders are.
    std::vector<size_t> sequence;
    for (size_t k = 0; k < records_.size(); ++k)
        if (records_[k].Order >= 0)
            sequence.push_back(k);
    std::stable_sort(sequence.begin(), sequence.end(),
                     [this](size_t a, size_t b) { return records_[a].Order < records_[b].Order; });
    // A step that would end the run for want of its file is found before the first step changes anything:
    // a run that stops half way leaves a half installation behind.
    for (size_t k : sequence) {
        const SetupRecord& record = records_[k];
        // Copy steps end the run on any file problem, the other two kinds only with StopOnError. A
        // start or install step without that flag is passed over here and reports its problem when
        // its turn comes.
        const bool endsRun = record.Type == StepCopyOverwriting || record.Type == StepCopyKeeping ||
                             ((record.Type == StepStartProgram || record.Type == StepInstallPackage) && record.StopOnError);
        if (!endsRun || !StepRuns(record, static_cast<int>(k)))
            continue;
        const QString problem = StepFileProblem(record);
        if (!problem.isEmpty()) {
            error_ = problem;
            return false;
        }
    }
    for (size_t k : sequence)
        if (!RunStep(records_[k], static_cast<int>(k)))
            return false;
    return true;
}

bool TDataModule1::StepRuns(const SetupRecord& record, int index) const
{
    return !record.Optional || (static_cast<size_t>(index) < Selected.size() && Selected[static_cast<size_t>(index)]);
}

bool TDataModule1::Carried(const QString& name) const
{
    // The name must match a carried file exactly, including upper and lower case.
    return IsSafeFileName(name) &&
           std::any_of(files_.begin(), files_.end(), [&](const TFilesEntry& e) { return e.Name == name; });
}

// Used both before the first step and again in each step, because an earlier step may have changed
// an extracted file. Unknown step types have no problem, as RunStep does nothing for them.
QString TDataModule1::StepFileProblem(const SetupRecord& record) const
{
    const QString name = record.FileName();
    switch (record.Type) {
    case StepStartProgram:
        return Carried(name) ? QString() : CannotStartPrefix + name;
    case StepInstallPackage:
        return Carried(name) && IsDebianPackage(ExtractedPath(name)) ? QString() : QStringLiteral("Not a Debian package: ") + name;
    case StepCopyOverwriting:
    case StepCopyKeeping:
        return Carried(name) ? QString() : QStringLiteral("%1 is not carried by this setup").arg(name);
    default:
        return {};
    }
}

// False means that the whole run must stop, not just that the step failed. An unticked optional
// step and an unknown type count as done.
bool TDataModule1::RunStep(const SetupRecord& record, int index)
{
    if (!StepRuns(record, index))
        return true;
    // Only a file this payload carried is worked on: the record's name part is joined to the private folder.
    const QString name = record.FileName();
    const QString problem = StepFileProblem(record);
    const QString file = ExtractedPath(name);
    int code = 0;
    switch (record.Type) {
    case StepStartProgram:
        if (!problem.isEmpty()) {
            ShowInfo(problem);
            code = 1;
        } else {
            code = RunCommand(file, QProcess::splitCommand(record.Parameter));
        }
        break;
    case StepInstallPackage:
        if (!problem.isEmpty()) {
            ShowInfo(problem);
            code = 1;
        } else {
            // The record's own parameters go before --install, and the package path comes last.
            // Arguments are passed as a list without a shell, so spaces in the path need no
            // quoting.
            code = RunCommand(QStringLiteral("dpkg"),
                              QProcess::splitCommand(record.Parameter) << QStringLiteral("--install") << file);
        }
        break;
    case StepCopyOverwriting:
    case StepCopyKeeping:
        if (!problem.isEmpty()) {
            error_ = problem;
            return false;
        }
        return CopyStep(record, file);
    default:
        return true;
    }
    // With exit code 3 a step is logged, and the run goes on unless StopOnError is set; then
    // error_ names the file and the code.
    if (code != 0) {
        Log(QStringLiteral("Exit code %1: %2").arg(code).arg(name));
        if (record.StopOnError) {
            error_ = QStringLiteral("%1 ended with exit code %2").arg(name).arg(code);
            return false;
        }
    }
    return true;
}

bool TDataModule1::CopyStep(const SetupRecord& record, const QString& file)
{
    bool ok = false;
    // The added separator closes the folder path even if the parameter is a placeholder alone.
    // With a home of /home/user, [PROGRAMFILESFOLDER]\Tool becomes /home/user/.local/bin/Tool/
    // once the backslashes are turned.
    QString folder = ExpandFolderPlaceholders(record.Parameter + QLatin1Char('\\'), &ok);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!ok || !QDir::isAbsolutePath(folder)) {
        error_ = QStringLiteral("The folder \"%1\" has no counterpart on this system").arg(record.Parameter);
        return false;
    }
    if (!QDir().mkpath(folder)) {
        error_ = QStringLiteral("The folder %1 cannot be made").arg(folder);
        return false;
    }
    const QString name = record.FileName();
    const QString target = QDir(folder).filePath(name);
    // Tested before the source is read, so a kept file costs nothing and counts as success, even
    // if it is only a dangling link.
    if (record.Type == StepCopyKeeping && PathExists(target)) {
        Log(QStringLiteral("Keeping: ") + target);
        return true;
    }
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("%1 cannot be read: %2").arg(file, source.errorString());
        return false;
    }
    const QByteArray data = source.readAll();
    // Written beside the target and renamed over it: a link in its place is replaced, never followed.
    const bool executable = LooksExecutable(data);
    // The temporary name lies in the target's own folder because rename works only within one file
    // system. mkstemp fills in the X and opens the new file.
    QByteArray part = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".%1.XXXXXX").arg(name)));
    const int fd = ::mkstemp(part.data());
    // mkstemp gives the file to its owner alone, so the final mode is set here: 0755 for an ELF
    // file or script, otherwise 0644. The chain stops at the first failure, leaving its errno for
    // the next line.
    bool written = fd >= 0 && ::fchmod(fd, executable ? 0755 : 0644) == 0 && WriteAll(fd, data.constData(), data.size());
    QString why = written ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (written && ::rename(part.constData(), QFile::encodeName(target).constData()) != 0) {
        written = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!written) {
        // Removes the part file after any failure, but only if mkstemp made one.
        if (fd >= 0)
            ::unlink(part.constData());
        error_ = QStringLiteral("%1 cannot be written: %2").arg(target, why);
        return false;
    }
    Log(QStringLiteral("Copying: %1 -> %2").arg(file, target));
    return true;
}

// Takes the names from files_, so it must run while that list still describes the folder. Clearing
// extractFolder_ at the end makes a second call do nothing.
void TDataModule1::DeleteExtractedFiles()
{
    if (extractFolder_.isEmpty())
        return;
    for (const TFilesEntry& entry : files_) {
        const QString target = ExtractedPath(entry.Name);
        if (PathExists(target))
            RemoveEntry(target);
    }
    // What the steps left in the private folder goes with it; links in it are removed, not followed.
    QDir(extractFolder_).removeRecursively();
    extractFolder_.clear();
}

QString TDataModule1::ExpandFolderPlaceholders(const QString& text, bool* ok) const
{
    static const std::pair<QLatin1String, int> placeholders[] = {
        {QLatin1String("[COMMONAPPDATAFOLDER]"), CSIDL_COMMON_APPDATA},
        {QLatin1String("[APPDATAFOLDER]"), CSIDL_APPDATA},
        {QLatin1String("[WINDOWSFOLDER]"), CSIDL_WINDOWS},
        {QLatin1String("[SYSTEMFOLDER]"), CSIDL_SYSTEM},
        {QLatin1String("[PROGRAMFILESFOLDER]"), CSIDL_PROGRAM_FILES},
    };
    QString result = text;
    for (const auto& [placeholder, csidl] : placeholders) {
        // Case is ignored, and only the first occurrence of each placeholder is replaced. Text
        // without placeholders comes back unchanged, with ok set to true.
        const qsizetype at = result.indexOf(placeholder, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QString folder = GetShellFolder(csidl);
        if (folder.isEmpty()) {
            if (ok)
                *ok = false;
            return {};
        }
        result.replace(at, placeholder.size(), folder);
    }
    if (ok)
        *ok = true;
    return result;
}

QString TDataModule1::GetShellFolder(int csidl)
{
    QString folder;
    switch (csidl) {
    case CSIDL_COMMON_APPDATA:  // where Tevaro keeps its data folder
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case CSIDL_APPDATA:
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case CSIDL_PROGRAM_FILES:  // the user's programs
        folder = QDir::homePath() + QStringLiteral("/.local/bin");
        break;
    default:  // the Windows and system folders have no counterpart
        break;
    }
    // Paths are joined with a separator of their own, so a trailing one is cut off; a lone "/" is
    // kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Waits without a time limit until the command ends. The channels are forwarded, so the command
// can ask and be answered at the terminal. Failure to start and a crash both give 1, so callers
// need only test for a value other than 0.
int TDataModule1::RunCommand(const QString& command, const QStringList& parameters)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(command, parameters);
    if (!process.waitForStarted(-1)) {
        ShowInfo(CannotStartPrefix + command);
        return 1;
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return 1;
    return process.exitCode();
}

void TDataModule1::ShowInfo(const QString& text)
{
    if (OnShowInfo)
        OnShowInfo(*this, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Without a handler the line is dropped.
void TDataModule1::Log(const QString& text)
{
    if (OnLog)
        OnLog(*this, text);
}

// For unreadable setup data only: it shows the reason at once, leaves error_ alone and returns
// false so that callers can return its result.
bool TDataModule1::Fail(const QString& reason)
{
    ShowInfo(QStringLiteral("The setup data cannot be read: ") + reason);
    return false;
}

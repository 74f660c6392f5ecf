#include "platform/NativeFileName.h"

#include "platform/FailureText.h"
#include "toolkit/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the UTF-8 sequence that starts at Bytes[At], or 0 when none does (an overlong form, a
// surrogate, a value above U+10FFFF or a missing continuation byte is none).
int Utf8SequenceLength(const QByteArray& Bytes, qsizetype At)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(Bytes[i]); };
    const unsigned char lead = byte(At);
    if (lead < 0x80)
        return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (At + length > Bytes.size())
        return 0;
    if (byte(At + 1) < low || byte(At + 1) > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((byte(At + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

bool StatName(const QString& Name, struct stat& St, bool FollowLinks = true)
{
    const QByteArray bytes = FileNameBytes(Name);
    if (bytes.isEmpty())
        return false;
    return (FollowLinks ? ::stat(bytes.constData(), &St) : ::lstat(bytes.constData(), &St)) == 0;
}

} // namespace

QString FileNameFromBytes(const QByteArray& Bytes)
{
    QString name;
    name.reserve(Bytes.size());
    qsizetype at = 0;
    while (at < Bytes.size()) {
        qsizetype run = at;
        while (run < Bytes.size()) {
            const int n = Utf8SequenceLength(Bytes, run);
            if (n == 0)
                break;
            run += n;
        }
        name += QString::fromUtf8(Bytes.constData() + at, run - at);
        if (run < Bytes.size())
            name += QChar(char16_t(EscapeBase + static_cast<unsigned char>(Bytes[run])));
        at = run + 1;
    }
    return name;
}

QByteArray FileNameBytes(const QString& Name)
{
    QByteArray bytes;
    bytes.reserve(Name.size());
    qsizetype at = 0;
    while (at < Name.size()) {
        qsizetype run = at;
        // An escape is a low surrogate that no high surrogate stands before.
        auto escapeAt = [&](qsizetype i) {
            const char16_t c = Name[i].unicode();
            return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && (i == 0 || !Name[i - 1].isHighSurrogate());
        };
        while (run < Name.size() && !escapeAt(run))
            ++run;
        bytes += QStringView(Name).mid(at, run - at).toUtf8();
        if (run < Name.size())
            bytes += static_cast<char>(Name[run].unicode() - EscapeBase);
        at = run + 1;
    }
    return bytes;
}

bool NativeIsFile(const QString& Name)
{
    struct stat st {};
    return StatName(Name, st) && S_ISREG(st.st_mode);
}

bool NativeIsDir(const QString& Name)
{
    struct stat st {};
    return StatName(Name, st) && S_ISDIR(st.st_mode);
}

bool NativeExists(const QString& Name)
{
    struct stat st {};
    return StatName(Name, st);
}

bool NativeIsSymLink(const QString& Name)
{
    struct stat st {};
    return StatName(Name, st, false) && S_ISLNK(st.st_mode);
}

int64_t NativeFileSize(const QString& Name)
{
    struct stat st {};
    return StatName(Name, st) ? static_cast<int64_t>(st.st_size) : -1;
}

bool NativeRemove(const QString& Name)
{
    const QByteArray bytes = FileNameBytes(Name);
    return !bytes.isEmpty() && ::unlink(bytes.constData()) == 0;
}

QStringList NativeListFiles(const QString& Folder, const QString& Pattern)
{
    QStringList found;
    const QByteArray folder = FileNameBytes(Folder);
    DIR* dir = folder.isEmpty() ? nullptr : ::opendir(folder.constData());
    if (!dir)
        return found;
    // Matched as bytes: a regular expression refuses the escapes of names that are not UTF-8.
    const QByteArray pattern = FileNameBytes(Pattern);
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (::fnmatch(pattern.constData(), name.constData(), FNM_NOESCAPE | FNM_CASEFOLD) != 0)
            continue;
        // The half-written output of a run (its own or another's) is nobody's input.
        if (TOutputFile::TemporaryOwner(name.toStdString()) != 0)
            continue;
        if (NativeIsFile(FileNameFromBytes(prefix + name)))
            names << FileNameFromBytes(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QString& name : names)
        found << FileNameFromBytes(prefix) + name;
    return found;
}

TOutcome<> NativeOpenRead(QFile& File, const QString& Name)
{
    const QByteArray bytes = FileNameBytes(Name);
    const int fd = bytes.isEmpty() ? -1 : ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QtFailure(Name, QString::fromLocal8Bit(std::strerror(bytes.isEmpty() ? ENOENT : errno)));
    if (!File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = File.errorString();
        ::close(fd);
        return QtFailure(Name, reason);
    }
    return {};
}

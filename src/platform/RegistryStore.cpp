#include "platform/RegistryStore.h"

#include "platform/NativeFileName.h"
#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "platform/PlatformLog.h"
#include "platform/SystemHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

// Far above any real settings file; a larger file is not read into memory.
constexpr qint64 MaxStoreSize = 64 * 1024 * 1024;

class TFileLock {
public:
    explicit TFileLock(const QString& path)
    {
        fd_ = ::open(FileNameBytes(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~TFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // closing releases the lock
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Names are written as they are, one per line; a line end in one would break the file.
bool HasControlCharacter(const QString& name)
{
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

QString EnvPath(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

TRegistryStore::TRegistryStore(QString filePath, QString root, bool readOnly)
    : filePath_(std::move(filePath)), root_(TRegFile::NormalisePath(root)), readOnly_(readOnly)
{
}

TRegistryStore TRegistryStore::CurrentUser()
{
    return TRegistryStore(CurrentUserFilePath(), QStringLiteral("HKEY_CURRENT_USER"), false);
}

TRegistryStore TRegistryStore::LocalMachine()
{
    return TRegistryStore(MachineFilePath(), QStringLiteral("HKEY_LOCAL_MACHINE"), true);
}

QString TRegistryStore::CurrentUserFilePath()
{
    const QString over = EnvPath("TEVARO_REGISTRY");
    if (!over.isEmpty())
        return over;
    const QString config = XdgConfigHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/Quorvin/Tevaro/registry.reg");
}

QString TRegistryStore::MachineFilePath()
{
    const QString over = EnvPath("TEVARO_MACHINE_REGISTRY");
    return over.isEmpty() ? QStringLiteral("/etc/xdg/Quorvin/Tevaro/machine.reg") : over;
}

std::optional<QByteArray> TRegistryStore::ReadBytes(bool* tooLarge) const
{
    *tooLarge = false;
    QFile file(filePath_);
    if (filePath_.isEmpty() || !file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRegistry) << "cannot read the registry file" << filePath_ << file.errorString();
        return std::nullopt;
    }
    if (file.size() > MaxStoreSize) {
        qCWarning(lcRegistry) << "registry file" << filePath_ << "is too large to be a settings file";
        *tooLarge = true;
        return std::nullopt;
    }
    // Read what is there: read(MaxStoreSize + 1) would allocate the whole limit on every look-up.
    return file.read(file.size() + 1);
}

TRegFile TRegistryStore::Load() const
{
    TRegFile file;
    bool tooLarge = false;
    const std::optional<QByteArray> bytes = ReadBytes(&tooLarge);
    if (!bytes)
        return file;
    // A run reads its settings one by one, each time from the file: the same bytes as the last time give
    // the keys read from them then, which spares the start of every run dozens of parses of one file.
    static std::mutex lastMutex;
    static QString lastPath;
    static QByteArray lastBytes;
    static TRegFile lastFile;
    {
        const std::lock_guard<std::mutex> lock(lastMutex);
        if (lastPath == filePath_ && lastBytes == *bytes)
            return lastFile;
    }
    QStringList errors;
    if (!file.Parse(*bytes, &errors)) {
        // A damaged file is parsed, and reported, at every read.
        qCWarning(lcRegistry) << "registry file" << filePath_ << "is damaged:" << errors.join(QStringLiteral("; "));
        return file;
    }
    const std::lock_guard<std::mutex> lock(lastMutex);
    lastPath = filePath_;
    lastBytes = *bytes;
    lastFile = file;
    return file;
}

bool TRegistryStore::KeyExists(const QString& key) const
{
    return Load().KeyExists(FullPath(key));
}

std::optional<TRegValue> TRegistryStore::Value(const QString& key, const QString& name) const
{
    const TRegFile file = Load();
    const TRegValue* value = file.FindValue(FullPath(key), name);
    if (!value)
        return std::nullopt;
    return *value;
}

bool TRegistryStore::Change(const std::function<bool(TRegFile& file)>& change)
{
    if (readOnly_ || filePath_.isEmpty())
        return false;
    const QFileInfo info(filePath_);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcRegistry) << "cannot create the folder of" << filePath_;
        return false;
    }
    TFileLock lock(filePath_ + QStringLiteral(".lock"));
    if (!lock.Locked()) {
        qCWarning(lcRegistry) << "cannot lock the registry file" << filePath_;
        return false;
    }

    bool tooLarge = false;
    const std::optional<QByteArray> bytes = ReadBytes(&tooLarge);
    if (!bytes)
        return false;  // unreadable or oversized: never replaced by a file that lacks its content
    TRegFile file;
    QStringList errors;
    const bool damaged = !file.Parse(*bytes, &errors);
    if (!change(file))
        return false;
    const QByteArray text = file.ToStoreText();
    if (text == *bytes)
        return true;
    if (damaged) {
        const QString aside = filePath_ + QStringLiteral(".damaged-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!TOutputDevice::SaveBytes(aside, *bytes, true).Ok()) {
            qCWarning(lcRegistry) << "registry file" << filePath_ << "is damaged and cannot be copied aside; not written";
            return false;
        }
        qCWarning(lcRegistry) << "registry file" << filePath_ << "is damaged (" << errors.join(QStringLiteral("; "))
                              << "); its old content is kept in" << aside;
    }
    const TOutcome<> saved = TOutputDevice::SaveBytes(filePath_, text, true);
    if (!saved.Ok()) {
        qCWarning(lcRegistry) << "cannot write the registry file" << filePath_ << FailureText(saved.Failure());
        return false;
    }
    return true;
}

bool TRegistryStore::SetValue(const QString& key, const QString& name, const TRegValue& value)
{
    return ChangeValue(key, name, [&](const TRegValue*) { return std::optional<TRegValue>(value); });
}

bool TRegistryStore::ChangeValue(const QString& key, const QString& name,
                                 const std::function<std::optional<TRegValue>(const TRegValue* current)>& change)
{
    const QString path = FullPath(key);
    if (!path.contains(QLatin1Char('\\')) || HasControlCharacter(path) || HasControlCharacter(name))
        return false;
    return Change([&](TRegFile& file) {
        const std::optional<TRegValue> value = change(file.FindValue(path, name));
        if (!value)
            return false;
        file.SetValue(path, name, *value);
        return true;
    });
}

bool TRegistryStore::CreateKey(const QString& key)
{
    const QString path = FullPath(key);
    if (!path.contains(QLatin1Char('\\')) || HasControlCharacter(path))
        return false;
    return Change([&](TRegFile& file) {
        file.CreateKey(path);
        return true;
    });
}

bool TRegistryStore::DeleteValue(const QString& key, const QString& name)
{
    const QString path = FullPath(key);
    if (!path.contains(QLatin1Char('\\')))
        return false;
    bool existed = false;
    const bool written = Change([&](TRegFile& file) {
        file.CreateKey(path);
        existed = file.DeleteValue(path, name);
        return true;
    });
    return written && existed;
}

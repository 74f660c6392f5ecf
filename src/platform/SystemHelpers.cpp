#include "platform/SystemHelpers.h"

#include "platform/NativeFileName.h"
#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace {

QString XdgFolder(const char* variable, const char* belowHome)
{
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(belowHome));
}

QString DecodeMountField(const QString& field)
{
    // mountinfo writes blanks, tabs, line ends and backslashes as three octal digits.
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

QString ExistingCanonicalPath(const QString& path)
{
    QFileInfo info(QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)));
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return {};
        info = QFileInfo(parent);
    }
    return info.canonicalFilePath();
}

std::optional<TMountEntry> MountOf(const QString& path)
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString canonical = ExistingCanonicalPath(path);
    if (canonical.isEmpty())
        return std::nullopt;
    return MountEntryForPath(QString::fromLocal8Bit(file.readAll()), canonical);
}

// Delphi's Trim: everything up to the blank counts as space.
QString TrimControls(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

QStringList SplitLines(const QString& text)
{
    // A string list takes CR LF, LF and CR as line ends; a final line end opens no further line.
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

void DropEmptyTail(QStringList& lines)
{
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
}

bool EndsInPageNumber(const QString& line)
{
    if (line.size() < 4)
        return false;
    auto digit = [&](qsizetype fromEnd) {
        const QChar c = line.at(line.size() - fromEnd);
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    };
    return digit(1) && digit(2) && digit(3) && !digit(4);
}

} // namespace

QString XdgConfigHome()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

QString XdgDataHome()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

QString CommonAppDataFolder()
{
    return XdgDataHome();
}

QString ProgramFile()
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!exe.isEmpty())
        return exe;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString ProgramFolder()
{
    const QString exe = ProgramFile();
    return exe.isEmpty() ? QString() : AddTrailingBackslash(QFileInfo(exe).absolutePath());
}

QString PacketsToSizeText(int64_t PacketCount, int PacketSize, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    const double bytes = static_cast<double>(PacketCount) * PacketSize;
    if (bytes > 1'073'741'824.0)
        return plain.toString(bytes / 1'073'741'824.0, 'f', 1) + QStringLiteral(" GB");
    if (bytes >= 1'048'576.0)
        return plain.toString(bytes / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
    if (bytes < 1024.0)
        return QStringLiteral("%1 B").arg(PacketCount * PacketSize);
    return plain.toString(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString FormatByteSize(int64_t bytes, const QLocale& locale)
{
    if (bytes < 0) {
        const uint64_t magnitude = static_cast<uint64_t>(-(bytes + 1)) + 1;
        const int64_t positive = magnitude > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
        return QLatin1Char('-') + FormatByteSize(positive, locale);
    }
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    unsigned __int128 unit = 1024;
    for (size_t u = 0; u < units.size(); ++u, unit *= 1024) {
        int decimals = -1;
        const unsigned __int128 b = static_cast<unsigned __int128>(bytes);
        if (b < 10 * unit || u + 1 == units.size())
            decimals = 2;
        else if (b < 100 * unit)
            decimals = 1;
        else if (b < 1000 * unit)
            decimals = 0;
        if (decimals < 0)
            continue;
        const unsigned __int128 scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
        const uint64_t shown = static_cast<uint64_t>(b * scale / unit);  // truncated, as the shell does
        QString number = QString::number(shown / static_cast<uint64_t>(scale));
        if (decimals > 0) {
            number += locale.decimalPoint();
            number += QStringLiteral("%1").arg(shown % static_cast<uint64_t>(scale), decimals, 10, QLatin1Char('0'));
        }
        return number + QLatin1Char(' ') + QLatin1String(units[u]);
    }
    return {};
}

QString CanonicalPath(const QString& Path)
{
    // Resolved on the bytes: Qt's canonical form cannot name a file whose name is no UTF-8.
    if (char* real = ::realpath(FileNameBytes(Path).constData(), nullptr)) {
        const QString resolved = FileNameFromBytes(QByteArray(real));
        std::free(real);
        return resolved;
    }
    const QFileInfo info(Path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

QString AddTrailingBackslash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('/');
}

bool IsExecutableFile(const QString& Path)
{
    const QFileInfo info(Path);
    return !Path.isEmpty() && info.isFile() && info.isExecutable();
}

int ScaleForDpi(int size)
{
    return size;
}

std::optional<TMountEntry> MountEntryForPath(const QString& mountInfoText, const QString& path)
{
    std::optional<TMountEntry> best;
    for (const QString& line : mountInfoText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const qsizetype dash = fields.indexOf(QStringLiteral("-"));
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QString mountPoint = DecodeMountField(fields.at(4));
        const bool covers = mountPoint == QLatin1String("/") || path == mountPoint
                            || path.startsWith(mountPoint + QLatin1Char('/'));
        // Later lines mount over earlier ones at the same place.
        if (!covers || (best && mountPoint.size() < best->MountPoint.size()))
            continue;
        best = TMountEntry{mountPoint, DecodeMountField(fields.at(dash + 1)), DecodeMountField(fields.at(dash + 2))};
    }
    return best;
}

QString VolumeFileSystemName(const QString& kernelType)
{
    const QString t = kernelType.toLower();
    if (t == QLatin1String("ntfs") || t == QLatin1String("ntfs3"))
        return QStringLiteral("NTFS");
    if (t == QLatin1String("vfat"))
        return QStringLiteral("FAT32");
    if (t == QLatin1String("msdos"))
        return QStringLiteral("FAT");
    if (t == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    return kernelType;
}

QString DriveFileSystemName(const QString& path)
{
    const std::optional<TMountEntry> mount = MountOf(path);
    return mount ? VolumeFileSystemName(mount->FileSystemType) : QString();
}

int64_t VolumeFreeSpace(const QString& path)
{
    QFileInfo info(path);
    // A file that is still to be written lives in its folder.
    const QString probe = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    struct statvfs v {};
    if (probe.isEmpty() || statvfs(FileNameBytes(probe).constData(), &v) != 0)
        return -1;
    return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

QString DriveVolumeLabel(const QString& path)
{
    const std::optional<TMountEntry> mount = MountOf(path);
    return mount ? VolumeLabelOfSource(mount->Source, QStringLiteral("/dev/disk/by-label")) : QString();
}

QString VolumeLabelOfSource(const QString& source, const QString& byLabelFolder)
{
    if (!source.startsWith(QLatin1Char('/')))
        return {};
    const QString device = QFileInfo(source).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir folder(byLabelFolder);
    for (const QFileInfo& link : folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() != device)
            continue;
        // udev writes unsafe characters of a label as \xNN.
        const QString name = link.fileName();
        QByteArray label;
        for (qsizetype i = 0; i < name.size(); ++i) {
            bool ok = false;
            const int code = name.mid(i + 2, 2).toInt(&ok, 16);
            if (name.mid(i, 2) == QLatin1String("\\x") && ok && i + 4 <= name.size()) {
                label.append(static_cast<char>(code));
                i += 3;
            } else {
                label.append(name.mid(i, 1).toUtf8());
            }
        }
        return QString::fromUtf8(label);
    }
    return {};
}

int RunAndWait(const QString& program, const QStringList& arguments, const QString& workingFolder, bool wait,
               int* exitCode)
{
    QString resolved = program;
    if (!QDir::isAbsolutePath(program)) {
        const QFileInfo local(QDir(workingFolder).filePath(program));
        resolved = !workingFolder.isEmpty() && local.isFile() && local.isExecutable()
                       ? local.absoluteFilePath()
                       : QStandardPaths::findExecutable(program);
    }
    if (resolved.isEmpty())
        return -1;
    if (!wait)
        return QProcess::startDetached(resolved, arguments, workingFolder) ? 0 : -1;

    QProcess process;
    process.setProgram(resolved);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return -1;
    QCoreApplication* app = QCoreApplication::instance();
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents();
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (exitCode)
        *exitCode = process.exitCode();
    return 0;
}

bool RestartProgram()
{
    const QString exe = ProgramFile();
    if (exe.isEmpty() || !QProcess::startDetached(exe, {}, ProgramFolder()))
        return false;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

bool IsUserAdmin()
{
    return ::geteuid() == 0;
}

bool ShutdownWindows(bool force)
{
    return RequestPowerOff(QString(), force);
}

bool RequestPowerOff(const QString& busAddress, bool force)
{
    Q_UNUSED(force);
    const QString name = QStringLiteral("tevaro-shutdown");
    QDBusConnection connection = busAddress.isEmpty() ? QDBusConnection::systemBus()
                                                      : QDBusConnection::connectToBus(busAddress, name);
    struct TDisconnect {
        bool Own;
        QString Name;
        ~TDisconnect()
        {
            if (Own)
                QDBusConnection::disconnectFromBus(Name);
        }
    } disconnect{!busAddress.isEmpty(), name};
    if (!connection.isConnected()) {
        qCWarning(lcSystem) << "shutdown not possible: no system bus";
        return false;
    }
    const QString service = QStringLiteral("org.freedesktop.login1");
    const QString path = QStringLiteral("/org/freedesktop/login1");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    QDBusReply<QString> can = connection.call(QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("CanPowerOff")));
    if (!can.isValid() || (can.value() != QLatin1String("yes") && can.value() != QLatin1String("challenge"))) {
        qCWarning(lcSystem) << "shutdown not possible:" << (can.isValid() ? can.value() : can.error().message());
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("PowerOff"));
    call << false;  // not interactive: an unattended batch has nobody to answer a password prompt
    const QDBusMessage reply = connection.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcSystem) << "shutdown refused:" << reply.errorMessage();
        return false;
    }
    return true;
}

QString TidyTeletextText(const QString& text)
{
    QStringList lines = SplitLines(text);
    for (QString& line : lines) {
        line = line == QLatin1String("?") ? QString() : TrimControls(line);
        if (line == QLatin1String("VPS"))
            line.clear();
    }
    const QString rule = QStringLiteral(",,,,,,,");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (TrimControls(lines.at(i)).startsWith(rule)) {
            if (i <= 5)
                lines.remove(0, i + 1);
            break;
        }
    }
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (TrimControls(lines.at(i)).startsWith(rule)) {
            if (i >= 13)
                lines.remove(i, lines.size() - i);
            break;
        }
    }
    for (QString& line : lines) {
        if (TrimControls(line).contains(QLatin1String("#####")))
            line.clear();
    }
    QString joined;
    for (const QString& line : lines)
        joined += line + QLatin1String("\r\n");
    joined.replace(QLatin1String("\r\n\r\n\r\n"), QLatin1String("\r\n\r\n"));
    lines = SplitLines(joined);
    DropEmptyTail(lines);
    if (!lines.isEmpty() && EndsInPageNumber(TrimControls(lines.last()))) {
        lines.removeLast();
        DropEmptyTail(lines);
    }
    QString result;
    for (const QString& line : lines)
        result += line + QLatin1String("\r\n");
    return result;
}

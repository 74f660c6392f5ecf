#include "platform/SystemFacts.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace {

QString OsReleaseValue(const QByteArray& text, const char* key)
{
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(QByteArray(key) + '='))
            continue;
        QString value = QString::fromUtf8(line.mid(qstrlen(key) + 1));
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        value.replace(QLatin1String("\\\""), QLatin1String("\""));
        return value;
    }
    return {};
}

} // namespace

TSystemVersionFacts ReadSystemVersionFacts(const QString& osReleaseFile)
{
    TSystemVersionFacts facts;
    QByteArray text;
    for (const QString& path : osReleaseFile.isEmpty()
                                   ? QStringList{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}
                                   : QStringList{osReleaseFile}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            text = file.read(64 * 1024);
            break;
        }
    }
    facts.Name = OsReleaseValue(text, "PRETTY_NAME");
    if (facts.Name.isEmpty())
        facts.Name = (OsReleaseValue(text, "NAME") + QLatin1Char(' ') + OsReleaseValue(text, "VERSION")).trimmed();
    if (facts.Name.isEmpty())
        facts.Name = QStringLiteral("Linux");

    utsname uts{};
    if (::uname(&uts) == 0) {
        const QString release = QString::fromLocal8Bit(uts.release);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?")).match(release);
        if (m.hasMatch()) {
            facts.Major = m.captured(1).toInt();
            facts.Minor = m.captured(2).toInt();
            facts.Build = m.captured(3).toInt();
        }
        facts.Extra = release + QLatin1Char(' ') + QString::fromLocal8Bit(uts.machine);
    }
    return facts;
}

QString FormatVersionText(const TSystemVersionFacts& facts, bool wow64)
{
    const QString versionLine =
        QStringLiteral(" Version %1.%2 Build %3 %4").arg(facts.Major).arg(facts.Minor).arg(facts.Build).arg(facts.Extra);
    return facts.Name + (wow64 ? QStringLiteral(" x64 ") : QStringLiteral(" ")) + versionLine;
}

QString GetWindowsVersionText()
{
    return FormatVersionText(ReadSystemVersionFacts(), IsWow64());
}

bool IsWow64()
{
    return false;
}

bool IsMediaCenter()
{
    return false;
}

bool IsWindows8()
{
    return false;
}

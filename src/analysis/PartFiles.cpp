#include "analysis/PartFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qint64 InfoFileSize = 32'768;
constexpr int TitleLength = 17;

} // namespace

bool TPartFiles::ReadWholeNumber(const QString& Text, long long& Value)
{
    QString t = Text;
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (!(base == 10 ? c.isDigit() && c.unicode() < 128 : QStringLiteral("0123456789abcdefABCDEF").contains(c)))
            return false;
    bool ok = false;
    const long long v = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    Value = negative ? -v : v;
    return true;
}

QString TPartFiles::JoinFolder(const QString& Folder, const QString& Name)
{
    if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/')))
        return Folder + Name;
    return Folder + QLatin1Char('/') + Name;
}

bool TPartFiles::IsInfoFileName(const QString& FileName)
{
    const QString name = QFileInfo(FileName).fileName().toLower();
    return name == QLatin1String("info.dvr") || name == QLatin1String("info3.dvr");
}

bool TPartFiles::IsNumberedPartFile(const QString& FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    if (dot < 0)
        return false;
    const QString stem = name.left(dot);
    const QString extension = name.mid(dot).toLower();
    long long value = 0;
    return stem.size() == 3 && ReadWholeNumber(stem, value) &&
           (extension == QLatin1String(".ts") || extension == QLatin1String(".dvr"));
}

QString TPartFiles::FindReceiverInfoFile(const QString& Folder)
{
    const QDir dir(Folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (name.endsWith(QLatin1String(".dvr"), Qt::CaseInsensitive) && IsInfoFileName(name))
            return JoinFolder(Folder, name);
    return {};
}

void TPartFiles::ListPartFiles(const QString& Folder, QStringList* List, bool TsParts)
{
    if (!List)
        return;
    List->clear();
    const QString extension = TsParts ? QStringLiteral(".ts") : QStringLiteral(".dvr");
    const int length = TsParts ? 6 : 7;
    for (const QString& name : QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (name.size() == length && name.endsWith(extension, Qt::CaseInsensitive))
            *List << name;
    std::sort(List->begin(), List->end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

int TPartFiles::CountPartFiles(const QString& Folder, bool TsParts)
{
    QStringList list;
    ListPartFiles(Folder, &list, TsParts);
    return static_cast<int>(list.size());
}

QString TPartFiles::ReadReceiverRecordingTitle(const QString& FileName)
{
    const QFileInfo info(FileName);
    if (!IsInfoFileName(FileName))
        return {};
    const bool info3 = info.fileName().toLower() == QLatin1String("info3.dvr");
    if (CountPartFiles(info.absolutePath(), info3) <= 0 || !info.isFile() || info.size() != InfoFileSize)
        return {};
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(info3 ? 11'174 : 0))
        return {};
    const QByteArray b = file.read(TitleLength * 2);
    if (b.size() != TitleLength * 2)
        return {};
    const auto byte = [&](int i) { return static_cast<uint8_t>(b[i]); };
    // The title's two-byte characters carry their code in one byte: the low byte of either order.
    int first = 0;
    if (byte(1) == 0 || byte(3) == 0)
        first = 0;
    else if (byte(0) != 0 && byte(2) != 0)
        return QStringLiteral("Info");
    else
        first = 1;
    QString title;
    for (int i = 0; i < TitleLength; ++i)
        title += QChar(byte(2 * i + first));
    for (QChar& c : title)
        if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return title;
}

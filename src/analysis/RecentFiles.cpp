#include "analysis/RecentFiles.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr int DefaultHistoryCount = 10;

QStringList SplitList(const QString& Text)
{
    return Text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
}

QString JoinList(const QStringList& List)
{
    return List.join(QStringLiteral("\r\n"));
}

} // namespace

int TRecentFiles::AddToHistory(const QString& FileName, QStringList& List, int MaxCount)
{
    const QString name = FileName.trimmed();
    if (name.isEmpty())
        return 0;
    List.removeOne(name);
    List.prepend(name);
    while (List.size() > std::max(MaxCount, 0))
        List.removeLast();
    return 0;
}

int TRecentFiles::MaxCount(const QString& CountName)
{
    return RegValueExists(SettingsKey, CountName) ? ReadRegInteger(SettingsKey, CountName) : DefaultHistoryCount;
}

QStringList TRecentFiles::ReadList(const QString& ValueName)
{
    return SplitList(ReadRegString(LastKey, ValueName));
}

void TRecentFiles::AddToStoredHistory(const QString& FileName, QStringList& List, const QString& ValueName, int MaxCount)
{
    // Added to the list as it is stored now, under the store's lock: a copy loaded earlier would drop what
    // other running instances added meanwhile.
    const std::optional<QString> stored = ChangeRegString(LastKey, ValueName, [&](const QString& Current) {
        QStringList list = SplitList(Current);
        AddToHistory(FileName, list, MaxCount);
        return JoinList(list);
    });
    if (stored)
        List = SplitList(*stored);
    else
        AddToHistory(FileName, List, MaxCount);
    if (OnChanged)
        OnChanged(*this);
}

void TRecentFiles::AddOpenedHistory(const QString& FileName)
{
    if (QFileInfo(FileName).fileName().toLower() == QLatin1String("batch.tsb"))
        return;
    AddToStoredHistory(FileName, FileOpenedHistory, QString::fromLatin1(Last::FileOpenedHistory),
                       MaxCount(QString::fromLatin1(Setting::MenuFileOpenedHistoryCount)));
}

void TRecentFiles::AddResultHistory(const QString& FileName)
{
    AddToStoredHistory(FileName, FileResultHistory, QString::fromLatin1(Last::FileResultHistory),
                       MaxCount(QString::fromLatin1(Setting::MenuFileCreatedHistoryCount)));
}

void TRecentFiles::TrimHistoryLists(const QString& ValueName, const QString& CountName)
{
    if (!RegValueExists(LastKey, ValueName))
        return;
    const int max = std::max(MaxCount(CountName), 0);
    ChangeRegString(LastKey, ValueName, [max](const QString& Current) {
        QStringList list = SplitList(Current);
        while (list.size() > max)
            list.removeLast();
        return JoinList(list);
    });
}

void TRecentFiles::LoadHistoryLists()
{
    FileOpenedHistory = ReadList(QString::fromLatin1(Last::FileOpenedHistory));
    FileResultHistory = ReadList(QString::fromLatin1(Last::FileResultHistory));
}

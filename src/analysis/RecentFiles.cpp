#include "analysis/RecentFiles.h"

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

int TRecentFiles::MaxCount(const char* CountName) const
{
    return settings_.Integer(CountName, DefaultHistoryCount);
}

QStringList TRecentFiles::ReadList(const char* ValueName) const
{
    return SplitList(settings_.ReadString(LastKey, ValueName));
}

void TRecentFiles::AddToStoredHistory(const QString& FileName, QStringList& List, const char* ValueName, int MaxCount)
{
    // Added to the list as it is stored now, under the store's lock: a copy loaded earlier would drop what
    // other running instances added meanwhile.
    const std::optional<QString> stored = settings_.ChangeString(LastKey, ValueName, [&](const QString& Current) {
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
    AddToStoredHistory(FileName, FileOpenedHistory, Last::FileOpenedHistory, MaxCount(Setting::MenuFileOpenedHistoryCount));
}

void TRecentFiles::AddResultHistory(const QString& FileName)
{
    AddToStoredHistory(FileName, FileResultHistory, Last::FileResultHistory, MaxCount(Setting::MenuFileCreatedHistoryCount));
}

void TRecentFiles::TrimHistoryLists(const char* ValueName, const char* CountName)
{
    if (!settings_.Exists(LastKey, ValueName))
        return;
    const int max = std::max(MaxCount(CountName), 0);
    settings_.ChangeString(LastKey, ValueName, [max](const QString& Current) {
        QStringList list = SplitList(Current);
        while (list.size() > max)
            list.removeLast();
        return JoinList(list);
    });
}

void TRecentFiles::LoadHistoryLists()
{
    FileOpenedHistory = ReadList(Last::FileOpenedHistory);
    FileResultHistory = ReadList(Last::FileResultHistory);
}

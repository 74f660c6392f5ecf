#include "analysis/RecentFiles.h"

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr int DefaultHistoryCount = 10;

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
    return ReadRegString(LastKey, ValueName).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
}

void TRecentFiles::AddOpenedHistory(const QString& FileName)
{
    if (QFileInfo(FileName).fileName().toLower() == QLatin1String("batch.tsb"))
        return;
    AddToHistory(FileName, FileOpenedHistory, MaxCount(QString::fromLatin1(Setting::MenuFileOpenedHistoryCount)));
    WriteRegString(LastKey, QString::fromLatin1(Last::FileOpenedHistory), FileOpenedHistory.join(QStringLiteral("\r\n")));
    if (OnChanged)
        OnChanged(*this);
}

void TRecentFiles::AddResultHistory(const QString& FileName)
{
    AddToHistory(FileName, FileResultHistory, MaxCount(QString::fromLatin1(Setting::MenuFileCreatedHistoryCount)));
    WriteRegString(LastKey, QString::fromLatin1(Last::FileResultHistory), FileResultHistory.join(QStringLiteral("\r\n")));
    if (OnChanged)
        OnChanged(*this);
}

void TRecentFiles::TrimHistoryLists(const QString& ValueName, const QString& CountName)
{
    if (!RegValueExists(LastKey, ValueName))
        return;
    QStringList list = ReadList(ValueName);
    const int max = std::max(MaxCount(CountName), 0);
    while (list.size() > max)
        list.removeLast();
    WriteRegString(LastKey, ValueName, list.join(QStringLiteral("\r\n")));
}

void TRecentFiles::LoadHistoryLists()
{
    FileOpenedHistory = ReadList(QString::fromLatin1(Last::FileOpenedHistory));
    FileResultHistory = ReadList(QString::fromLatin1(Last::FileResultHistory));
}

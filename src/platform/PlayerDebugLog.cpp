#include "platform/PlayerDebugLog.h"

#include <QFile>

QString PlayerDebugLogPath(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/DirectXdebug.log");
}

QString EnablePlayerDebugLog(const QString& dataFolder, IPlayerDebugLog& player)
{
    const QString path = PlayerDebugLogPath(dataFolder);
    if (QFile::exists(path)) {
        player.CloseDebugLog();
        QFile::remove(path);
    }
    player.SetDebugFileName(path);
    player.SetDebug(true);
    return path;
}

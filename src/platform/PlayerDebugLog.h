#pragma once

#include <QString>

// What the preview player offers for its debug log (the media layer's player implements it).
class IPlayerDebugLog {
public:
    virtual ~IPlayerDebugLog() = default;
    virtual void CloseDebugLog() = 0;
    virtual void SetDebugFileName(const QString& fileName) = 0;
    virtual void SetDebug(bool debug) = 0;
};

// "DirectXdebug.log" in the data folder.
QString PlayerDebugLogPath(const QString& dataFolder);

// The main window's step when the cut editor is made: an old log is closed and deleted (one that cannot
// be deleted stays and is appended to), then the player logs into the file. Returns the file's path.
QString EnablePlayerDebugLog(const QString& dataFolder, IPlayerDebugLog& player);

#pragma once

#include "shell/SettingLookup.h"

#include <QString>
#include <QStringList>

#include <functional>

// The two recent-file lists ("Last files", "Last created"): newest first, stored as lines joined by
// CR LF in FileOpenedHistory and FileResultHistory of the key Last, each as long as its count setting
// (MenuFileOpenedHistoryCount, MenuFileCreatedHistoryCount; 10 when missing).
class TRecentFiles {
public:
    explicit TRecentFiles(TSettingLookup Settings) : settings_(std::move(Settings)) {}

    QStringList FileOpenedHistory;
    QStringList FileResultHistory;

    // Raised after a list changed, so that its menu can be built again.
    std::function<void(TRecentFiles& Sender)> OnChanged;

    // Name trimmed to the head of List, an earlier entry of the same name removed, the list cut to Max.
    // Names that differ in case only are different files here. Always 0.
    static int AddToHistory(const QString& FileName, QStringList& List, int MaxCount);
    // "batch.tsb" is not recorded in the opened list.
    void AddOpenedHistory(const QString& FileName);
    void AddResultHistory(const QString& FileName);
    // Cuts a stored list to its count setting.
    void TrimHistoryLists(const char* ValueName, const char* CountName);
    // Both stored lists into the members.
    void LoadHistoryLists();

    QStringList ReadList(const char* ValueName) const;
    int MaxCount(const char* CountName) const;

private:
    // FileName into the stored list ValueName and List the list as stored; OnChanged raised.
    void AddToStoredHistory(const QString& FileName, QStringList& List, const char* ValueName, int MaxCount);

    TSettingLookup settings_;
};

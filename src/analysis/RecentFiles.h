#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The two recent-file lists ("Last files", "Last created"): newest first, stored as lines joined by
// CR LF in FileOpenedHistory and FileResultHistory of the key Last, each as long as its count setting
// (MenuFileOpenedHistoryCount, MenuFileCreatedHistoryCount; 10 when missing).
class TRecentFiles {
public:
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
    static void TrimHistoryLists(const QString& ValueName, const QString& CountName);
    // Both stored lists into the members.
    void LoadHistoryLists();

    static QStringList ReadList(const QString& ValueName);
    static int MaxCount(const QString& CountName);

private:
    // FileName into the stored list ValueName and List the list as stored; OnChanged raised.
    void AddToStoredHistory(const QString& FileName, QStringList& List, const QString& ValueName, int MaxCount);
};

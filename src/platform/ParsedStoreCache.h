#pragma once

#include "platform/RegFile.h"

#include <QHash>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>

// What tells one state of a store file from another: a replacement (a new inode) or any write in place
// (size, modification and change times to the nanosecond).
struct TStoreFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    // The regular file at path as it is now; none when it is missing or no regular file.
    static std::optional<TStoreFileIdentity> Of(const QString& path);
    bool operator==(const TStoreFileIdentity& other) const;
};

// One parse of a store file and the problems the parse found (logged again at every use, as a fresh read
// would log them).
struct TParsedStore {
    TStoreFileIdentity Identity;
    TRegFile File;
    QString Errors;
};

// The last parse of each store file, for every thread of the process: a settings file is read once, not at
// every look-up, and again as soon as it is no longer the same file.
class TParsedStoreCache {
public:
    static TParsedStoreCache& Instance();

    // File times advance in clock ticks of a few milliseconds: a file changed within the last tick can be
    // written again in place without its identity changing, so such a state is never kept.
    static constexpr int64_t SettleNs = 100'000'000;
    static int64_t NowNs();

    // The parse kept for path while the file is still in state identity.
    std::optional<TParsedStore> Find(const QString& path, const TStoreFileIdentity& identity) const;
    // Keeps parsed as the state of path unless that state is younger than SettleNs at nowNs.
    void Keep(const QString& path, const TParsedStore& parsed, int64_t nowNs);

private:
    mutable std::mutex mutex_;
    QHash<QString, TParsedStore> stores_;
};

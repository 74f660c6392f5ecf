#include "platform/ParsedStoreCache.h"

#include "platform/NativeFileName.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

int64_t TimespecNs(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

std::optional<TStoreFileIdentity> TStoreFileIdentity::Of(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(FileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return TStoreFileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool TStoreFileIdentity::operator==(const TStoreFileIdentity& other) const
{
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           TimespecNs(Modified) == TimespecNs(other.Modified) && TimespecNs(Changed) == TimespecNs(other.Changed);
}

TParsedStoreCache& TParsedStoreCache::Instance()
{
    static TParsedStoreCache cache;
    return cache;
}

int64_t TParsedStoreCache::NowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return TimespecNs(now);
}

std::optional<TParsedStore> TParsedStoreCache::Find(const QString& path, const TStoreFileIdentity& identity) const
{
    std::lock_guard lock(mutex_);
    const auto found = stores_.constFind(path);
    if (found == stores_.cend() || !(found->Identity == identity))
        return std::nullopt;
    return *found;
}

void TParsedStoreCache::Keep(const QString& path, const TParsedStore& parsed, int64_t nowNs)
{
    const int64_t changed = std::max(TimespecNs(parsed.Identity.Modified), TimespecNs(parsed.Identity.Changed));
    std::lock_guard lock(mutex_);
    if (nowNs - changed <= SettleNs) {
        stores_.remove(path);
        return;
    }
    stores_.insert(path, parsed);
}

#include "platform/ParsedStoreCache.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int64_t Second = 1'000'000'000;

TParsedStore StoreWithLanguage(const char* language, const TStoreFileIdentity& identity)
{
    TParsedStore parsed{identity, {}, {}};
    parsed.File.SetValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings"),
                         QStringLiteral("Language"), TRegValue::Sz(QString::fromLatin1(language)));
    return parsed;
}

QString Language(const TParsedStore& parsed)
{
    const TRegValue* value = parsed.File.FindValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings"),
                                                   QStringLiteral("Language"));
    return value ? value->AsString().value_or(QString()) : QString();
}

TStoreFileIdentity Settled()
{
    return {.Device = 2049, .Inode = 77, .Size = 300, .Modified = {1000, 5}, .Changed = {1000, 9}};
}

TEST(ParsedStoreCache, AKeptParseServesOnlyTheSameStateOfTheSameFile)
{
    TParsedStoreCache cache;
    const QString path = QStringLiteral("/cfg/registry.reg");
    cache.Keep(path, StoreWithLanguage("ENG", Settled()), 2000 * Second);
    const std::optional<TParsedStore> same = cache.Find(path, Settled());
    ASSERT_TRUE(same);
    EXPECT_EQ(Language(*same), QStringLiteral("ENG"));
    EXPECT_FALSE(cache.Find(QStringLiteral("/cfg/machine.reg"), Settled()));

    // Every change another program can make to the file is a new state.
    const std::function<void(TStoreFileIdentity&)> changes[] = {
        [](TStoreFileIdentity& i) { ++i.Device; },           // another file system at the same path
        [](TStoreFileIdentity& i) { ++i.Inode; },            // replaced by a rename
        [](TStoreFileIdentity& i) { ++i.Size; },             // written in place
        [](TStoreFileIdentity& i) { ++i.Modified.tv_nsec; }, // written in place, same size
        [](TStoreFileIdentity& i) { ++i.Modified.tv_sec; },
        [](TStoreFileIdentity& i) { ++i.Changed.tv_nsec; },  // written, its modification time put back
    };
    for (size_t n = 0; n < std::size(changes); ++n) {
        TStoreFileIdentity changed = Settled();
        changes[n](changed);
        EXPECT_FALSE(cache.Find(path, changed)) << n;
    }
}

TEST(ParsedStoreCache, AStateYoungerThanAClockTickIsNotKept)
{
    TParsedStoreCache cache;
    const QString path = QStringLiteral("/cfg/registry.reg");
    const int64_t changedAt = 1000 * Second + 9;  // the later of the two times of Settled()
    cache.Keep(path, StoreWithLanguage("ENG", Settled()), changedAt + TParsedStoreCache::SettleNs);
    EXPECT_FALSE(cache.Find(path, Settled()));
    cache.Keep(path, StoreWithLanguage("ENG", Settled()), changedAt + TParsedStoreCache::SettleNs + 1);
    EXPECT_TRUE(cache.Find(path, Settled()));
    // A young state read later drops the older parse kept for the path.
    TStoreFileIdentity young = Settled();
    young.Inode = 78;
    young.Modified = young.Changed = {2000, 0};
    cache.Keep(path, StoreWithLanguage("GER", young), 2000 * Second + 1);
    EXPECT_FALSE(cache.Find(path, Settled()));
    EXPECT_FALSE(cache.Find(path, young));
}

} // namespace

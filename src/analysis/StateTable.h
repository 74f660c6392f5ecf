#pragma once

#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

// Receives the line a full table logs when it refuses a record.
using TStateLog = std::function<void(const QString& Line)>;

// A fixed-capacity table of plain records with its count, as the per-recording state keeps them:
// records 0 .. Count-1 are valid; the rest keep what the last Clear left. Add refuses a record past the
// capacity and logs that once until the next Clear; an index outside the capacity is a programming error.
// The records are made as far as they are used: most tables hold a few of their thousands, and filling the
// rest would cost a page fault for every 4 KiB at the start of each run.
template <typename T, int Capacity>
class TStateTable {
    static_assert(Capacity > 0);

public:
    // The room for all records is taken at once (its pages are touched only as records are made), so that a
    // record stays where it is while the table grows.
    explicit TStateTable(const char* Name, const TStateLog* Log = nullptr) : name_(Name), log_(Log)
    {
        items_.reserve(Capacity);
    }
    TStateTable(const TStateTable&) = delete;
    TStateTable& operator=(const TStateTable&) = delete;

    static constexpr int MaxCount = Capacity;
    int Count() const { return count_; }
    bool Full() const { return count_ >= Capacity; }
    bool IsEmpty() const { return count_ == 0; }
    const char* Name() const { return name_; }

    // Count := Value when it lies within 0 .. capacity; false (nothing changed) otherwise.
    bool SetCount(int Value)
    {
        if (Value < 0 || Value > Capacity)
            return false;
        if (Value > made_)
            Make(Value - 1);
        count_ = Value;
        return true;
    }

    // Appends a copy of Item; the new record, or nullptr when the table is full.
    T* Add(const T& Item = T{})
    {
        if (Full()) {
            if (!refusalLogged_ && log_ && *log_)
                (*log_)(QStringLiteral("Table %1 is full (%2 entries), further entries are dropped")
                            .arg(QString::fromLatin1(name_))
                            .arg(Capacity));
            refusalLogged_ = true;
            return nullptr;
        }
        T& slot = Made(count_++);
        slot = Item;
        return &slot;
    }

    // Removes record Index (below Count), moving the later ones down; the freed record gets Empty.
    bool RemoveAt(int Index, const T& Empty = T{})
    {
        if (Index < 0 || Index >= count_)
            return false;
        for (int i = Index; i + 1 < count_; ++i)
            items_[static_cast<size_t>(i)] = items_[static_cast<size_t>(i) + 1];
        Made(--count_) = Empty;
        return true;
    }

    T& operator[](int Index) { return Made(Index); }
    const T& operator[](int Index) const
    {
        if (Index < 0 || Index >= made_) [[unlikely]]
            return Unmade(Index);
        return items_[static_cast<size_t>(Index)];
    }

    // Every record to Empty, count 0.
    void Clear(const T& Empty = T{})
    {
        items_.clear();
        made_ = 0;
        empty_ = Empty;
        count_ = 0;
        refusalLogged_ = false;
    }

    // The records in use.
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + count_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + count_; }

private:
    // Small enough to be inlined where records are looked up per packet; the rest stays out of the way.
    T& Made(int Index)
    {
        if (Index < 0 || Index >= made_) [[unlikely]]
            Make(Index);
        return items_[static_cast<size_t>(Index)];
    }
    // The records up to Index, as the last Clear left them.
    [[gnu::noinline]] void Make(int Index)
    {
        if (Index < 0 || Index >= Capacity)
            OutOfRange();
        items_.resize(static_cast<size_t>(Index) + 1, empty_);
        made_ = Index + 1;
    }
    // A record not made yet reads as the last Clear left it.
    [[gnu::noinline]] const T& Unmade(int Index) const
    {
        if (Index < 0 || Index >= Capacity)
            OutOfRange();
        return empty_;
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void OutOfRange() { throw std::out_of_range("state table index"); }

    const char* name_;
    const TStateLog* log_;
    std::vector<T> items_;
    int made_ = 0; // items_.size(), at hand for the per-packet look-ups
    T empty_{};
    int count_ = 0;
    bool refusalLogged_ = false;
};

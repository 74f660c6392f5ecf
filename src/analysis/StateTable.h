#pragma once

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>

// Receives the line a full table logs when it refuses a record.
using TStateLog = std::function<void(const QString& Line)>;

// A fixed-capacity table of plain records with its count, as the per-recording state keeps them:
// records 0 .. Count-1 are valid; the rest keep what the last Clear left. Add refuses a record past the
// capacity and logs that once until the next Clear; an index outside the capacity is a programming error.
template <typename T, int Capacity>
class TStateTable {
    static_assert(Capacity > 0);

public:
    explicit TStateTable(const char* Name, const TStateLog* Log = nullptr)
        : name_(Name), log_(Log), items_(std::make_unique<std::array<T, Capacity>>())
    {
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
        T& slot = (*items_)[count_++];
        slot = Item;
        return &slot;
    }

    // Removes record Index (below Count), moving the later ones down; the freed record gets Empty.
    bool RemoveAt(int Index, const T& Empty = T{})
    {
        if (Index < 0 || Index >= count_)
            return false;
        for (int i = Index; i + 1 < count_; ++i)
            (*items_)[i] = (*items_)[i + 1];
        (*items_)[--count_] = Empty;
        return true;
    }

    T& operator[](int Index) { return (*items_)[Checked(Index)]; }
    const T& operator[](int Index) const { return (*items_)[Checked(Index)]; }

    // Every record to Empty, count 0.
    void Clear(const T& Empty = T{})
    {
        items_->fill(Empty);
        count_ = 0;
        refusalLogged_ = false;
    }

    // The records in use.
    T* begin() { return items_->data(); }
    T* end() { return items_->data() + count_; }
    const T* begin() const { return items_->data(); }
    const T* end() const { return items_->data() + count_; }

private:
    // Small enough to be inlined where records are looked up per packet; the throw stays out of the way.
    static size_t Checked(int Index)
    {
        if (Index < 0 || Index >= Capacity) [[unlikely]]
            OutOfRange();
        return static_cast<size_t>(Index);
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void OutOfRange() { throw std::out_of_range("state table index"); }

    const char* name_;
    const TStateLog* log_;
    std::unique_ptr<std::array<T, Capacity>> items_;
    int count_ = 0;
    bool refusalLogged_ = false;
};

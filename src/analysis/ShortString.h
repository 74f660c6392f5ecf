#pragma once

#include <QString>

#include <array>
#include <cstdint>

// A short string of the state records: at most N 8-bit characters (Latin-1) behind a length. Longer
// texts are cut to the capacity, or to a smaller limit that a field's setter gives.
template <int N>
class TShortString {
    static_assert(N > 0 && N <= 255, "a short string holds 1 to 255 characters");

public:
    TShortString() = default;
    TShortString(const QString& Text) { Set(Text); }

    void Set(const QString& Text, int Limit = N)
    {
        const QByteArray bytes = Text.toLatin1();
        const int limit = Limit < N ? (Limit < 0 ? 0 : Limit) : N;
        length_ = static_cast<uint8_t>(bytes.size() < limit ? bytes.size() : limit);
        for (int i = 0; i < length_; ++i)
            chars_[i] = bytes[i];
    }
    void Clear() { length_ = 0; }
    QString Text() const { return QString::fromLatin1(chars_.data(), length_); }
    int Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    static constexpr int Capacity() { return N; }

    bool operator==(const TShortString& Other) const { return Text() == Other.Text(); }

private:
    uint8_t length_ = 0;
    std::array<char, N> chars_{};
};

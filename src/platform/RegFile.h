#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Registry value types by their Windows numbers, so that hex(n) data of a .reg file keeps its type.
enum class TRegType : uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

// One value as the registry holds it: its type and its raw bytes (REG_SZ as UTF-16LE with the closing
// NUL, REG_DWORD as four little-endian bytes).
struct TRegValue {
    uint32_t Type = static_cast<uint32_t>(TRegType::None);
    QByteArray Data;

    static TRegValue Dword(uint32_t value);
    static TRegValue Sz(const QString& text);
    static TRegValue Binary(const QByteArray& bytes);

    bool Is(TRegType type) const { return Type == static_cast<uint32_t>(type); }
    // Empty unless the value is a DWORD of exactly four bytes.
    std::optional<uint32_t> AsDword() const;
    // Empty unless the value is REG_SZ or REG_EXPAND_SZ; the text ends at the first NUL.
    std::optional<QString> AsString() const;

    bool operator==(const TRegValue&) const = default;
};

struct TRegNamedValue {
    QString Name;  // empty: the key's default value (@)
    TRegValue Value;
};

struct TRegKey {
    QString Path;  // full path with its root, components joined by "\", as first written
    QList<TRegNamedValue> Values;
};

// A set of registry keys in the text form of the Windows registry editor. Key paths carry their root
// ("HKEY_CURRENT_USER\Software\..."); key and value names compare without case and keep the case they
// were first given. A key named in a file also makes its parent keys exist.
class TRegFile {
public:
    // Reads a .reg text: UTF-16LE with BOM or UTF-8, headed "Windows Registry Editor Version 5.00" or
    // "REGEDIT4". Lines that cannot be read are skipped and reported in errors; the result is false when
    // there were any. An empty file is an empty, valid set.
    bool Parse(const QByteArray& bytes, QStringList* errors = nullptr);

    // The whole set as the store keeps it: UTF-8 without BOM, LF line ends.
    QByteArray ToStoreText() const;
    // The key at path and every key below it in the registry editor's export format: UTF-16LE with BOM,
    // CR LF line ends. Empty when that key does not exist.
    QByteArray ToExportBytes(const QString& path) const;

    bool KeyExists(const QString& path) const;
    const TRegValue* FindValue(const QString& path, const QString& name) const;
    // Creates the key and any missing parent key.
    void CreateKey(const QString& path);
    // Replaces a value of that name whatever its type; creates the key and its parents.
    void SetValue(const QString& path, const QString& name, const TRegValue& value);
    // True when the value existed.
    bool DeleteValue(const QString& path, const QString& name);
    // Removes the key and every key below it.
    void DeleteKey(const QString& path);

    const QList<TRegKey>& Keys() const { return keys_; }

    // "\Software\X" under root "HKEY_CURRENT_USER" -> "HKEY_CURRENT_USER\Software\X"; the short root
    // names HKCU and HKLM become the long ones; empty components are dropped.
    static QString NormalisePath(const QString& path);
    static QString JoinRoot(const QString& root, const QString& key);

private:
    int IndexOfKey(const QString& path) const;
    QString Text(const QString& lineEnd) const;

    QList<TRegKey> keys_;
};

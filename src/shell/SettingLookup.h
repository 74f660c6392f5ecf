#pragma once

#include "platform/SettingsCatalogue.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

// A value's name: one of SettingsCatalogue.h (Setting::, Last::) or a name made at run time.
struct TSettingName {
    TSettingName(const char* Name) : Text(QString::fromLatin1(Name)) {}
    TSettingName(QString Name) : Text(std::move(Name)) {}
    QString Text;
};

// The engine's one way to the user's settings and to what the program remembers (the last session, the
// folders of the dialogs, a choice it was told to keep), each read afresh on every call. Engine code is
// handed one and never reaches the settings store itself, so that the store is wired in one place and tests
// and headless runs can hand in their own values.
//
// The settings under SettingsKey come from the lookup's sources, one for integer (and Boolean) values, one
// for strings: the program's (RegistrySettingLookup.h) read the user's store; a lookup made of functions
// (tests hand in their values so) answers from them alone, and has none of a kind it was given no function
// for. Every other value (the other keys, floats and binaries) and every write is the user's store's: keys
// are relative to its root with a leading backslash (SettingsKey, LastKey, another program's key), names
// compare without case, a missing value or one of another type reads as 0, 0.0 or empty, a write creates
// the key and returns false when nothing could be written (see RegistryHelpers.h).
class TSettingLookup {
public:
    using TIntegers = std::function<std::optional<int>(const QString& ValueName)>;
    using TStrings = std::function<std::optional<QString>(const QString& ValueName)>;

    TSettingLookup() = default;
    // Integer values only (so that a test can hand in a lambda where a lookup is wanted).
    template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<std::optional<int>, F&, const QString&>>>
    TSettingLookup(F Integers) : integers_(std::move(Integers))
    {
    }
    TSettingLookup(TIntegers Integers, TStrings Strings)
        : integers_(std::move(Integers)), strings_(std::move(Strings))
    {
    }

    // An integer setting; empty when it is missing or of another type.
    std::optional<int> Integer(const TSettingName& Name) const;
    int Integer(const TSettingName& Name, int WhenMissing) const { return Integer(Name).value_or(WhenMissing); }
    // A Boolean setting: any value but 0 is true, a missing one false.
    bool Flag(const TSettingName& Name) const { return Integer(Name).value_or(0) != 0; }
    // A string setting; nothing when it is missing (a value of another type reads as an empty string).
    std::optional<QString> String(const TSettingName& Name) const;
    QString String(const TSettingName& Name, const QString& WhenMissing) const
    {
        return String(Name).value_or(WhenMissing);
    }

    // Values of the other keys, and writes to any key.
    bool Exists(const QString& Key, const TSettingName& Name) const;
    // REG_DWORD as signed 32-bit.
    int ReadInteger(const QString& Key, const TSettingName& Name) const;
    QString ReadString(const QString& Key, const TSettingName& Name) const;
    double ReadFloat(const QString& Key, const TSettingName& Name) const;
    // True when the value holds at least one byte; then Bytes holds exactly them, else it is left untouched.
    bool ReadBinary(const QString& Key, const TSettingName& Name, QByteArray& Bytes) const;

    bool WriteInteger(const QString& Key, const TSettingName& Name, int Value) const;
    bool WriteString(const QString& Key, const TSettingName& Name, const QString& Value) const;
    bool WriteFloat(const QString& Key, const TSettingName& Name, double Value) const;
    bool WriteBinary(const QString& Key, const TSettingName& Name, const QByteArray& Value) const;
    // True when the value existed and was deleted.
    bool Delete(const QString& Key, const TSettingName& Name) const;
    // Reads the string value and writes what Change makes of it in one locked change, so that what another
    // instance wrote meanwhile is not lost; the text written, nullopt when nothing could be written.
    std::optional<QString> ChangeString(const QString& Key, const TSettingName& Name,
                                        const std::function<QString(const QString& Current)>& Change) const;

    // The machine's settings, read only (an empty name reads a key's default value; a program's App Paths
    // key is answered from PATH, see RegistryHelpers.h).
    bool MachineExists(const QString& Key, const QString& Name) const;
    QString MachineString(const QString& Key, const QString& Name) const;

private:
    TIntegers integers_;
    TStrings strings_;
};

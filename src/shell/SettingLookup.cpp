#include "shell/SettingLookup.h"

#include "platform/RegistryHelpers.h"

std::optional<int> TSettingLookup::Integer(const TSettingName& Name) const
{
    return integers_ ? integers_(Name.Text) : std::nullopt;
}

std::optional<QString> TSettingLookup::String(const TSettingName& Name) const
{
    return strings_ ? strings_(Name.Text) : std::nullopt;
}

bool TSettingLookup::Exists(const QString& Key, const TSettingName& Name) const
{
    return RegValueExists(Key, Name.Text);
}

int TSettingLookup::ReadInteger(const QString& Key, const TSettingName& Name) const
{
    return ReadRegInteger(Key, Name.Text);
}

QString TSettingLookup::ReadString(const QString& Key, const TSettingName& Name) const
{
    return ReadRegString(Key, Name.Text);
}

double TSettingLookup::ReadFloat(const QString& Key, const TSettingName& Name) const
{
    return ReadRegFloat(Key, Name.Text);
}

bool TSettingLookup::ReadBinary(const QString& Key, const TSettingName& Name, QByteArray& Bytes) const
{
    return ReadRegBinary(Key, Name.Text, Bytes);
}

bool TSettingLookup::WriteInteger(const QString& Key, const TSettingName& Name, int Value) const
{
    return WriteRegInteger(Key, Name.Text, Value);
}

bool TSettingLookup::WriteString(const QString& Key, const TSettingName& Name, const QString& Value) const
{
    return WriteRegString(Key, Name.Text, Value);
}

bool TSettingLookup::WriteFloat(const QString& Key, const TSettingName& Name, double Value) const
{
    return WriteRegFloat(Key, Name.Text, Value);
}

bool TSettingLookup::WriteBinary(const QString& Key, const TSettingName& Name, const QByteArray& Value) const
{
    return WriteRegBinary(Key, Name.Text, Value);
}

bool TSettingLookup::Delete(const QString& Key, const TSettingName& Name) const
{
    return DeleteRegValue(Key, Name.Text);
}

std::optional<QString> TSettingLookup::ChangeString(const QString& Key, const TSettingName& Name,
                                                    const std::function<QString(const QString& Current)>& Change) const
{
    return ChangeRegString(Key, Name.Text, Change);
}

bool TSettingLookup::MachineExists(const QString& Key, const QString& Name) const
{
    return MachineRegValueExists(Key, Name);
}

QString TSettingLookup::MachineString(const QString& Key, const QString& Name) const
{
    return ReadMachineRegString(Key, Name);
}

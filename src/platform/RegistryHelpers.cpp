#include "platform/RegistryHelpers.h"

#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "platform/PlatformLog.h"
#include "platform/RegistryStore.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cstring>

namespace {

const QString AppPathsKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");

void LogWrongType(const QString& key, const QString& name, const TRegValue& value, const char* expected)
{
    qCWarning(lcRegistry).noquote() << QStringLiteral("registry value %1\\%2 has type %3, not %4; read as missing")
                                           .arg(key, name)
                                           .arg(value.Type)
                                           .arg(QLatin1String(expected));
}

std::optional<uint32_t> ReadDword(const TRegistryStore& store, const QString& key, const QString& name)
{
    const std::optional<TRegValue> value = store.Value(key, name);
    if (!value)
        return std::nullopt;
    const std::optional<uint32_t> dword = value->AsDword();
    if (!dword)
        LogWrongType(key, name, *value, "REG_DWORD");
    return dword;
}

std::optional<QString> ReadText(const TRegistryStore& store, const QString& key, const QString& name)
{
    const std::optional<TRegValue> value = store.Value(key, name);
    if (!value)
        return std::nullopt;
    const std::optional<QString> text = value->AsString();
    if (!text)
        LogWrongType(key, name, *value, "REG_SZ");
    return text;
}

// The App Paths entry name when key is one ("mmg.exe"), else empty.
QString AppPathsEntry(const QString& key)
{
    const QString path = TRegFile::NormalisePath(key);
    if (!path.startsWith(AppPathsKey, Qt::CaseInsensitive))
        return {};
    const QString entry = path.mid(AppPathsKey.size());
    return entry.contains(QLatin1Char('\\')) ? QString() : entry;
}

// The machine file wins; App Paths entries it does not hold are looked up on PATH.
std::optional<QString> MachineText(const QString& key, const QString& name)
{
    const TRegistryStore store = TRegistryStore::LocalMachine();
    if (store.KeyExists(key))
        return ReadText(store, key, name);
    const QString entry = AppPathsEntry(key);
    if (entry.isEmpty())
        return std::nullopt;
    const QString program = AppPathsProgram(entry);
    if (program.isEmpty())
        return std::nullopt;
    if (name.isEmpty())
        return program;
    if (QString::compare(name, QLatin1String("Path"), Qt::CaseInsensitive) == 0)
        return QFileInfo(program).absolutePath();
    return std::nullopt;
}

} // namespace

bool RegKeyExists(const QString& key)
{
    return TRegistryStore::CurrentUser().KeyExists(key);
}

bool RegValueExists(const QString& key, const QString& name)
{
    return TRegistryStore::CurrentUser().Value(key, name).has_value();
}

bool DeleteRegValue(const QString& key, const QString& name)
{
    return TRegistryStore::CurrentUser().DeleteValue(key, name);
}

bool ReadRegBool(const QString& key, const QString& name)
{
    return ReadDword(TRegistryStore::CurrentUser(), key, name).value_or(0) != 0;
}

bool WriteRegBool(const QString& key, const QString& name, bool value)
{
    return TRegistryStore::CurrentUser().SetValue(key, name, TRegValue::Dword(value ? 1 : 0));
}

QString ReadRegString(const QString& key, const QString& name)
{
    return ReadText(TRegistryStore::CurrentUser(), key, name).value_or(QString());
}

bool WriteRegString(const QString& key, const QString& name, const QString& value)
{
    return TRegistryStore::CurrentUser().SetValue(key, name, TRegValue::Sz(value));
}

std::optional<QString> ChangeRegString(const QString& key, const QString& name,
                                       const std::function<QString(const QString& current)>& change)
{
    QString written;
    const bool ok = TRegistryStore::CurrentUser().ChangeValue(key, name, [&](const TRegValue* current) {
        std::optional<QString> text = current ? current->AsString() : QString();
        if (!text) {
            LogWrongType(key, name, *current, "REG_SZ");
            text = QString();
        }
        written = change(*text);
        return std::optional<TRegValue>(TRegValue::Sz(written));
    });
    return ok ? std::optional<QString>(written) : std::nullopt;
}

int ReadRegInteger(const QString& key, const QString& name)
{
    return static_cast<int32_t>(ReadDword(TRegistryStore::CurrentUser(), key, name).value_or(0));
}

bool WriteRegInteger(const QString& key, const QString& name, int value)
{
    return TRegistryStore::CurrentUser().SetValue(key, name, TRegValue::Dword(static_cast<uint32_t>(value)));
}

double ReadRegFloat(const QString& key, const QString& name)
{
    const std::optional<TRegValue> value = TRegistryStore::CurrentUser().Value(key, name);
    if (!value)
        return 0.0;
    if (!value->Is(TRegType::Binary) || value->Data.size() != 8) {
        LogWrongType(key, name, *value, "REG_BINARY of 8 bytes");
        return 0.0;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(static_cast<uint8_t>(value->Data.at(i))) << (8 * i);
    double result = 0.0;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

bool WriteRegFloat(const QString& key, const QString& name, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
    return TRegistryStore::CurrentUser().SetValue(key, name, TRegValue::Binary(bytes));
}

bool ReadRegBinary(const QString& key, const QString& name, QByteArray& stream)
{
    const std::optional<TRegValue> value = TRegistryStore::CurrentUser().Value(key, name);
    if (!value)
        return false;
    if (!value->Is(TRegType::Binary)) {
        LogWrongType(key, name, *value, "REG_BINARY");
        return false;
    }
    if (value->Data.isEmpty())
        return false;
    stream = value->Data;
    return true;
}

bool WriteRegBinary(const QString& key, const QString& name, const QByteArray& stream)
{
    return TRegistryStore::CurrentUser().SetValue(key, name, TRegValue::Binary(stream));
}

bool MachineRegValueExists(const QString& key, const QString& name)
{
    const TRegistryStore store = TRegistryStore::LocalMachine();
    if (store.KeyExists(key))
        return store.Value(key, name).has_value();
    return MachineText(key, name).has_value();
}

int ReadMachineRegInteger(const QString& key, const QString& name)
{
    return static_cast<int32_t>(ReadDword(TRegistryStore::LocalMachine(), key, name).value_or(0));
}

QString ReadMachineRegString(const QString& key, const QString& name)
{
    return MachineText(key, name).value_or(QString());
}

bool ExportRegistryKey(const QString& filePath, const QString& key)
{
    QString path = TRegFile::NormalisePath(key);
    if (!path.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive))
        path = TRegFile::JoinRoot(QStringLiteral("HKEY_CURRENT_USER"), path);
    const bool machine = path.startsWith(QLatin1String("HKEY_LOCAL_MACHINE\\"), Qt::CaseInsensitive);
    const TRegistryStore store = machine ? TRegistryStore::LocalMachine() : TRegistryStore::CurrentUser();
    const QByteArray bytes = store.Load().ToExportBytes(path);
    if (bytes.isEmpty()) {
        qCWarning(lcRegistry) << "nothing to export: no key" << key;
        return false;
    }
    const TOutcome<> saved = TOutputDevice::SaveBytes(filePath, bytes, true);
    if (!saved.Ok()) {
        qCWarning(lcRegistry) << "cannot write the settings backup" << filePath << FailureText(saved.Failure());
        return false;
    }
    return true;
}

QString AppPathsProgram(const QString& entryName)
{
    QString base = QFileInfo(entryName).fileName();
    if (base.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        return {};
    QStringList candidates{base, base.toLower()};
    // The MKVToolNix GUI of the Windows package is installed on Linux under other names.
    if (base.toLower() == QLatin1String("mmg"))
        candidates << QStringLiteral("mkvtoolnix-gui") << QStringLiteral("mkvmerge");
    for (const QString& candidate : candidates) {
        const QString found = QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

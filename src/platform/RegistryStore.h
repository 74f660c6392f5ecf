#pragma once

#include "platform/RegFile.h"

#include <QString>

#include <functional>
#include <optional>

// One registry root kept in a .reg text file. Every call reads the file afresh, so a value written by
// another process is seen at the next read; only the keys parsed from the bytes read last are kept, for the
// next read that finds the same bytes. Every change reads, edits and replaces the
// file (temporary file and rename) while holding an exclusive lock on "<file>.lock", so that two running
// instances never lose each other's values.
class TRegistryStore {
public:
    TRegistryStore(QString filePath, QString root, bool readOnly);

    // HKEY_CURRENT_USER: $TEVARO_REGISTRY, else $XDG_CONFIG_HOME/Quorvin/Tevaro/registry.reg.
    static TRegistryStore CurrentUser();
    // HKEY_LOCAL_MACHINE, read only: $TEVARO_MACHINE_REGISTRY, else /etc/xdg/Quorvin/Tevaro/machine.reg.
    static TRegistryStore LocalMachine();
    static QString CurrentUserFilePath();
    static QString MachineFilePath();

    const QString& FilePath() const { return filePath_; }
    const QString& Root() const { return root_; }
    bool ReadOnly() const { return readOnly_; }

    // The whole store as it is on disk now; a missing file is an empty store. A damaged file gives the
    // keys that could be read (and is logged).
    TRegFile Load() const;

    // key is relative to the root ("\Software\Quorvin\Tevaro\Settings").
    bool KeyExists(const QString& key) const;
    std::optional<TRegValue> Value(const QString& key, const QString& name) const;

    // Runs change on the current content and writes the result when it returns true; false when the store
    // is read only, the folder or file cannot be written, or change declined. A damaged store file is
    // copied aside ("<file>.damaged-<time>") before it is replaced, so nothing in it is lost.
    bool Change(const std::function<bool(TRegFile& file)>& change);

    bool SetValue(const QString& key, const QString& name, const TRegValue& value);
    // Reads a value and writes what change makes of it (current is null for a missing value) in one
    // locked change, so that two processes that change one value at once keep both changes; change gives
    // nullopt to leave the store as it is. False when nothing could be written or change declined.
    bool ChangeValue(const QString& key, const QString& name,
                     const std::function<std::optional<TRegValue>(const TRegValue* current)>& change);
    bool CreateKey(const QString& key);
    // Creates the key when missing (as the registry helper does); true when the value existed.
    bool DeleteValue(const QString& key, const QString& name);

    QString FullPath(const QString& key) const { return TRegFile::JoinRoot(root_, key); }

private:
    std::optional<QByteArray> ReadBytes(bool* tooLarge) const;

    QString filePath_;
    QString root_;
    bool readOnly_;
};

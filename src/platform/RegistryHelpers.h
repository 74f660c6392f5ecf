#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The registry helpers every subsystem reads and writes its settings with. Keys are given relative to
// the root with a leading backslash ("\Software\Quorvin\Tevaro\Settings"); key and value names compare
// without case. Each call reads the store afresh (see TRegistryStore). A missing key or value reads as
// false, 0, 0.0 or empty; so does a value of another type than the helper expects (it is logged, never
// converted). Writes create the key and its missing parents and replace a value of any type; they return
// false when nothing could be written.

bool RegKeyExists(const QString& key);
bool RegValueExists(const QString& key, const QString& name);
// True when the value existed and was deleted; a missing key is created (and false returned).
bool DeleteRegValue(const QString& key, const QString& name);

bool ReadRegBool(const QString& key, const QString& name);  // REG_DWORD, any non-zero value is true
bool WriteRegBool(const QString& key, const QString& name, bool value);
QString ReadRegString(const QString& key, const QString& name);  // REG_SZ (REG_EXPAND_SZ too)
bool WriteRegString(const QString& key, const QString& name, const QString& value);
// Reads the string value (empty when missing) and writes what change makes of it, under the store's lock:
// what another process wrote meanwhile is not lost. The text written; nullopt when nothing could be written.
std::optional<QString> ChangeRegString(const QString& key, const QString& name,
                                       const std::function<QString(const QString& current)>& change);
int ReadRegInteger(const QString& key, const QString& name);  // REG_DWORD as signed 32-bit
bool WriteRegInteger(const QString& key, const QString& name, int value);
double ReadRegFloat(const QString& key, const QString& name);  // REG_BINARY of exactly 8 bytes
bool WriteRegFloat(const QString& key, const QString& name, double value);
// True when the value exists and holds at least one byte; then stream holds exactly the value's bytes.
// Otherwise stream is left untouched.
bool ReadRegBinary(const QString& key, const QString& name, QByteArray& stream);
bool WriteRegBinary(const QString& key, const QString& name, const QByteArray& stream);

// HKEY_LOCAL_MACHINE, read only. An empty name reads the key's default value. A program's App Paths key
// (\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\<program>.exe) that the machine file does not
// hold is answered from PATH: its default value is the program's full path, its value "Path" the folder.
bool MachineRegValueExists(const QString& key, const QString& name);
int ReadMachineRegInteger(const QString& key, const QString& name);
QString ReadMachineRegString(const QString& key, const QString& name);

// Writes the key (with its root, "HKEY_CURRENT_USER\Software\Quorvin\Tevaro") and all keys below it to
// filePath in the registry editor's export format (UTF-16LE with BOM, "Windows Registry Editor Version
// 5.00"), replacing the file atomically. False when the key does not exist or the file cannot be written.
bool ExportRegistryKey(const QString& filePath, const QString& key);

// The full path of a program for its App Paths entry name ("mmg.exe"), searched on PATH; empty when absent.
QString AppPathsProgram(const QString& entryName);

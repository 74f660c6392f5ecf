#pragma once

#include <QString>

// What the head of an analysis log says about the system.
struct TSystemVersionFacts {
    QString Name;       // the distribution's PRETTY_NAME, else NAME and VERSION, else "Linux"
    int Major = 0;      // kernel version numbers
    int Minor = 0;
    int Build = 0;
    QString Extra;      // the kernel release text and the machine ("6.1.0-18-amd64 x86_64")
};

// Reads an os-release file (/etc/os-release, else /usr/lib/os-release when osReleaseFile is empty) and
// the kernel's uname.
TSystemVersionFacts ReadSystemVersionFacts(const QString& osReleaseFile = QString());
// Name + " " + (" x64 " on a 32-bit process of a 64-bit system) + " Version <major>.<minor> Build <build> <extra>".
QString FormatVersionText(const TSystemVersionFacts& facts, bool wow64);
// The text for the running system.
QString GetWindowsVersionText();

// A 32-bit program on a 64-bit system: never on this build.
bool IsWow64();
bool IsMediaCenter();
bool IsWindows8();

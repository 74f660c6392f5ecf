#pragma once

#include <QString>

#include <filesystem>

// A file-system path as the QString the program's interfaces take.
inline QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

#pragma once

#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"

#include <QString>

#include <filesystem>
#include <string>

// A recording state with a headless host and no settings, for the engine of unattended runs.
struct TUnattendedFixture {
    THeadlessHost Host{nullptr};
    TRecordingState State{Host, [](const QString&) -> std::optional<int> { return std::nullopt; }};
};

inline QString QPath(const std::filesystem::path& Path)
{
    return QString::fromStdString(Path.string());
}

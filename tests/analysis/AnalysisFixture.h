#pragma once

#include "analysis/RecordingState.h"
#include "shell/HeadlessHost.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace analysistest {

// A recording state on a headless host, with settings the test sets by name.
struct TStateFixture {
    QHash<QString, int> settings;
    THeadlessHost host{nullptr};
    std::unique_ptr<TRecordingState> state = std::make_unique<TRecordingState>(
        host, [this](const QString& name) -> std::optional<int> {
            if (!settings.contains(name))
                return std::nullopt;
            return settings.value(name);
        });
};

} // namespace analysistest

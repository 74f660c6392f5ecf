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
    QHash<QString, QString> strings;
    THeadlessHost host{nullptr};
    std::unique_ptr<TRecordingState> state = std::make_unique<TRecordingState>(
        host, TSettingLookup(
                  [this](const QString& name) -> std::optional<int> {
                      if (!settings.contains(name))
                          return std::nullopt;
                      return settings.value(name);
                  },
                  [this](const QString& name) -> std::optional<QString> {
                      if (!strings.contains(name))
                          return std::nullopt;
                      return strings.value(name);
                  }));
};

} // namespace analysistest

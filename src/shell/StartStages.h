#pragma once

#include "shell/SettingLookup.h"

#include <QString>

#include <cstdint>
#include <functional>

// The numbers of the start steps. They are fixed (an old report names them) and not consecutive.
enum TBootStage : int {
    BootStageEntry = 1,
    BootStagePlatform = 2,
    BootStageApplication = 5,
    BootStageMainForm = 7,
    BootStageProductKey = 8,
    BootStageTrashForm = 9,
    BootStageShortInfoForm = 10,
    BootStageLibraryTexts = 11,
    BootStageAboutBox = 17,
    BootStageLogWindow = 25,
    BootStageReady = 54,
    BootStageMessageLoop = 55,
};

// Event IDs of the start failures in the event log.
inline constexpr uint32_t EventIdDataFolder = 3;
inline constexpr uint32_t EventIdMainForm = 12;
inline constexpr uint32_t EventIdTeletextDatabase = 14;
inline constexpr uint32_t EventIdMessageLoop = 2134;

// The start stage kept in the registry, so that a failure outside the message loop can name the step
// the program had reached; and the texts of the event log entries that report such failures.
class TStartStages {
public:
    explicit TStartStages(TSettingLookup Settings) : settings_(std::move(Settings)) {}

    // Writes Stage as Last_BootStage (never reset); false when the store could not be written.
    bool WriteBootStage(int Stage) const;
    // Last_BootStage as stored (0 when missing).
    int LastBootStage() const;

    // "Application start error! [Main form error]\r" + Message.
    static QString MainFormErrorText(const QString& Message);
    // ClassName + ": " + Message + " @ (Address $XXXXXXXX)\rAt stage " + Stage.
    static QString LoopExceptionText(const QString& ClassName, const QString& Message, uint64_t Address, int Stage);

    // Where the entries go; WriteEventLog under "Tevaro" unless a test replaces it.
    using TEventLogWriter = std::function<void(const QString& Text, uint32_t EventId)>;
    static TEventLogWriter& EventLogWriter();
    static void ReportEvent(const QString& Text, uint32_t EventId);
    // An exception that escaped the message loop, with the stage read back from the registry.
    void ReportLoopException(const QString& ClassName, const QString& Message, uint64_t Address) const;

private:
    TSettingLookup settings_;
};

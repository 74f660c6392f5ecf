#pragma once

#include "platform/SettingsCatalogue.h"

#include <QString>

// Typed reads of values under SettingsKey that give the catalogue's "when missing" value for a value
// that does not exist (or has another type). Names not in the catalogue fall back to false, 0 or empty.
bool ReadSettingBool(const QString& name);
int ReadSettingInteger(const QString& name);
QString ReadSettingString(const QString& name);
// The catalogue's value for a missing bool or int setting (0 when the name is not listed).
int SettingWhenMissing(const QString& name);

// The main window's first-start step: when the product key exists, writes each of FirstStartDefaults that
// does not exist under SettingsKey, in order, in one locked change (so an instance starting at the same
// time cannot have its values overwritten). An existing value is never touched, whatever its type.
// Returns how many values were written; 0 when the product key does not exist or nothing could be written.
int WriteDefaultSettings();

// The answer stored for a question the program would ask (values whose names begin with "Dialog").
enum class TDialogDecision {
    ShowDialog,  // 0: ask
    Yes,         // 1: yes without asking
    No,          // any other value: no without asking (DialogWrongStartPCRDetectedOptions: hide the message)
};
TDialogDecision DialogDecisionFromValue(const QString& name, int value);
TDialogDecision ReadDialogDecision(const QString& name);
// Stores 0, 1 or 2 (as the multi-part question does when the user asks it to remember the answer).
bool WriteDialogDecision(const QString& name, TDialogDecision decision);

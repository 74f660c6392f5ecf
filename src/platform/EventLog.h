#pragma once

#include <QString>

#include <cstdint>

// Kinds of an event log entry, by the numbers the callers pass.
enum TEventLogKind : int {
    EventLogError = 0,
    EventLogWarning = 1,
    EventLogInformation = 2,
    EventLogAuditSuccess = 3,
    EventLogAuditFailure = 4,
};

// The text of the syslog entry: "Event ID <id>: <text>".
QString EventLogMessage(const QString& text, uint32_t eventId);
// One syslog entry under the name source (all callers pass "Tevaro"), its priority from kind.
void WriteEventLog(const QString& source, const QString& text, int kind, uint32_t eventId);

#include "platform/EventLog.h"

#include <syslog.h>

QString EventLogMessage(const QString& text, uint32_t eventId)
{
    return QStringLiteral("Event ID %1: %2").arg(eventId).arg(text);
}

void WriteEventLog(const QString& source, const QString& text, int kind, uint32_t eventId)
{
    int priority = LOG_ERR;
    switch (kind) {
    case EventLogWarning:
    case EventLogAuditFailure:
        priority = LOG_WARNING;
        break;
    case EventLogInformation:
        priority = LOG_INFO;
        break;
    case EventLogAuditSuccess:
        priority = LOG_NOTICE;
        break;
    default:
        break;
    }
    // openlog keeps the pointer to the name, so it must outlive the entry; closelog ends that.
    const QByteArray ident = source.toUtf8();
    const QByteArray message = EventLogMessage(text, eventId).toUtf8();
    ::openlog(ident.constData(), LOG_PID, LOG_USER);
    ::syslog(priority, "%s", message.constData());
    ::closelog();
}

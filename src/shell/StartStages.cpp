#include "shell/StartStages.h"

#include "platform/EventLog.h"

bool TStartStages::WriteBootStage(int Stage) const
{
    return settings_.WriteInteger(LastKey, Last::Last_BootStage, Stage);
}

int TStartStages::LastBootStage() const
{
    return settings_.ReadInteger(LastKey, Last::Last_BootStage);
}

QString TStartStages::MainFormErrorText(const QString& Message)
{
    return QStringLiteral("Application start error! [Main form error]\r") + Message;
}

QString TStartStages::LoopExceptionText(const QString& ClassName, const QString& Message, uint64_t Address, int Stage)
{
    return ClassName + QStringLiteral(": ") + Message + QStringLiteral(" @ (Address $") +
           QStringLiteral("%1").arg(static_cast<qulonglong>(Address & 0xFFFFFFFFu), 8, 16, QLatin1Char('0')).toUpper() +
           QStringLiteral(")\rAt stage ") + QString::number(Stage);
}

TStartStages::TEventLogWriter& TStartStages::EventLogWriter()
{
    static TEventLogWriter writer = [](const QString& Text, uint32_t EventId) {
        WriteEventLog(QStringLiteral("Tevaro"), Text, EventLogError, EventId);
    };
    return writer;
}

void TStartStages::ReportEvent(const QString& Text, uint32_t EventId)
{
    if (EventLogWriter())
        EventLogWriter()(Text, EventId);
}

void TStartStages::ReportLoopException(const QString& ClassName, const QString& Message, uint64_t Address) const
{
    ReportEvent(LoopExceptionText(ClassName, Message, Address, LastBootStage()), EventIdMessageLoop);
}

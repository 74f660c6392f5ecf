#pragma once

#include "platform/NativeFileName.h"
#include "toolkit/Failure.h"

#include <QByteArray>
#include <QString>

// A failure's text as Qt shows it. The toolkit's texts are bytes; names in them that are not UTF-8 come back
// as they were given (see NativeFileName.h), so a message names the file the person chose.
inline QString FailureText(const TFailure& Failure)
{
    return FileNameFromBytes(QByteArray::fromStdString(Failure.Why));
}

// A failure said in Qt's strings, kept as the toolkit keeps it.
inline TFailure QtFailure(const QString& What, const QString& Why, TSeverity Severity = TSeverity::Error)
{
    return {FileNameBytes(What).toStdString(), FileNameBytes(Why).toStdString(), Severity};
}

// A failure of nothing more specific than the work at hand.
inline TFailure QtFailure(const QString& Why)
{
    return QtFailure(QString(), Why);
}

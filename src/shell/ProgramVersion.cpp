#include "shell/ProgramVersion.h"

#include "Version.h"

#include <QStringList>

QString ProgramVersionText()
{
    const QStringList parts = QString::fromLatin1(tevaro::ProgramVersion).split(QLatin1Char('.'));
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

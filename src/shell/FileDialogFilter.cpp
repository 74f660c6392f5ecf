#include "shell/FileDialogFilter.h"

#include <QRegularExpression>
#include <QStringList>

QString TFileDialogFilter::ToQt(const QString& Filter)
{
    // A text without "|" is in Qt's form already.
    if (!Filter.contains(QLatin1Char('|')))
        return Filter;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The patterns are named again in brackets behind the name: they are taken from the pattern part.
        QString name = parts[i];
        name.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")));
        name = name.trimmed();
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
            for (const QString& form : {pattern.toLower(), pattern.toUpper()})
                if (!form.isEmpty() && !patterns.contains(form))
                    patterns << form;
        }
        if (name.isEmpty() || patterns.isEmpty())
            continue;
        entries << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
    }
    return entries.join(QStringLiteral(";;"));
}

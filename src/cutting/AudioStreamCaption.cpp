/*
 * Splits the name at its first bracket, reads the text before it as a decimal number and joins the
 * hexadecimal form, the shortened type name and the bracketed tail with spaces.
 */
#include "cutting/AudioStreamCaption.h"

#include "toolkit/HexText.h"

QString AudioStreamCaption(const QString& Name, const std::function<QString(int Pid)>& TypeNameOfPid)
{
    QString rest = Name.trimmed();
    if (!rest.startsWith(QLatin1String("A: PID")))
        return rest;
    QString tail;
    const qsizetype bracket = rest.indexOf(QLatin1Char('['));
    if (bracket >= 0) {
        tail = rest.mid(bracket);
        rest.truncate(bracket);
    }
    // The prefix "A: PID" is six characters. "A: PID 256 [deu]" leaves "256" here and "[deu]" in
    // the tail, and the caption begins with "0100".
    rest = rest.mid(6).trimmed();
    bool ok = false;
    const int pid = rest.toInt(&ok, 10);
    if (!ok)
        return rest + QLatin1Char(' ') + tail;
    QString type = TypeNameOfPid ? TypeNameOfPid(pid) : QString();
    // Only the first occurrence of each word, and case-sensitive: "MPEG1 Audio" reads "MPEG ".
    if (const qsizetype at = type.indexOf(QLatin1String("Audio")); at >= 0)
        type.remove(at, 5);
    if (const qsizetype at = type.indexOf(QLatin1String("MPEG1")); at >= 0)
        type.replace(at, 5, QStringLiteral("MPEG"));
    return QString::fromStdString(HexText(pid, {.Width = 4, .Negative = THexNegative::MinusSign})) + QLatin1Char(' ') + type +
           QLatin1Char(' ') + tail;
}

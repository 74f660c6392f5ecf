#include "shell/LogLines.h"

#include <QByteArray>
#include <QSaveFile>

QString TLogLines::Text() const
{
    QString text;
    for (const QString& line : lines_) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

void TLogLines::RemoveLines(TMark From, TMark To)
{
    if (From.Generation != generation_ || To.Generation != generation_ || From.Line < 0 || To.Line > Count() ||
        From.Line >= To.Line)
        return;
    lines_.remove(From.Line, To.Line - From.Line);
}

bool TLogLines::SaveToFile(const QString& FileName, QString* Error) const
{
    QByteArray bytes("\xFF\xFE", 2);
    const QString text = Text();
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (Error)
            *Error = file.errorString();
        return false;
    }
    return true;
}

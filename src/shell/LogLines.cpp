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

QByteArray TLogLines::FileBytes() const
{
    QByteArray bytes("\xFF\xFE", 2);
    const QString text = Text();
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    return bytes;
}

bool TLogLines::SaveToFile(const QString& FileName, QString* Error) const
{
    const QByteArray bytes = FileBytes();
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (Error)
            *Error = file.errorString();
        return false;
    }
    return true;
}

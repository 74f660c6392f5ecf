/*
 * Finds and loads the access-unit index that lies beside an elementary file. Load accepts the
 * index whole or not at all: the first bad line empties the unit list, and blank lines are skipped
 * but still counted for the message.
 */
#include "media/H264IndexFile.h"

#include "platform/FailureText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

QString TH264IndexFile::IndexFileFor(const QString& ElementaryFile)
{
    const QString appended = ElementaryFile + QStringLiteral(".idx");
    if (QFileInfo::exists(appended))
        return appended;
    // Only the last extension is replaced: "a.b.264" gives "a.b.idx", after "a.b.264.idx" was
    // tried.
    const QFileInfo info(ElementaryFile);
    const QString replaced = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".idx");
    return QFileInfo::exists(replaced) ? replaced : QString();
}

bool TH264IndexFile::Load(const QString& FileName, int64_t ElementarySize)
{
    units_.clear();
    lowest_ = 0;
    failure_ = {};
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        failure_ = QtFailure(QStringLiteral("Cannot read ") + FileName);
        return false;
    }
    int lineNo = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(256).trimmed();
        ++lineNo;
        if (line.isEmpty())
            continue;
        bool okOffset = false, okLength = false, okPts = false;
        TUnit u{};
        // 42 is 16 + 1 + 8 + 1 + 16 characters. Any other shape leaves the ok flags false and is
        // refused below.
        if (line.size() == 42 && line[16] == ';' && line[25] == ';') {
            u.Offset = line.left(16).toLongLong(&okOffset, 16);
            u.Length = line.mid(17, 8).toLongLong(&okLength, 16);
            u.PTS = line.mid(26, 16).toLongLong(&okPts, 16);
        }
        // The first unit sets its own start, so the index may begin behind offset 0; the later
        // ones must join without a gap.
        const int64_t expected = units_.empty() ? u.Offset : units_.back().Offset + units_.back().Length;
        if (!okOffset || !okLength || !okPts || u.Length <= 0 || u.Offset < 0 || u.PTS < 0 || u.Offset != expected ||
            u.Offset > ElementarySize - u.Length) {
            failure_ = QtFailure(QStringLiteral("Malformed line %1 in %2").arg(lineNo).arg(FileName));
            units_.clear();
            return false;
        }
        lowest_ = units_.empty() ? u.PTS : std::min(lowest_, u.PTS);
        units_.push_back(u);
    }
    return true;
}

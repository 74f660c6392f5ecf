// The update server's answers: the text of a version file as the check reads the version it offers, and
// the first bytes of a downloaded installer as the download judges them.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "shell/CheckUpdateThread.h"
#include "shell/InstallerDownload.h"
#include "shell/UpdateCheck.h"

#include <QByteArray>

namespace fuzz_update_answer {

int Run(const uint8_t* Data, size_t Size)
{
    const QByteArray body(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    const QStringList lines = TCheckUpdateThread::VersionFileLines(body);
    const double offered = TUpdateCheck::VersionFileNumber(lines);
    if (offered != 0 && !TUpdateCheck::Representable(offered))
        fuzzsupport::Broken("a version file offers a number that no version can be");
    TUpdateCheck::VersionToText(offered);
    TUpdateCheck::ShouldAnnounce(offered, false, TUpdateCheck::VersionTextToNumber(QStringLiteral("1.2.3")), 45'000, 45'010);
    TInstallerDownload::LooksExecutable(body);
    return 0;
}

} // namespace fuzz_update_answer

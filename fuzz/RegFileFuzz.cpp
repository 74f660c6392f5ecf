// A settings file in the registry editor's text form, as the store reads its own file and as a backup of
// the settings is imported. What was read must survive the store's rewrite and an export unchanged: the store
// rewrites the whole file at every change, so a value that does not read back is a setting lost.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "platform/RegFile.h"

#include <QByteArray>

namespace fuzz_reg_file {

namespace {

bool SameKeys(const TRegFile& A, const TRegFile& B, const QString& Under)
{
    for (const TRegKey& key : A.Keys()) {
        if (!Under.isEmpty() && key.Path.compare(Under, Qt::CaseInsensitive) != 0 &&
            !key.Path.startsWith(Under + QLatin1Char('\\'), Qt::CaseInsensitive))
            continue;
        if (!B.KeyExists(key.Path))
            return false;
        for (const TRegNamedValue& value : key.Values) {
            const TRegValue* other = B.FindValue(key.Path, value.Name);
            if (!other || !(*other == value.Value))
                return false;
        }
    }
    return true;
}

} // namespace

int Run(const uint8_t* Data, size_t Size)
{
    TRegFile file;
    QStringList errors;
    file.Parse(QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), &errors);

    TRegFile stored;
    if (!stored.Parse(file.ToStoreText()))
        fuzzsupport::Broken("the store's own text of a settings file has lines it cannot read");
    if (!SameKeys(file, stored, {}) || !SameKeys(stored, file, {}))
        fuzzsupport::Broken("the store's own text of a settings file reads back with other keys or values");
    if (file.Keys().isEmpty())
        return 0;
    const QString first = file.Keys().first().Path;
    TRegFile exported;
    if (!exported.Parse(file.ToExportBytes(first)))
        fuzzsupport::Broken("an export of a key has lines it cannot read");
    if (!SameKeys(file, exported, first))
        fuzzsupport::Broken("an export of a key reads back with other values");
    return 0;
}

} // namespace fuzz_reg_file

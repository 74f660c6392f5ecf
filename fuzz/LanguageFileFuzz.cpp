// A language file (".lng", LZSS-packed) as the program loads it at start, and a translators' text file as
// the language editor imports it. A language file that was loaded must save as one that loads back with the
// same texts: the language editor saves what it loaded.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "shell/LanguageStringDB.h"
#include "shell/LzhStreamCompress.h"

#include <QByteArray>

namespace fuzz_language_file {

int Run(const uint8_t* Data, size_t Size)
{
    const auto folder = fuzzsupport::FreshFolder();
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    fuzzsupport::WriteFile(folder / "Vro09.lng", bytes);
    fuzzsupport::WriteFile(folder / "import.txt", bytes);

    const QByteArray plain = LzhDecompress(QByteArray(bytes.data(), static_cast<qsizetype>(Size)));
    if (LzhDecompress(LzhCompress(plain)) != plain)
        fuzzsupport::Broken("LZSS coding does not give back what it packed");

    TLanguageStringDB imported;
    imported.ImportText(QString::fromStdString((folder / "import.txt").string()));

    TLanguageStringDB db;
    if (!db.LoadFromFile(QString::fromStdString((folder / "Vro09.lng").string())))
        return 0;
    for (const TLanguageEntry& entry : db.Entries())
        db.GetText(entry.ID);
    const QString saved = QString::fromStdString((folder / "saved.lng").string());
    if (!db.SaveToFile(saved))
        return 0;
    TLanguageStringDB again;
    if (!again.LoadFromFile(saved))
        fuzzsupport::Broken("a language file that was loaded saves as one that does not load");
    if (again.Count() != db.Count() || again.PrimaryLanguageID() != db.PrimaryLanguageID() ||
        again.Application() != db.Application() || again.ApplicationVersion() != db.ApplicationVersion() ||
        again.Credits() != db.Credits())
        fuzzsupport::Broken("a language file that was loaded saves as another one");
    for (int i = 0; i < db.Count(); ++i)
        if (again.Entries()[static_cast<size_t>(i)].ID != db.Entries()[static_cast<size_t>(i)].ID ||
            again.Entries()[static_cast<size_t>(i)].Text != db.Entries()[static_cast<size_t>(i)].Text)
            fuzzsupport::Broken("a text of a language file that was loaded saves as another one");
    return 0;
}

} // namespace fuzz_language_file

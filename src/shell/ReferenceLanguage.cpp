#include "shell/ReferenceLanguage.h"

#include "shell/LanguageStringDB.h"
#include "shell/LibraryTexts.h"
#include "shell/MainWindowTexts.h"
#include "shell/SettingsFormModel.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr int GermanID = 7;

} // namespace

void TReferenceLanguage::Fill(TLanguageStringDB& Db, const TLanguageStringDB* Collected)
{
    Db.Clear();
    Db.SetPrimaryLanguageID(GermanID);
    // Only a German database holds German texts as their own translations.
    if (Collected && Collected->PrimaryLanguageID() == GermanID)
        for (const TLanguageEntry& entry : Collected->Entries())
            if (entry.ID == TLanguageStringDB::TextID(entry.Text))
                Db.AppendText(entry.Text);
    for (const TInterfaceText& text : TMainWindowTexts::Table())
        Db.AppendText(QString::fromUtf8(text.German));
    for (const TInterfaceText& text : TSettingsFormModel::Texts())
        Db.AppendText(QString::fromUtf8(text.German));
    for (const TLibraryText& text : TLibraryTexts::Table())
        if (text.German)
            Db.AppendText(QString::fromUtf8(text.German));
}

bool TReferenceLanguage::WriteIfMissing(const QString& Folder, const TLanguageStringDB* Collected)
{
    if (Folder.isEmpty())
        return false;
    const QString file = QDir(Folder).filePath(TLanguageStringDB::LanguageFileName(GermanID));
    if (QFileInfo::exists(file))
        return true;
    if (!QDir().mkpath(Folder))
        return false;
    TLanguageStringDB reference;
    Fill(reference, Collected);
    const double now = TLanguageStringDB::DateTimeFromQDateTime(QDateTime::currentDateTime());
    reference.SetCreated(now);
    reference.SetChanged(now);
    return reference.SaveToFile(file);
}

#include "shell/LngMod.h"

#include <QDir>
#include <QFileInfo>

TLngMod::TLngMod(QObject* owner)
    : QObject(owner)
{
}

void TLngMod::DataModuleCreate(const QString& language, const QString& dataFolder)
{
    languageFolder_ = QDir(dataFolder).filePath(QStringLiteral("Languages"));
    if (language == QLatin1String("GER")) {
        LDB.SetAutoAppend(true);
        LDB.SetActive(true);
    }
    if (language == QLatin1String("ENG")) {
        LDB.SetPrimaryLanguageID(9);
        LDB.SetAutoAppend(false);
    }
}

bool TLngMod::LoadLanguageFile(std::optional<int> languagePrLCID)
{
    if (languagePrLCID)
        LDB.SetPrimaryLanguageID(*languagePrLCID & 0xFF);
    if (LDB.PrimaryLanguageID() == 7)
        return false;
    const QString file = QDir(languageFolder_).filePath(TLanguageStringDB::LanguageFileName(LDB.PrimaryLanguageID()));
    if (!QFileInfo::exists(file) || !LDB.LoadFromFile(file))
        return false;
    LDB.SetActive(true);
    return true;
}

bool TLngMod::ChooseLanguage(const QString& language, std::optional<int> languagePrLCID, const QString& dataFolder)
{
    DataModuleCreate(language, dataFolder);
    return LoadLanguageFile(languagePrLCID);
}

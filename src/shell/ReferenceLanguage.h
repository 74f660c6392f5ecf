#pragma once

#include <QString>

class TLanguageStringDB;

// The German reference language file (ID 7) that a new translation starts from. No installer ships one:
// when the language folder has none, it is made from the built-in texts, each German text as its own
// translation.
class TReferenceLanguage {
public:
    // Fills Db with the texts Collected holds (the program's database, which gathers every German text
    // shown in the run; nullptr for none) and then every German text of the built-in tables, each once.
    static void Fill(TLanguageStringDB& Db, const TLanguageStringDB* Collected);
    // Writes "Vro07.lng" into Folder unless it exists; true when a reference exists afterwards.
    static bool WriteIfMissing(const QString& Folder, const TLanguageStringDB* Collected);
};

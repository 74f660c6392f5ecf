#pragma once

#include "toolkit/Failure.h"

#include <QObject>
#include <QString>

#include <vector>

class QBuffer;
class QByteArray;
class QDateTime;

// Windows-1252 ("ANSI"), the code page of text files without a byte-order mark and of short strings in
// files written by Windows programs.
QString DecodeWindows1252(const QByteArray& bytes);
// A character the code page lacks becomes "?".
QByteArray EncodeWindows1252(const QString& text);

// One translation: the TextID of the German source text and the text shown in its place.
struct TLanguageEntry {
    qint64 ID = 0;
    QString Text;
};

// The interface-language database: translations keyed by a 64-bit hash of the German source text, read
// from and written to ".lng" language files, exported to and imported from text files for translators.
// Dates are day counts since 1899-12-30 with the time of day as fraction, as the language files hold them.
class TLanguageStringDB : public QObject {
public:
    explicit TLanguageStringDB(QObject* owner = nullptr);
    ~TLanguageStringDB() override;

    // When false, Translate hands every text back unchanged.
    bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }
    // When true, Translate appends every text it does not find, as its own translation.
    bool AutoAppend() const { return autoAppend_; }
    void SetAutoAppend(bool value) { autoAppend_ = value; }
    // Windows primary language ID; only IDs with a row in the language table are taken.
    int PrimaryLanguageID() const { return primaryLanguageID_; }
    void SetPrimaryLanguageID(int value);
    // Name and code of PrimaryLanguageID; writes are ignored.
    QString Language() const { return language_; }
    void SetLanguage(const QString&) {}
    QString LanguageShort() const { return languageShort_; }
    void SetLanguageShort(const QString&) {}
    QString Application() const { return application_; }
    void SetApplication(const QString& value) { application_ = value; }
    QString ApplicationVersion() const { return applicationVersion_; }
    void SetApplicationVersion(const QString& value) { applicationVersion_ = value; }
    int Count() const { return static_cast<int>(entries_.size()); }
    void SetCount(int) {}
    QString Credits() const { return credits_; }
    void SetCredits(const QString& value) { credits_ = value; }
    double Created() const { return created_; }
    void SetCreated(double value) { created_ = value; }
    double Changed() const { return changed_; }
    void SetChanged(double value) { changed_ = value; }

    // The entries in table order (the language editor walks them).
    const std::vector<TLanguageEntry>& Entries() const { return entries_; }

    // The key of a German source text; 0 for an empty text. Every code unit counts (case, blanks, CR, LF).
    static qint64 TextID(const QString& text);
    QString Translate(const QString& text);

    int IndexOfID(qint64 id) const;
    bool HasID(qint64 id) const { return IndexOfID(id) >= 0; }
    QString GetText(qint64 id) const;
    bool SetText(const QString& text, qint64 id);
    void AppendText(const QString& text);
    int AddOrReplace(const TLanguageEntry& entry);
    qint64 IDFromText(const QString& text) const;
    void Clear() { entries_.clear(); }

    static QString LanguageName(int id);
    static QString LanguageCode(int id);
    static int LanguageIDFromName(const QString& name);
    // "Vro" + the ID as two upper-case hexadecimal digits + ".lng".
    static QString LanguageFileName(int id);
    // The IDs (0..255, ascending) of the language files in folder: only names exactly as LanguageFileName
    // spells them, since those are the names that are loaded ("vro0a.lng" or "Vro0a.lng" is not one).
    static std::vector<int> LanguageFileIDs(const QString& folder);

    // False for a missing, unreadable or invalid file; Failure says why. A wrong magic or an unknown
    // language leaves table and properties alone; any other failure leaves the table empty.
    bool LoadFromFile(const QString& path);
    // The file is replaced only once it has been written completely; false (Failure set) on a file error
    // or a text longer than the file format's 65,535 code units.
    bool SaveToFile(const QString& path);
    bool ExportText(const QString& path);
    // Merges a translators' text file into the table; bad lines are skipped.
    void ImportText(const QString& path);
    const TFailure& Failure() const { return failure_; }

    // The string and date fields of the file layout. A read that runs past the end fails and takes nothing.
    static bool ReadString(QBuffer& stream, QString& value);
    static bool WriteString(QBuffer& stream, const QString& value);
    static bool ReadDateTime(QBuffer& stream, double& value);
    static void WriteDateTime(QBuffer& stream, double value);

    static double DateTimeFromQDateTime(const QDateTime& value);
    static QDateTime QDateTimeFromDateTime(double value);

private:
    bool Fail(const QString& error);

    bool active_ = false;
    bool autoAppend_ = false;
    int primaryLanguageID_ = 7;
    QString language_;
    QString languageShort_;
    QString application_;
    QString applicationVersion_;
    QString credits_;
    double created_ = 0;
    double changed_ = 0;
    std::vector<TLanguageEntry> entries_;
    TFailure failure_;
};

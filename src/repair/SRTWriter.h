#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

enum TTextEncoding { teAnsi, teUTF8, teUnicode };

class TSRTWriter;

// The SubRip entries of one teletext subtitle page (of one output part when the output is split).
class TPageItem {
public:
    TPageItem() = default;

    const QStringList& Lines() const { return lines_; }
    void SetLines(const QStringList& Value) { lines_ = Value; }
    int PageNumber() const { return pageNumber_; }
    void SetPageNumber(int Value) { pageNumber_ = Value; }
    const QString& SrtFilename() const { return srtFilename_; }
    void SetSrtFilename(const QString& Value) { srtFilename_ = Value; }
    // Three-letter code.
    const QString& Language() const { return language_; }
    void SetLanguage(const QString& Value) { language_ = Value; }
    QString DisplayName() const { return QStringLiteral("PageItem"); }

    // The rows waiting for their page's next header.
    QString PendingText;
    int OutputPart = 0;
    int Counter = 0;
    // 90 kHz; -1 none.
    int64_t PendingStart = -1;
    // The PTS window of the output part (-1: unset, every PTS belongs to it).
    int64_t WindowStart = -1;
    int64_t WindowEnd = -1;
    int64_t TimeOffset = 0;
    // The latest time fed to the pending entry (-1 none): where it ends when no header closes it.
    int64_t PendingLast = -1;

private:
    friend class TSRTWriter;
    QStringList lines_;
    int pageNumber_ = 0;
    QString srtFilename_;
    QString language_;
};

// The page items of a writer, owned by it.
class TPageCollection {
public:
    TPageItem* Add();
    TPageItem* GetItem(int Index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TPageItem>> items_;
};

// Turns teletext subtitle rows into SubRip files: rows are gathered per page (AddText) until the page's next
// header closes the entry (EndSubtitle); SaveAll writes one file per page item. Times are 90 kHz values
// made relative to FirstPTS.
class TSRTWriter {
public:
    TSRTWriter() = default;

    bool Active() const { return active_; }
    void SetActive(bool Value) { active_ = Value; }
    int64_t FirstPTS() const { return firstPts_; }
    void SetFirstPTS(int64_t Value) { firstPts_ = Value; }
    int64_t PTSDelay() const { return ptsDelay_; }
    void SetPTSDelay(int64_t Value) { ptsDelay_ = Value; }
    int64_t PTSOffset() const { return ptsOffset_; }
    void SetPTSOffset(int64_t Value) { ptsOffset_ = Value; }
    int64_t TimeOffset() const { return timeOffset_; }
    void SetTimeOffset(int64_t Value) { timeOffset_ = Value; }
    TPageCollection& Pages() { return pages_; }
    const TPageCollection& Pages() const { return pages_; }
    TTextEncoding TextEncoding() const { return textEncoding_; }
    void SetTextEncoding(TTextEncoding Value) { textEncoding_ = Value; }

    // Empties Pages and sets the four clock values to 0.
    void Clear();
    void AddText(int Page, const QString& Text, int64_t PTS, int64_t Offset);
    void EndSubtitle(int Page, int64_t PTS, int64_t Offset);
    // Closes the pending entry of every page at the end of the stream (PTS, Offset as for EndSubtitle); an
    // item whose window does not hold PTS ends at the latest time fed to it.
    void EndAllSubtitles(int64_t PTS, int64_t Offset);
    TPageItem* FindPage(int Page, int64_t PTS) const;
    // Case-insensitive.
    int CountPagesWithFileName(const QString& Name) const;
    // Closes every pending entry at the latest time fed to it, then saves each page item that has lines
    // and a file name. False when a file could not be written.
    bool SaveAll();

    // "HH:MM:SS,mmm", hours up to 99, "-" in front of a negative value.
    static QString PtsToSrtTime(int64_t Value);
    // The bytes of a file in an encoding (ANSI is Windows-1252; unmappable characters become "?").
    static QByteArray EncodeText(const QString& Text, TTextEncoding Encoding);

private:
    void CloseEntry(TPageItem& Item, int64_t End);
    static bool WindowHolds(const TPageItem& Item, int64_t PTS);

    bool active_ = false;
    int64_t firstPts_ = 0;
    int64_t ptsDelay_ = 0;
    int64_t ptsOffset_ = 0;
    int64_t timeOffset_ = 0;
    TPageCollection pages_;
    TTextEncoding textEncoding_ = teAnsi;
};

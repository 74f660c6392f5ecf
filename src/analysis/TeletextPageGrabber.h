#pragma once

#include "toolkit/TSPesReader.h"
#include "toolkit/TSTeletextReader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class TTSPacketReader;

// Reads the rows of one teletext page at a given position of a recording: the engine of the teletext
// page viewer and the page reader of the programme analysis. It reads through the packet reader it is
// given (which the owner opens) with a PES reader and a teletext reader of its own, registered for as
// long as the grabber lives.
class TTeletextPageGrabber {
public:
    static constexpr int RowCount = 33;
    static constexpr int MaxRowLength = 42;
    static constexpr int DefaultPage = 100;
    // What the viewer shows while a page is searched and when it did not arrive.
    static constexpr const char* SearchingText = "                 SEARCHING                  ";
    static constexpr const char* PageNotFoundText = "               PAGE NOT FOUND               ";

    TTeletextPageGrabber(TTSPacketReader& Reader, int Pid);
    ~TTeletextPageGrabber();
    TTeletextPageGrabber(const TTeletextPageGrabber&) = delete;
    TTeletextPageGrabber& operator=(const TTeletextPageGrabber&) = delete;

    TTSPacketReader& PacketReader() const { return reader_; }
    TTSPesReader& TSPesReader_Scan() { return pesReader_; }
    TTSTeletextReader& TSTeletextReader_Scan() { return teletextReader_; }

    // Subtitle pages instead of teletext pages (the viewer's "Untertitel").
    bool Subtitles() const { return subtitles_; }
    void SetSubtitles(bool Value) { subtitles_ = Value; }
    int WantedPage() const { return wantedPage_; }

    // Row 0 is the header, rows 1-24 the page; "?" where nothing arrived.
    const QString& Row(int Index) const { return rows_.at(static_cast<size_t>(Index)); }

    void ClearPageRows();
    // The header and one of the rows 23 to 25 arrived.
    bool PageComplete() const;
    // Reads from packet Position until the page is complete, MaxPackets were read or the recording ends;
    // Text gets rows 0 to 23, each followed by CR LF.
    void ScanTeletextPage(int Page, QString& Text, int64_t Position, int64_t MaxPackets);
    // The lines the viewer shows for the rows read: the page with "#" as blanks, or "PAGE NOT FOUND".
    QStringList ShowPage() const;

    // Raised when a scan starts, so that a window can show SearchingText before it reads.
    std::function<void(TTeletextPageGrabber& Sender)> OnSearching;

    // Handlers of the teletext reader's events, public for the viewer and the tests.
    void TSTeletextReader_ScanTeletextPageHeaderEvent(TTSTeletextReader& Sender, int Page, int64_t PTS,
                                                      PEBU_Packet Packet, const std::string& Text, int ErrorCount,
                                                      TEBU_Language Language);
    void TSTeletextReader_ScanTeletextPageEvent(TTSTeletextReader& Sender, int Magazin, int Page, int Row,
                                                int64_t PTS, PEBU_Packet Packet, const std::string& Text,
                                                int ErrorCount);
    void TSTeletextReader_ScanSubtitlePageHeaderEvent(TTSTeletextReader& Sender, int Page, int64_t PTS,
                                                      PEBU_Packet Packet, const std::string& Text, int ErrorCount,
                                                      TEBU_Language Language);
    void TSTeletextReader_ScanSubtitlePageEvent(TTSTeletextReader& Sender, int Magazin, int Page, int Row,
                                                int64_t PTS, PEBU_Packet Packet, const std::string& Text,
                                                int ErrorCount);

private:
    void TakeHeader(bool Subtitle, int Page, const std::string& Text, int ErrorCount);
    void TakeRow(bool Subtitle, int Page, int Row, const std::string& Text, int ErrorCount);

    TTSPacketReader& reader_;
    TTSPesReader pesReader_;
    TTSTeletextReader teletextReader_;
    std::array<QString, RowCount> rows_;
    int wantedPage_ = DefaultPage;
    bool subtitles_ = false;
};

#pragma once

#include "toolkit/TSPesReader.h"
#include "toolkit/TSTeletextReader.h"

#include <QString>

#include <cstdint>
#include <optional>

class TRecordingState;
class TTSPacketReader;

// The teletext scans of the analysis: the broadcaster's page headers at the start and at the end of a
// recording (its clock and name, into TeletextHeaders) and the subtitle pages that were transmitted, with
// their language and text (into TeletextScanPages). Reads through the analysis packet reader, which the
// owner opens, with a scan PES reader and a scan teletext reader of its own.
class TTeletextPageScanner {
public:
    TTeletextPageScanner(TRecordingState& State, TTSPacketReader& Reader);
    ~TTeletextPageScanner();
    TTeletextPageScanner(const TTeletextPageScanner&) = delete;
    TTeletextPageScanner& operator=(const TTeletextPageScanner&) = delete;

    TTSPesReader& TSPesReader_Scan() { return pesReader_; }
    TTSTeletextReader& TSTeletextReader_Scan() { return teletextReader_; }

    // Window packets from Start until a first header was seen, then the last Window packets of the
    // recording for the last header.
    void ScanTeletextPages(int Pid, int64_t Start, int64_t Window);
    // Window packets at each of 3 to 99 positions spread over the recording (the setting
    // TeletextDetectionPreScanCount, else one per 10 minutes up to an hour and one per 15 beyond).
    void ScanTeletextSubtitles(int Pid, int64_t Start, int64_t Window);
    int CountTeletextPages() const;
    // The number of subtitle scan windows for a video duration (90 kHz) and the setting's value.
    static int SubtitleWindowCount(int64_t VideoDuration, std::optional<int> PreScanCount);

    // Reads a page at Position (at most 400,000 packets) with a page grabber of its own; NextPacket gets
    // the packet where the read stopped. The result is 24 lines, "?" for rows that did not arrive.
    QString ReadTeletextPageAt(int Page, int64_t& NextPacket, int64_t Position);
    static constexpr int64_t PageReadLimit = 400'000;

    // At least 30 characters ending with a clock time (two digits, any, two digits, any, two digits),
    // non-digits at its end left out.
    static bool IsTeletextHeaderValid(const QString& Text);
    // Trimmed, lower case, punctuation as blanks: subtitle text as it is compared.
    static QString NormaliseTeletextText(const QString& Text);

    // Handlers of the scan teletext reader's events.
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
    void ClearScanValues();
    void StartReaders(int Pid);
    void StopReaders();
    // Reads Window packets from From; false when the scan is to stop (abort requested).
    bool ReadWindow(int64_t From, int64_t Window, int64_t& Done, int64_t Total, bool StopAtFirstHeader);
    int PageSlot(int Page) const;

    TRecordingState& state_;
    TTSPacketReader& reader_;
    TTSPesReader pesReader_;
    TTSTeletextReader teletextReader_;
};

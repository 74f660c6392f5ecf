#pragma once

#include "repair/SRTWriter.h"
#include "toolkit/TSTeletextReader.h"

#include <QString>

#include <cstdint>
#include <functional>

class TRecordingState;
class TTSPesReader;

// The teletext subtitles of a fix run as SubRip files beside the output: sets the run's SRT writer up from
// the teletext scan of the analysis, feeds it from the run's teletext reader and saves it after the loop.
// The run owns the teletext PES reader and the teletext reader; this object wires their events while the
// export is set up.
class TTeletextSubtitleExport {
public:
    TTeletextSubtitleExport(TRecordingState& State, TTSPesReader& TSPesReader_Teletext,
                            TTSTeletextReader& TSTeletextReader1);
    ~TTeletextSubtitleExport();
    TTeletextSubtitleExport(const TTeletextSubtitleExport&) = delete;
    TTeletextSubtitleExport& operator=(const TTeletextSubtitleExport&) = delete;

    TSRTWriter& SRTWriter1() { return writer_; }

    // What the run knows and this object does not. In cut mode FindCutAreaOfTime gives the index of the cut
    // area that holds a 90 kHz time (-1 none); CurrentPcr90k the run's current PCR as 90 kHz value; the output
    // parts their PTS windows and time offsets.
    bool CutMode = false;
    std::function<int(int64_t Time)> FindCutAreaOfTime;
    std::function<int64_t()> CurrentPcr90k;
    std::function<int64_t(int Part)> OutputPartStartPts;
    std::function<int64_t(int Part)> OutputPartEndPts;
    std::function<int64_t(int Part)> OutputPartTimeOffset;

    // Set-up for a run writing OutputName (one output file) or the parts of the split plan.
    void WriteTeletextSubtitles(const QString& OutputName);
    // The first non-zero language value of the scanned pages with subtitle rows, else of any scanned page;
    // ebul_Undefined when none.
    TEBU_Language FirstSubtitlePageLanguage() const;

    void TSTeletextReader1SubtitlePageEvent(TTSTeletextReader& Sender, int Magazin, int Page, int Row, int64_t PTS,
                                            PEBU_Packet PEBUPacket, const std::string& Text, int ErrorCount);
    void TSTeletextReader1SubtitlePageHeaderEvent(TTSTeletextReader& Sender, int Page, int64_t PTS,
                                                  PEBU_Packet PEBUPacket, const std::string& Text, int ErrorCount,
                                                  TEBU_Language Language);

    // After the loop: closes the pending entries at the last PTS of the teletext stream and saves every page
    // when the writer is active; false when a file could not be written.
    bool SaveSubtitles();
    // Switches the writer, the teletext reader and its PES reader off and empties the writer.
    void StopSubtitles();

    // Whole page numbers of a page list ("150, 777"): any run of digits is one number.
    static bool PageListHolds(const QString& List, int Page);

private:
    // Event time on the output's time line and the offset of its cut area; false when the row is to be ignored.
    bool EventTime(int64_t PTS, int64_t& Time, int64_t& Offset) const;
    // A name not yet used by a page item: Base + Suffix + ".srt", then Base + Suffix + k + ".srt".
    QString UniqueSrtName(const QString& Base, const QString& Suffix) const;
    void AddPageItem(int Page, const QString& Language, const QString& PartName, int Part, bool UseLanguageName);

    TRecordingState& state_;
    TTSPesReader& pesReader_;
    TTSTeletextReader& teletextReader_;
    TSRTWriter writer_;
};

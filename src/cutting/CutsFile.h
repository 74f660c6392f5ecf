#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class TSliceCollection;

// A cut-list file (".cuts"): a 38-character header of the video PID, the recording's first PCR and its
// start PTS in hexadecimal, then one "HH:MM:SS.mmm - HH:MM:SS.mmm" line per wanted area; CR LF lines.
class TCutsFile {
public:
    struct THeader {
        int VideoPid = 0;
        int64_t FirstPcr = 0;
        int64_t StartPts = 0;
    };
    struct TParsed {
        bool Ok = false;
        QString Error;  // the message to show when not Ok
        THeader Header;
        std::vector<std::pair<int64_t, int64_t>> Slices;  // in and out, 27 MHz
    };

    // A PID that does not fit the four header digits of a transport-stream PID would make a file that
    // cannot be loaded back.
    static bool CanSave(int VideoPid) { return VideoPid >= 0 && VideoPid <= 0x1FFF; }
    // The file's bytes; every line, the last too, ends with CR LF.
    static QByteArray Format(const THeader& Header, const TSliceCollection& Slices);
    // Reads a file's bytes without touching any list. Refused: a header that is not 38 characters after
    // trimming or not hexadecimal, an empty file, more than 100 areas (what a run can cut), and areas that
    // run backwards, overlap their neighbour or leave 0 .. MaxPCR. Blank lines at the end are passed over.
    static TParsed Parse(const QByteArray& Content, int64_t MaxPCR);

    static constexpr const char* FormatError = "Format error!";
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class TRecordingState;
class TTSPacketReader;
struct TMultiFile;

// The multi-file list: the table MultiFiles of the state written as the list file the packet reader opens
// as one virtual stream, and read back. Line 1 is the reader's header; every further line is 4 hex digits
// of entry number, 16 of start byte, 16 of end byte (two's complement, -1 = to the end) and the file name
// in double quotes, each line ended by CR LF. Names are written in the file system's own encoding, as the
// packet reader takes them.
//
// Writers report whether the list was really written; callers make a virtual cut or a restart depend on it.
class TMultiFileList {
public:
    explicit TMultiFileList(TRecordingState& State) : state_(State) {}

    // One line of the list (without the line end).
    static QByteArray ListLine(int Number, int64_t StartByte, int64_t EndByte, const QString& FileName);
    // A line split into its fields; empty when the line is not one of the list's.
    struct TListLine {
        int64_t StartByte = -1;
        int64_t EndByte = -1;
        QString FileName;
    };
    static std::optional<TListLine> ParseListLine(const QByteArray& Line);

    // The whole table as a list file, replacing ListName; false (logged) when it cannot be written.
    bool SaveMultiFileList(const QString& ListName);
    // A virtual cut of one file: in multi-file mode the lines naming exactly FileName get the range (false
    // when no line names it); otherwise a new one-line list. True only when the list was written.
    bool WriteMultiFileEntry(const QString& FileName, int64_t StartByte, int64_t EndByte);
    // A cut of the joined stream given in its own byte offsets (bytes from the start of the joined
    // stream, end exclusive): the entries are trimmed or left out so that exactly that stretch is read,
    // and the list is written. False, with table and list unchanged, for an empty or impossible range.
    bool CutJoinedStream(int64_t StartOffset, int64_t EndOffset);
    // Puts the PAT/PMT side file in front of the recording: in multi-file mode as the list's first file,
    // otherwise before the recording's range without its fill or PCR garbage at either end.
    bool WriteVirtualCutFileList(const QString& FileName, int64_t FileSize, int PacketSize);
    // Reads the list file into the table (the restart reader); the number of entries read, -1 when the
    // list is missing, malformed or holds more files than the table takes (the table is then empty).
    int ReadMultiFileList(const QString& ListName);

    void LoadMultiFileIntoReader(TTSPacketReader& Reader) const;
    void LogMultiFiles() const;
    // Bytes of a file; 0 when it cannot be opened.
    static int64_t FileSizeOf(const QString& FileName);
    // Bytes an entry contributes to the joined stream; -1 when its file cannot be sized.
    static int64_t EntryLength(const TMultiFile& Entry);

private:
    bool SaveLines(const QString& ListName, const QList<QByteArray>& Lines);
    static QList<QByteArray> LoadLines(const QString& ListName, bool& Ok);

    TRecordingState& state_;
};

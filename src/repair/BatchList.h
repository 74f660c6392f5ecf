#pragma once

#include "repair/BatchEntry.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class TRecordingState;
class TsTimeLine;

// What a new job of the batch list is made of.
struct TBatchJob {
    QString OutputFileName;
    int64_t SourceSize = 0;
    QStringList InputLines;
    int32_t VideoPid = 0;
    int64_t FirstPcr = 0;
    int64_t ClockOffset = 0;
    std::vector<std::pair<int64_t, int64_t>> Cuts;   // kept areas, 27 MHz
    std::array<int32_t, 9> StreamPids{};             // video, audio 1-4, text 1-4; 0 for a stream that is off
};

// Where a job stands in the list's lines.
struct TBatchJobSpan {
    int FirstLine = 0;
    int LineCount = 0;
};

// The batch list "Batch.tsb": a header line and the jobs, one item per line, UTF-16 little-endian with
// byte-order mark and CR LF. Lines holds the whole file as text lines (the header included).
//
// Every count and line read is checked: a job whose input-line or cut count is negative or above 100,
// that runs past the end of the file, or whose lines do not have their form is not read, and the walk
// stops there (the jobs behind it cannot be found any more).
class TBatchList {
public:
    static constexpr const char* Header = "QVTR_BATCH_V1.1.0";
    static constexpr double MinimumVersion = 1.001;

    explicit TBatchList(QString FileName = {}) : fileName_(std::move(FileName)) {}
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& Value) { fileName_ = Value; }

    QStringList Lines;

    // Reads the file into Lines (UTF-16 with BOM; UTF-8 with BOM and Windows-1252 without one are read
    // too); false when it is missing or cannot be read.
    bool Load();
    // Writes Lines to the file, UTF-16LE with BOM, each line followed by CR LF; the old file is replaced
    // only once the new one is complete.
    bool Save() const;

    // The extension ".tsb" (any case) and a first line that, upper-cased, begins with "QVTR_BATCH_V".
    static bool IsBatchFile(const QString& FileName);
    // The header without its first 12 characters as major.minor...: major + minor / 1000; characters
    // other than digits and "." are ignored.
    static double BatchFileVersion(const QString& Header);
    // The header of Lines names a batch list of version 1.001 or later.
    bool HasValidHeader() const;

    // Walks the jobs from line 2 and fills Entry with job Index; false when it cannot be read.
    bool ParseBatchJob(int Index, TBatchEntry& Entry) const;
    static bool ParseBatchJob(int Index, const QStringList& Lines, TBatchEntry& Entry);
    // Every job that can be read, in order, with where each stands; the walk stops at the first that
    // cannot be read.
    static std::vector<TBatchEntry> ReadJobs(const QStringList& Lines, std::vector<TBatchJobSpan>* Spans = nullptr);

    // The list exists, has a valid header and a job writes FileName (compared without case).
    bool IsOutputInBatchList(const QString& OutputFileName) const;

    // The lines of one job as it is appended.
    static QStringList JobLines(const TBatchJob& Job);
    // Loads the list (a new one with the header when it is missing), appends the job and saves it.
    bool AppendBatchJob(const TBatchJob& Job);
    // Removes the lines of job Index from Lines and saves; false when there is no such job.
    bool DeleteBatchJob(int Index);
    // Removes the jobs whose indexes are listed (lines of jobs that cannot be read stay as they are).
    // Saves what is left, or deletes the file when no job line is left. False when that fails.
    bool RemoveJobs(const std::vector<int>& Indexes);
    // Deletes the file (a symbolic link is removed itself, never its target).
    bool DeleteFile() const;

    // A job of the current recording: the input lines from its multi-file list (without the lines of
    // the PAT/PMT side file) or its file name, the kept areas of the time line, and the PIDs of the
    // video and of every audio and text stream that is on.
    static TBatchJob DescribeRecording(const TRecordingState& State, const TsTimeLine& TimeLine,
                                       const QString& RecordingFileName, const QString& OutputFileName,
                                       int32_t VideoPid, int64_t ClockOffset);
    // The job's kept areas become the time line's slices "1", "2", ... (true); a job without cut lines,
    // or none, leaves the one slice "1" over the whole time line (false), so that nothing is cut away
    // that the job did not name. A cut list that does not fit the time line is logged and left out (false).
    static bool LoadJobCutList(TRecordingState& State, TsTimeLine& TimeLine, const TBatchEntry* Job);
    // Reads the lines of a text file as Load does; false when it cannot be read.
    static bool ReadTextLines(const QString& FileName, QStringList& Lines);
    // A path of a list line: backslashes read as separators.
    static QString PathFromLine(const QString& Line);
    // A line of a multi-file list: index (4 hex digits), start and end byte (16 hex digits each, all "F"
    // for -1), the name in double quotes. False when the line has not that form.
    static bool ParseMultiFileLine(const QString& Line, QString& FileName, int64_t& StartByte, int64_t& EndByte);

private:
    QString fileName_;
};

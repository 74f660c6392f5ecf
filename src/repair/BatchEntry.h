#pragma once

#include <QString>

#include <array>
#include <cstdint>

inline constexpr int MaxBatchInputLines = 100;
inline constexpr int MaxBatchCutLines = 100;

// One job of the batch list as read: its input lines (a file, or the lines of a multi-file list), the
// output name, the stream PID line and the kept areas of its cut list (27 MHz).
struct TBatchEntry {
    int32_t InputLineCount = 0;
    std::array<QString, MaxBatchInputLines> InputLines;
    QString OutputFileName;
    QString StreamPidLine;
    int64_t SourceSize = 0;
    int32_t VideoPid = 0;
    int32_t CutCount = 0;
    std::array<int64_t, MaxBatchCutLines> CutStarts{};
    std::array<int64_t, MaxBatchCutLines> CutEnds{};

    // More than one input line, or a first line that begins with a digit (a multi-file list line).
    bool IsMultiFileJob() const
    {
        return InputLineCount > 1 || (InputLineCount == 1 && !InputLines[0].isEmpty() && InputLines[0][0].isDigit());
    }
};

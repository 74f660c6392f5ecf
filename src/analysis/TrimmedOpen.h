#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class TRecordingState;

// "Open trimmed": a recording without a stretch of bytes at its start and its end, opened as a one-entry
// multi-file recording (a virtual cut). The dialog chooses both cuts; this class proposes them, keeps
// them within the file and opens the kept range.
class TTrimmedOpen {
public:
    static constexpr int64_t DefaultCut = 10'485'760;
    static constexpr int64_t MaxCut = 2'147'483'647;

    explicit TTrimmedOpen(TRecordingState& State) : state_(State) {}

    std::function<void(TTrimmedOpen& Sender, int Mode)> OnRunAnalysis;

    // 10 MiB at each end, or a tenth of the file each when both would not fit.
    static void ProposeCuts(int64_t FileSize, int64_t& StartCut, int64_t& EndCut);
    // The largest value one cut may take while the other is Other.
    static int64_t MaxCutFor(int64_t FileSize, int64_t Other);
    // Writes the virtual cut and starts the analysis; false (nothing opened, table empty) when the cuts
    // leave no byte or the list cannot be written.
    bool OpenTrimmed(const QString& FileName, int64_t FileSize, int64_t StartCut, int64_t EndCut);

private:
    TRecordingState& state_;
};

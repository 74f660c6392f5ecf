#include "editing/SplitPlanFitting.h"

#include "analysis/RecordingRecords.h"

#include <algorithm>

void TSplitPlanFitting::FitAreaFilesToSlices(TFileSeparateEntry& SplitPlan, int SliceCount)
{
    const int n = std::max(0, SliceCount);
    // A count read from elsewhere is never trusted beyond the table.
    SplitPlan.FileCount = std::clamp(SplitPlan.FileCount, 0, MaxAreaFiles);
    const int f = SplitPlan.FileCount;
    if (f > 1) {
        TAreaFile& last = SplitPlan.Files[static_cast<size_t>(f - 1)];
        if (last.LastCutArea < n - 1) {
            last.LastCutArea = n - 1;
            SplitPlan.CutAreaCount = n;
        } else if (last.LastCutArea > n - 1) {
            for (int i = 0; i < f; ++i) {
                TAreaFile& file = SplitPlan.Files[static_cast<size_t>(i)];
                file.LastCutArea = std::min(file.LastCutArea, n - 1);
            }
            int kept = 0;
            for (int i = f - 1; i >= 0; --i) {
                TAreaFile& file = SplitPlan.Files[static_cast<size_t>(i)];
                if (file.LastCutArea >= file.FirstCutArea) {
                    kept = i + 1;
                    break;
                }
                file.FileName.clear();
            }
            SplitPlan.FileCount = kept;
            SplitPlan.CutAreaCount = n;
        }
    }
    if (SplitPlan.FileCount <= 1) {
        SplitPlan.FileCount = 1;
        SplitPlan.CutAreaCount = n;
        SplitPlan.Files[0].FirstCutArea = 0;
        SplitPlan.Files[0].LastCutArea = n - 1;
    }
}

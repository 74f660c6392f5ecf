#pragma once

struct TFileSeparateEntry;

// Keeps a split plan in line with the slice list it was made for: added slices go to the last output
// file, removed ones are taken from the end, files left without an area are dropped, and a plan of one
// file (or none) becomes one file over every slice.
class TSplitPlanFitting {
public:
    static void FitAreaFilesToSlices(TFileSeparateEntry& SplitPlan, int SliceCount);
};

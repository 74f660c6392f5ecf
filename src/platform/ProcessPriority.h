#pragma once

// The process priority classes of the Settings > Priority menu, stored as the numbers 1 to 6 in the
// setting Priority and set as nice values of every thread of the process.
enum class TPriorityClass {
    IDLE_PRIORITY_CLASS,
    BELOW_NORMAL_PRIORITY_CLASS,
    NORMAL_PRIORITY_CLASS,
    ABOVE_NORMAL_PRIORITY_CLASS,
    HIGH_PRIORITY_CLASS,
    REALTIME_PRIORITY_CLASS,
};

// 1..6 map to the classes in menu order; any other number (0 for a missing value) to NORMAL.
TPriorityClass PriorityNumberToClass(int number);
int PriorityClassToNumber(TPriorityClass priorityClass);
// Menu captions: "IDLE", "BELOW NORMAL", "NORMAL", "ABOVE NORMAL", "HIGH", "REALTIME".
const char* PriorityClassCaption(TPriorityClass priorityClass);

// IDLE 19, BELOW NORMAL 10, NORMAL 0, ABOVE NORMAL -5, HIGH -10, REALTIME -20.
int PriorityClassToNice(TPriorityClass priorityClass);
// The class a nice value lies nearest to.
TPriorityClass NiceToPriorityClass(int nice);
// REALTIME could starve the desktop; only root gets it, everyone else gets HIGH at most.
TPriorityClass GrantablePriorityClass(TPriorityClass requested, bool root);

// The class the process runs at now (from the nice value of the calling thread).
TPriorityClass CurrentPriorityClass();
// Sets every thread of the process to the class (REALTIME capped as above). On success the setting
// Priority becomes the number of the requested class; on failure (a class the user may not set) it stays
// unchanged and false is returned.
bool SetProcessPriority(TPriorityClass priorityClass);
// At start: the class of the stored Priority, set when it differs from the current class. True when the
// process runs at that class afterwards or needed no change.
bool RestorePriority();

#pragma once

#include <cstdint>

// How one unattended job went, as the command line and the batch runner report it.
struct TRunOutcome {
    bool Ran = false;          // the input was there and the job was started
    bool Failed = false;       // the analysis or the run failed
    bool Aborted = false;      // stopped by the user
    bool BadInput = false;     // refused before it started: missing input, a crop that does not fit
    int64_t Errors = 0;        // the run's total stream errors
    int64_t Warnings = 0;

    // Folds in the outcome of a further job: the worst of each kind counts, the counters add up.
    void Add(const TRunOutcome& Other)
    {
        Ran = Ran || Other.Ran;
        Failed = Failed || Other.Failed;
        Aborted = Aborted || Other.Aborted;
        BadInput = BadInput || Other.BadInput;
        Errors += Other.Errors;
        Warnings += Other.Warnings;
    }

    // Process exit statuses of a command-line run.
    static constexpr int ExitDone = 0;
    static constexpr int ExitStreamErrors = 1;
    static constexpr int ExitFailed = 2;
    static constexpr int ExitAborted = 3;
    static constexpr int ExitBadArguments = 4;

    // An abort outranks a failure, a failure a refused input, that the stream errors of a finished run.
    int ExitStatus() const
    {
        if (Aborted)
            return ExitAborted;
        if (Failed)
            return ExitFailed;
        if (BadInput || !Ran)
            return ExitBadArguments;
        return Errors > 0 ? ExitStreamErrors : ExitDone;
    }
};

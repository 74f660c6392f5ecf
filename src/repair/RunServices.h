#pragma once

#include "repair/ErrorAreas.h"
#include "repair/OutputTables.h"
#include "repair/RunEventHandlers.h"
#include "repair/RunLogFiles.h"

class TRemuxLoop;

// The output tables, the event handlers with their repairs, the error areas and the side files of a
// run, connected to the loop through its hooks. Owned beside the loop by whoever owns the run.
class TRunServices {
public:
    explicit TRunServices(TRemuxLoop& Loop);
    TRunServices(const TRunServices&) = delete;
    TRunServices& operator=(const TRunServices&) = delete;

    TErrorAreas ErrorAreas;
    TRunEventHandlers Handlers;
    TOutputTables OutputTables;
    TRunLogFiles LogFiles;

    // Sets the loop's hooks PrepareOutputTables, WireReaderEvents, LogPidStreamSizes and
    // SaveRunFiles.
    void Install();

    void SaveRunFiles(const QString& LogFileName, const QString& InfoFileName);

private:
    TRemuxLoop& loop_;
};

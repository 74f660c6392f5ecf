#pragma once

#include "analysis/RecordingMetadata.h"
#include "repair/Ac3LeadInInserter.h"
#include "repair/ReceiverIndexFiles.h"
#include "repair/TeletextSubtitleExport.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TSTeletextReader.h"

class TRecordingState;
class TRemuxLoop;

// The parts a fix or check run hands over to beside its own loop: the AC-3 5.1 lead-in frames, the
// teletext subtitle export, the receiver index files and the copy of the source's named streams. Attach sets the run's hooks; the object must
// outlive the run.
class TRunSideOutputs {
public:
    explicit TRunSideOutputs(TRecordingState& State);
    ~TRunSideOutputs();
    TRunSideOutputs(const TRunSideOutputs&) = delete;
    TRunSideOutputs& operator=(const TRunSideOutputs&) = delete;

    void Attach(TRemuxLoop& Loop);

    TAc3LeadInInserter Ac3LeadIn;
    TTSPesReader TSPesReader_Teletext;
    TTSTeletextReader TSTeletextReader1;
    TTeletextSubtitleExport SubtitleExport;
    TReceiverIndexFiles IndexFiles;
    // Copies the source's named streams (the recording details of recording software) to the output.
    TRecordingMetadata Metadata;

private:
    void PrepareSideOutputs(TRemuxLoop& Loop, const QString& OutputName);
    void FinishSideOutputs(TRemuxLoop& Loop);

    TRecordingState& state_;
    bool indexing_ = false;
};

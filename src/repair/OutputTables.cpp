#include "repair/OutputTables.h"

#include "analysis/PmtWritePass.h"
#include "analysis/RecordingState.h"
#include "repair/PatchTables.h"
#include "repair/RemuxLoop.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

namespace {

QString Hex4(int Value)
{
    return QString::fromStdString(HexText(static_cast<uint64_t>(Value & 0xFFFF), 4));
}

} // namespace

TOutputTables::TOutputTables(TRemuxLoop& Loop) : loop_(Loop) {}

int TOutputTables::ActiveAudioStreamCount() const
{
    const TStreamSlots& streams = loop_.State().StreamSlots;
    int n = 0;
    for (int i = 0; i < streams.AudioStreamCount && i < static_cast<int>(streams.AudioStreams.size()); ++i)
        if (streams.AudioStreams[static_cast<size_t>(i)].Enabled)
            ++n;
    return n;
}

bool TOutputTables::Rebuild()
{
    TTSPmtReader& pmt = loop_.RebuildPmt();
    if (pmt.BuildPMTPackets())
        return true;
    TRecordingState& state = loop_.State();
    state.Log(QString());
    state.Log(QStringLiteral("Problem creating modified PMT"));
    if (pmt.RebuildOverflow() > 0)
        state.Log(QStringLiteral("New PMT would be too large!"));
    return false;
}

bool TOutputTables::AudioOrderChanged() const
{
    const TStreamSlots& streams = loop_.State().StreamSlots;
    for (int i = 0; i < StreamSlotCount; ++i)
        if (streams.AudioStreams[static_cast<size_t>(i)].Order != i)
            return true;
    return false;
}

bool TOutputTables::PrepareOutputTables(bool& Changed)
{
    Changed = false;
    TRecordingState& state = loop_.State();
    TTSPmtReader& pmt = loop_.RebuildPmt();
    TTSPatReader& pat = loop_.RebuildPat();
    const bool fix = !loop_.Run.CheckMode();
    TPatchTables patches(state, pat, pmt);

    // Check runs as well: the preserved streams are counted like every other stream.
    const bool restored = patches.ApplyPreservedStreams(state.PreservedStreamLines);

    if (state.NewProgramNumber >= 0 && fix) {
        state.Log(QStringLiteral("Patching ProgramNumber(SID) from %1 to %2").arg(Hex4(pmt.ProgramNumber()), Hex4(state.NewProgramNumber)));
        pmt.SetProgramNumber(state.NewProgramNumber);
        Changed = true;
        if (!Rebuild())
            return false;
        pat.BuildSingleProgramPAT(static_cast<uint16_t>(state.NewProgramNumber), static_cast<uint16_t>(pmt.PID()),
                                  pat.TransportStreamID());
    }
    if (ActiveAudioStreamCount() >= state.StreamSlots.AudioStreamCount || !fix) {
        if ((state.PmtLanguagesChanged || restored) && fix) {
            Changed = true;
            if (!Rebuild())
                return false;
        }
    } else {
        // Switching an audio stream off takes it out of the stream table: its entry goes with the others.
        TPmtWritePass(state, pat, pmt).DeleteUnusedPmtEntries();
        Changed = true;
        if (!Rebuild())
            return false;
    }
    if (!fix)
        return true;

    if (state.PidRemappingCount > 0) {
        TPmtWritePass(state, pat, pmt).ApplyPidRemapping();
        Changed = true;
        if (!Rebuild())
            return false;
    }
    if (state.TeletextDescriptorChangeCount > 0) {
        patches.ApplyTeletextDescriptorChanges();
        Changed = true;
        if (!Rebuild())
            return false;
    }
    if (state.StreamTimings.HasStreamTiming() && loop_.State().Settings().Flag(Setting::ReOrderAudioStreamInPMT))
        patches.ReorderPmtAudioForWmp12(true);
    if (AudioOrderChanged()) {
        TPmtWritePass(state, pat, pmt).ApplyAudioOrderToPmt();
        Changed = true;
        if (!Rebuild())
            return false;
    }
    return true;
}

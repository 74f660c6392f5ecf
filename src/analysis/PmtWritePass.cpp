#include "analysis/PmtWritePass.h"

#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"

#include <algorithm>

TPmtWritePass::TPmtWritePass(TRecordingState& State) : TPmtWritePass(State, State.RebuildPat, State.RebuildPmt) {}

void TPmtWritePass::DeleteUnusedPmtEntries()
{
    TTSPmtReader& pmt = pmt_;
    // In entry order, as the log lists the PMT's entries everywhere else.
    for (int i = 0; i < pmt.PMTEntryCount();) {
        const TTSPmtEntry& e = pmt.PMTEntries(i);
        if (state_.StreamTimings.IsStreamPid(static_cast<int32_t>(e.PID))) {
            ++i;
            continue;
        }
        state_.Log(DeletingPmtEntryLine(e));
        pmt.DeleteEntry(i);
    }
}

void TPmtWritePass::ApplyAudioOrderToPmt()
{
    TTSPmtReader& pmt = pmt_;
    int next = 0;
    for (int i = 0; i < pmt.PMTEntryCount(); ++i)
        if (pmt.PMTEntries(i).IsVideo) {
            pmt.MoveEntry(static_cast<int>(pmt.PMTEntries(i).PID), 0);
            next = 1;
            break;
        }
    const auto& audio = state_.StreamSlots.AudioStreams;
    for (int order = 0; order <= static_cast<int>(audio.size()); ++order)
        for (const TAudioInfo& a : audio)
            if (a.Pid > 0 && a.Order == order && pmt.IndexOfPID(a.Pid) >= 0) {
                pmt.MoveEntry(a.Pid, next++);
                break;
            }
}

void TPmtWritePass::ApplyPidRemapping()
{
    TTSPmtReader& pmt = pmt_;
    TTSPatReader& pat = pat_;
    const int own = state_.FoundPidIndex(pmt.PID());
    if (own >= 0 && state_.FoundPids[own].RemappedPid > 0) {
        const int oldPid = pmt.PID();
        const int newPid = state_.FoundPids[own].RemappedPid;
        state_.Log(QStringLiteral("Patching PMT PID %1 to %2").arg(PidHex4(oldPid), PidHex4(newPid)));
        pmt.SetPID(newPid);
        const int programs = std::clamp(pat.PATEntryCount(), 0, PatProgramSlots);
        for (int i = 0; i < programs; ++i)
            if (pat.Programs[static_cast<size_t>(i)].MapPID == oldPid) {
                pat.Programs[static_cast<size_t>(i)].MapPID = newPid;
                pat.BuildPATPacket();
            }
    }
    // The clock moves with its stream: a PCR PID left behind would name a PID the output no longer has.
    if (const int pcr = state_.FoundPidIndex(pmt.PcrPid()); pcr >= 0 && state_.FoundPids[pcr].RemappedPid > 0 &&
                                                             state_.FoundPids[pcr].RemappedPid != pmt.PcrPid()) {
        state_.Log(QStringLiteral("Patching PCR PID %1 to %2").arg(PidHex4(pmt.PcrPid()), PidHex4(state_.FoundPids[pcr].RemappedPid)));
        pmt.SetPcrPid(state_.FoundPids[pcr].RemappedPid);
    }
    for (int i = 0; i < pmt.PMTEntryCount(); ++i) {
        TTSPmtEntry& e = pmt.PMTEntries(i);
        const int found = state_.FoundPidIndex(static_cast<int32_t>(e.PID));
        if (found < 0)
            continue;
        const int32_t remapped = state_.FoundPids[found].RemappedPid;
        if (remapped < 0 || remapped == static_cast<int32_t>(e.PID))
            continue;
        state_.Log(QStringLiteral("Patching PMT entry: PID %1 to %2")
                       .arg(PidHex4(static_cast<int32_t>(e.PID)), PidHex4(remapped)));
        e.PID = static_cast<uint32_t>(remapped);
    }
}

void TPmtWritePass::LogImportedPids()
{
    state_.Log(QString());
    QString line = QStringLiteral("The following PIDs will be imported into new stream: ");
    for (int i = 0; i < state_.StreamTimings.Count(); ++i)
        line += (i == 0 ? QStringLiteral("$") : QStringLiteral(", ")) + PidHex4(state_.StreamTimings[i].Pid);
    state_.Log(line);
}

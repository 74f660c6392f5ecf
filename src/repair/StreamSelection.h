#pragma once

#include "analysis/RecordingRecords.h"
#include "analysis/StreamSlots.h"

#include <QString>

#include <cstdint>
#include <functional>

class TRecordingState;
class TTSPmtReader;
struct TTSPmtEntry;

// Which of the recording's audio and text streams go to the output, in which order the audio streams
// stand in the written PMT and which language the PMT gives them: the engine half of the stream panels'
// buttons and of the stream properties dialog. Switching a stream changes its slot (panel picture,
// reader) and the set of PIDs that the fix run writes.
class TStreamSelection {
public:
    TStreamSelection(TRecordingState& State, TTSPmtReader& RebuildPmt);

    // Audio streams with a PID above 0 that are on.
    int ActiveAudioStreamCount() const;
    // The speaker button of audio slot Slot: an off stream goes on; an on stream goes off only while
    // another audio stream stays on. True when the stream changed.
    bool SwitchAudioStream(int Slot);
    // The text button of text slot Slot; true when the stream changed.
    bool SwitchTextStream(int Slot);
    bool AudioStreamOn(int Slot) const;

    // A PID list is read in groups of four hexadecimal digits; groups that are no number are skipped,
    // lists shorter than four characters match nothing.
    static bool IsPidInList(int32_t Pid, const QString& List);
    // Switches every audio stream, then every text stream, on when its PID is in the list and off when
    // not (the audio rule may refuse the last one).
    void SelectStreamsByPidList(const QString& List);

    // Gives audio slot Slot the order NewOrder (0..3) and shifts the others so that the orders stay distinct.
    void SetAudioOrder(int Slot, int NewOrder);
    // Orders 0, 1, 2, 3; true when any changed.
    bool ResetAudioOrder();

    // Writes Code (lower case) into the language descriptor of the stream's PMT entry and the slot, and
    // replaces the old language's name in the panel. False (nothing logged) when the code is unchanged or
    // the PMT has no entry for the PID.
    bool SetStreamLanguage(TSlotKind Kind, int Slot, const QString& Code);

    // The facts of a PMT entry that the slots and the preserve list keep.
    static TPmtStreamEntry StreamEntryOf(const TTSPmtEntry& Entry);

private:
    TRecordingState& state_;
    TTSPmtReader& pmt_;
};
